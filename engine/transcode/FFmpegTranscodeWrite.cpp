// Packet writing (bitstream filters, interleaved write), stream copy,
// encoder output and the subtitle path.
#include <cstring>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFStreamTime.h"

namespace ffe {

namespace {

constexpr int SubtitleBufferSize = 1024 * 1024;

// Quality, picture type and plane errors the encoder attached to a packet.
void TakeQualityStats(TOutputStreamState& ost, const AVPacket* packet) {
    std::size_t size = 0;
    const uint8_t* data =
        lavc.av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (!data || size < 6)
        return;
    ost.Quality = static_cast<int>(data[0] | data[1] << 8 | data[2] << 16 |
                                   static_cast<uint32_t>(data[3]) << 24);
    ost.PictType = static_cast<AVPictureType>(data[4]);
    const int errors = std::min<int>(data[5], 4);
    for (int i = 0; i < errors && 8 + 8 * (i + 1) <= static_cast<int>(size); ++i) {
        uint64_t e = 0;
        for (int b = 7; b >= 0; --b)
            e = e << 8 | data[8 + 8 * i + b];
        ost.Error[i] = e;
    }
}

// RealVideo 1 and 2 pictures come from the demuxer with their slice table in
// front: a byte with the slice count less one, then a flag and a
// little-endian offset of four bytes each per slice. The rm muxer writes a
// packet as one whole-picture chunk and its demuxer puts a table in front
// again on reading, so a one-slice picture goes out without its table and
// reads back as it came in. A picture in several slices has no such form.
void StripSliceTable(AVPacket* packet, const char* codec) {
    constexpr int TableSize = 1 + 8;
    const uint8_t* d = packet->data;
    if (packet->size <= TableSize || d[0] != 0 || (d[5] | d[6] | d[7] | d[8]) != 0)
        throw FFmpegException(TextFmt("-vcodec copy of %s video into rm is not supported for "
                                      "pictures in several slices (the file would not be readable)",
                                      codec));
    packet->data += TableSize;
    packet->size -= TableSize;
}

} // namespace

// The rm muxer stamps the n-th picture of a stream at n ticks of the stream's
// time base, whatever the packet says: a copied picture that the source shows
// more than a picture away would play at the wrong moment.
void TCustomFFmpeg::RefuseUnevenRmPicture(TOutputStreamState& ost, const AVPacket& packet,
                                          const TInputStreamState& ist) const {
    const int64_t at = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (at == AV_NOPTS_VALUE)
        return;
    const int64_t source = lavu.av_rescale_q(at, ist.Stream->time_base, MicrosecondBase);
    if (ost.FrameNumber == 0)
        ost.FirstCopiedUs = source;
    const int64_t shown = source - ost.FirstCopiedUs;
    const int64_t stamped = lavu.av_rescale_q(ost.FrameNumber, ost.Stream->time_base, MicrosecondBase);
    const int64_t period = lavu.av_rescale_q(1, ost.Stream->time_base, MicrosecondBase);
    constexpr int64_t StampRounding = 1000; // RealMedia stamps are whole milliseconds
    if (std::llabs(shown - stamped) > period + StampRounding)
        throw FFmpegException(TextFmt("-vcodec copy of %s video into rm is not supported for pictures "
                                      "that do not follow its frame rate (the file would play at the "
                                      "wrong speed)",
                                      lavc.avcodec_get_name(ost.Stream->codecpar->codec_id)));
}

// One packet through one bitstream filter. False when the filter keeps it
// for now (nothing to write yet).
bool TCustomFFmpeg::FilterPacket(TOutputStreamState& ost, AVBSFContext* bsf, AVPacket* packet) {
    PacketPtr copy(lavc.av_packet_clone(packet));
    int r = copy ? lavc.av_bsf_send_packet(bsf, copy.get()) : AVERROR(ENOMEM);
    if (r >= 0) {
        r = lavc.av_bsf_receive_packet(bsf, copy.get());
        if (r == AVERROR(EAGAIN))
            return false;
    }
    if (r >= 0) {
        lavc.av_packet_unref(packet);
        lavc.av_packet_move_ref(packet, copy.get());
        return true;
    }
    const std::string text = ErrorText(
        TextFmt("%s failed for stream %d, codec %s", bsf->filter->name, packet->stream_index,
                ost.Encoder && ost.Encoder->codec ? ost.Encoder->codec->name : "copy"),
        r);
    if (Options.ExitOnError)
        throw FFmpegException(text);
    GetLogger().Log(this, llError, text);
    return true; // the packet goes on unfiltered
}

void TCustomFFmpeg::WritePacket(TOutputStreamState& ost, AVPacket* packet) {
    for (const auto& bsf : ost.BitstreamFilters)
        if (!FilterPacket(ost, bsf.get(), packet)) {
            lavc.av_packet_unref(packet);
            return;
        }
    if (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE) {
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const int64_t end = at + std::max<int64_t>(packet->duration, 0);
        if (ost.EndPts == AV_NOPTS_VALUE || end > ost.EndPts)
            ost.EndPts = end;
    }
    const int r = lavf.av_interleaved_write_frame(ost.File, packet);
    if (r < 0)
        throw FFmpegException(ErrorText("av_interleaved_write_frame()", r));
    ++PacketsWritten[Joining ? 0 : ost.FileIndex];
}

void TCustomFFmpeg::CopyPacket(TOutputStreamState& ost, TInputStreamState& ist,
                               const AVPacket& packet) {
    const AVRational outBase = ost.Stream->time_base;
    const AVRational inBase = ist.Stream->time_base;
    const int64_t start = lavu.av_rescale_q(Options.StartTime, MicrosecondBase, outBase);
    if (ost.FrameNumber == 0 && ((!(packet.flags & AV_PKT_FLAG_KEY) && !Options.CopyInitialNonKeyframes) ||
                                 BeforeClipStart(ist, packet)))
        return;
    PacketPtr out(lavc.av_packet_clone(&packet));
    if (!out)
        throw FFmpegException("av_packet_clone fail");
    if (ost.StripSliceTable)
        StripSliceTable(out.get(), lavc.avcodec_get_name(ost.Stream->codecpar->codec_id));
    const AVMediaType type = ost.Stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        AudioSize += out->size;
    } else if (type == AVMEDIA_TYPE_VIDEO) {
        VideoSize += out->size;
        ++ost.NextOutPts;
    }
    out->stream_index = ost.StreamIndex;
    out->pts = packet.pts != AV_NOPTS_VALUE ? lavu.av_rescale_q(packet.pts, inBase, outBase) - start
                                            : AV_NOPTS_VALUE;
    out->dts = (packet.dts != AV_NOPTS_VALUE
                    ? lavu.av_rescale_q(packet.dts, inBase, outBase)
                    : lavu.av_rescale_q(ist.Pts, MicrosecondBase, outBase)) -
               start;
    out->duration = lavu.av_rescale_q(packet.duration, inBase, outBase);
    if (ost.StripSliceTable)
        RefuseUnevenRmPicture(ost, packet, ist);
    WritePacket(ost, out.get());
    ++ost.FrameNumber;
}

