/*
 * Saves the picture stored by the last decode as a PNG file. The picture is converted to an RGB24
 * frame, encoded completely in memory and then written under a temporary name that is renamed to
 * the target. An encoding error therefore comes before anything on the disk is touched. The public
 * method holds mutex_ throughout, so the stored picture cannot change between the conversion and
 * the writing.
 */
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "inspector/FFDecode.h"
#include "support/FFLoad.h"
#include "support/MyUtils.h"

namespace ffe {

std::vector<uint8_t> TFFDecoder::encodePNG(const AVFrame* rgb, const std::string& fileName) {
    const AVCodec* codec = lavc.avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        Fail(AV_LOG_ERROR, ErrorText(fileName, AVERROR_ENCODER_NOT_FOUND));
    CodecContextPtr enc(lavc.avcodec_alloc_context3(codec));
    PacketPtr packet(lavc.av_packet_alloc());
    if (!enc || !packet)
        Fail(AV_LOG_ERROR, ErrorText(fileName, AVERROR(ENOMEM)));
    enc->width = rgb->width;
    enc->height = rgb->height;
    enc->pix_fmt = AV_PIX_FMT_RGB24;
    // A video encoder does not open without a time base; for a single picture any valid one will
    // do.
    enc->time_base = AVRational{1, 1};
    int r;
    {
        CodecLocker lock;
        r = lavc.avcodec_open2(enc.get(), codec, nullptr);
    }
    // The null frame tells the encoder that no more input follows. Without it the loop below would
    // end on EAGAIN instead of AVERROR_EOF.
    if (r < 0 || (r = lavc.avcodec_send_frame(enc.get(), rgb)) < 0 ||
        (r = lavc.avcodec_send_frame(enc.get(), nullptr)) < 0)
        Fail(AV_LOG_ERROR, ErrorText(fileName, r));
    std::vector<uint8_t> out;
    while ((r = lavc.avcodec_receive_packet(enc.get(), packet.get())) >= 0) {
        out.insert(out.end(), packet->data, packet->data + packet->size);
        lavc.av_packet_unref(packet.get());
    }
    // AVERROR_EOF is the one good end of the loop, and even then some bytes must have come out.
    if (r != AVERROR_EOF || out.empty())
        Fail(AV_LOG_ERROR, ErrorText(fileName, r));
    return out;
}

// Written beside the target and renamed over it, so that a full disk never
// leaves a cut image under the asked name.
void TFFDecoder::writeWhole(const std::string& fileName, const std::vector<uint8_t>& data) {
    // The same folder keeps both names on one file system, which the rename needs.
    const std::string part = fileName + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f)
        Fail(AV_LOG_ERROR, ErrorText(fileName, AVERROR(errno)));
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Saved at once, because fclose may overwrite errno.
    const int writeErrno = errno;
    // fclose runs first, even after a short write. It also flushes buffered bytes, so a full disk
    // may show up only here; that case is reported as EIO.
    if (std::fclose(f) != 0 || !written) {
        std::remove(part.c_str());
        Fail(AV_LOG_ERROR, ErrorText(fileName, AVERROR(written ? EIO : writeErrno)));
    }
    if (std::rename(part.c_str(), fileName.c_str()) != 0) {
        // Saved before remove can change it.
        const int e = errno;
        std::remove(part.c_str());
        Fail(AV_LOG_ERROR, ErrorText(fileName, AVERROR(e)));
    }
}

bool TFFDecoder::SavePictureAsPNG(const std::string& fileName) {
    std::lock_guard lock(mutex_);
    return Reported(false, [&] {
        savePictureAsPNG(fileName);
        return true;
    });
}

void TFFDecoder::savePictureAsPNG(const std::string& fileName) {
    if (!pictureReady_)
        Fail(AV_LOG_ERROR, "picture not ready, please decode first");
    FramePtr rgb(lavu.av_frame_alloc());
    if (!rgb)
        Fail(AV_LOG_ERROR, ErrorText(fileName, AVERROR(ENOMEM)));
    // RGB24 has no alpha channel, so transparency in the picture is not saved.
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = pictureWidth_;
    rgb->height = pictureHeight_;
    int r = lavu.av_frame_get_buffer(rgb.get(), 0);
    if (r < 0)
        Fail(AV_LOG_ERROR, ErrorText(fileName, r));
    // Both sizes are equal, so only the pixel format changes. converter_ is not used here because
    // its layout follows BitmapBitDepth.
    SwsContextPtr scaler(lsws.sws_getContext(
        pictureWidth_, pictureHeight_, static_cast<AVPixelFormat>(picturePixelFormat_),
        pictureWidth_, pictureHeight_, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        Fail(AV_LOG_ERROR, "Cannot initialize the toRGB conversion context");
    lsws.sws_scale(scaler.get(), pictureData_, pictureLinesize_, 0, pictureHeight_, rgb->data,
                   rgb->linesize);
    writeWhole(fileName, encodePNG(rgb.get(), fileName));
}

} // namespace ffe