// An encoder with no threads of its own (the audio ones, and video ones such
// as FLV, H.263 or RealVideo) gets one, so that its work overlaps the
// decoding and the other streams' encoding. A first pass writes statistics
// and PSNR is read from the encoder's context, which only the task's thread
// may read, so those stay here.
TEncodeThread* TCustomFFmpeg::EncodeThreadOf(const TOutputStreamState& ost) {
    AVCodecContext* enc = ost.Encoder;
    constexpr int OwnThreads =
        AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS;
    if ((enc->codec->capabilities & OwnThreads) || ost.PassLog || (enc->flags & AV_CODEC_FLAG_PSNR))
        return nullptr;
    for (const auto& thread : EncodeThreads)
        if (thread->Encoder() == enc)
            return thread.get();
    EncodeThreads.push_back(std::make_unique<TEncodeThread>(enc));
    return EncodeThreads.back().get();
}

void TCustomFFmpeg::EncodeAndWrite(TOutputStreamState& ost, const AVFrame* frame) {
    AVCodecContext* enc = ost.Encoder;
    const char* failure =
        enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed";
    PacketPtr packet(lavc.av_packet_alloc());
    if (!packet)
        throw FFmpegException("av_packet_alloc fail");
    TEncodeThread* thread = EncodeThreadOf(ost);
    int r = thread ? thread->Send(frame) : lavc.avcodec_send_frame(enc, frame);
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF))
        throw FFmpegException(ErrorText(failure, r));
    for (;;) {
        // At the end of the stream the encoder thread is waited for.
        r = thread ? thread->Receive(packet.get(), frame == nullptr)
                   : lavc.avcodec_receive_packet(enc, packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException(ErrorText(failure, r));
        WriteEncodedPacket(ost, packet.get());
    }
}

void TCustomFFmpeg::WriteEncodedPacket(TOutputStreamState& ost, AVPacket* packet) {
    const AVCodecContext* enc = ost.Encoder;
    const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
    TakeQualityStats(ost, packet);
    const int size = packet->size;
    (video ? VideoSize : AudioSize) += size;
    if (ost.PassLog && enc->stats_out)
        std::fprintf(ost.PassLog.get(), "%s", enc->stats_out);
    packet->stream_index = ost.StreamIndex;
    // Video encoders leave the duration unset; pictures are stamped one
    // tick of the encoder's time base apart, so that is one picture's
    // length. Without it a muxer that ends a track at the last packet's
    // end (MP4's edit list) cuts the last picture off.
    if (video && packet->duration <= 0)
        packet->duration = 1;
    lavc.av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
    WritePacket(ost, packet);
    if (video && !Options.VStatsFileName.empty() && size != 0)
        WriteVideoStats(ost, size);
}

void TCustomFFmpeg::EncodeSubtitle(TOutputStreamState& ost, TInputStreamState& ist,
                                   AVSubtitle& subtitle, int64_t pts) {
    if (pts == AV_NOPTS_VALUE) {
        if (Options.ExitOnError)
            throw FFmpegException("Subtitle packets must have a pts");
        GetLogger().Log(this, llError, "Subtitle packets must have a pts");
        return;
    }
    if (SubtitleBuffer.empty())
        SubtitleBuffer.resize(SubtitleBufferSize);
    AVCodecContext* enc = ost.Encoder;
    const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    constexpr AVRational milliseconds{1, 1000};
    subtitle.pts = lavu.av_rescale_q(pts, ist.Stream->time_base, MicrosecondBase) +
                   lavu.av_rescale_q(subtitle.start_display_time, milliseconds, MicrosecondBase);
    subtitle.end_display_time -= subtitle.start_display_time;
    subtitle.start_display_time = 0;
    const unsigned rects = subtitle.num_rects;
    PacketPtr packet(lavc.av_packet_alloc());
    if (!packet)
        throw FFmpegException("av_packet_alloc fail");
    for (int i = 0; i < (dvb ? 2 : 1); ++i) {
        // The second DVB packet clears the page at the end time, so it carries
        // no rectangles.
        subtitle.num_rects = i == 0 ? rects : 0;
        const int size = lavc.avcodec_encode_subtitle(enc, SubtitleBuffer.data(),
                                                      SubtitleBufferSize, &subtitle);
        subtitle.num_rects = rects;
        if (size < 0)
            throw FFmpegException("Subtitle encoding failed");
        if (lavc.av_new_packet(packet.get(), size) < 0)
            throw FFmpegException("av_new_packet fail");
        std::memcpy(packet->data, SubtitleBuffer.data(), static_cast<std::size_t>(size));
        const AVRational outBase = ost.Stream->time_base;
        packet->stream_index = ost.StreamIndex;
        packet->pts = lavu.av_rescale_q(subtitle.pts, MicrosecondBase, outBase);
        if (dvb)
            packet->pts += lavu.av_rescale_q(i == 0 ? subtitle.start_display_time
                                                    : subtitle.end_display_time,
                                             milliseconds, outBase);
        else
            packet->duration = lavu.av_rescale_q(subtitle.end_display_time, milliseconds, outBase);
        packet->dts = packet->pts;
        WritePacket(ost, packet.get());
        lavc.av_packet_unref(packet.get());
    }
}

} // namespace ffe
