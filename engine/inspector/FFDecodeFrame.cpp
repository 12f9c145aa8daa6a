/*
 * Decodes one picture at a time from a video stream of the opened file, keeps a copy of it and
 * turns that copy into a bitmap on request. The public methods take mutex_ and run their
 * lower-case counterparts through Reported; the code after a Fail call relies on Fail not
 * returning. A decode call settles the stream, opens or reuses its decoder, feeds it packets until
 * a frame comes out and stores that frame with its time. CopyToBitmap works from the stored
 * picture and reads nothing from the file. Selecting another stream or closing the file discards
 * the picture.
 */
#include <strings.h>

#include <cstdio>
#include <string>

#include "inspector/FFDecode.h"
#include "support/MyUtils.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/FFmpegException.h"

namespace ffe {

namespace {

// How long to wait before asking a non-blocking demuxer again.
constexpr unsigned RetryDelayUs = 10000;

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail. "png_pipe" (8) with "_pipe" (5) is compared from index 3.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TFFDecoder::TFFDecoder() : picturePTS_(AV_NOPTS_VALUE) {}

TFFDecoder::~TFFDecoder() {
    TFFDecoder::CloseFile();
}

// Leaves pictureBuffer_ allocated, so that a later storePicture can reuse the memory.
void TFFDecoder::resetFrameState() {
    picturePixelFormat_ = pictureWidth_ = pictureHeight_ = -1;
    picturePTS_ = AV_NOPTS_VALUE;
    pictureReady_ = false;
}

void TFFDecoder::CloseFile() {
    std::lock_guard lock(mutex_);
    selectedStream_ = -1;
    endOfStream_ = false;
    resetFrameState();
    decoder_.reset();
    decoderStream_ = -1;
    draining_ = false;
    ResetBitmapState(converter_, BitmapBitDepth);
    TCustomDecoder::CloseFile();
}

// Decoding reads packets and so moves the file position, which is refused for a context this
// object does not own.
void TFFDecoder::requireOwnedFile() {
    RequireLoaded();
    if (!OwnsContext()) {
        SetLastError(AV_LOG_WARNING, "file cannot be seeked, handle is readonly.");
        throw FFmpegException(LastError());
    }
}

int TFFDecoder::preferredVideoStream() const {
    // Multi-rate files declare several video streams of which only one may
    // carry pictures; the library's choice looks at what probing found.
    const int best =
        lavf.av_find_best_stream(FormatContext(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The fallback may itself be negative when there is no video; selectVideoStream checks for
    // that.
    return best >= 0 ? best : FirstVideoStream;
}

int TFFDecoder::SelectVideoStream(int index) {
    std::lock_guard lock(mutex_);
    return Reported(-1, [&] { return selectVideoStream(index); });
}

int TFFDecoder::selectVideoStream(int index) {
    requireOwnedFile();
    // A negative index keeps the present selection and falls back to the preferred stream: after
    // SelectVideoStream(2), DecodeNextFrame(-1) stays on stream 2.
    if (index < 0) {
        index = selectedStream_ >= 0 ? selectedStream_ : preferredVideoStream();
        if (index < 0)
            Fail(AV_LOG_ERROR, "no video stream.");
    } else if (index >= StreamCount) {
        Fail(AV_LOG_ERROR, TextFmt("stream index #%d is invalid.", index));
    } else if (FormatContext()->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        Fail(AV_LOG_ERROR, TextFmt("stream #%d is not video stream.", index));
    }
    // A stored picture belongs to the stream it came from. Selecting the same stream again keeps
    // it, which the still image shortcut in decodeNextFrame depends on.
    if (index != selectedStream_)
        resetFrameState();
    selectedStream_ = index;
    return index;
}

AVCodecContext* TFFDecoder::openStreamDecoder(int index) {
    const AVStream* st = FormatContext()->streams[index];
    const AVCodecParameters* par = st->codecpar;
    if (par->width <= 0 || par->height <= 0)
        Fail(AV_LOG_ERROR, "frame size of codec is invalid.");
    // The decoder holds reference pictures and delayed frames, so successive calls on one stream
    // must go on with the same one.
    if (decoder_ && decoderStream_ == index)
        return decoder_.get();
    decoder_.reset();
    decoderStream_ = -1;
    draining_ = false;
    const AVCodec* codec = lavc.avcodec_find_decoder(par->codec_id);
    if (!codec)
        Fail(AV_LOG_ERROR,
             TextFmt("Unsupported codec (id=%d) for input file stream #%d", par->codec_id, index));
    CodecContextPtr ctx(lavc.avcodec_alloc_context3(codec));
    // A failed allocation becomes an error code here, so one test below covers allocation,
    // parameter copy and opening.
    int r = ctx ? lavc.avcodec_parameters_to_context(ctx.get(), par) : AVERROR(ENOMEM);
    if (r >= 0) {
        // Tells the decoder the unit of the packet timestamps.
        ctx->pkt_timebase = st->time_base;
        // A single thread adds no frame-threading delay, so fewer packets are needed before the
        // first picture comes out.
        ctx->thread_count = 1;
        CodecLocker lock;
        r = lavc.avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (r < 0)
        Fail(AV_LOG_ERROR, TextFmt("Error while opening codec for input file stream #%d", index));
    // Stored only once it is open: after a failure decoder_ stays empty and the next call tries
    // afresh.
    decoder_ = std::move(ctx);
    decoderStream_ = index;
    return decoder_.get();
}

// A missing format or format name gives an empty string here, hence false.
bool TFFDecoder::isStillImage() const {
    const AVInputFormat* fmt = FormatContext()->iformat;
    const std::string name = fmt && fmt->name ? fmt->name : "";
    // A single picture file is probed as "png_pipe", "jpeg_pipe" and the like.
    return (strcasecmp(name.c_str(), "image2") == 0 || endsWith(name, "_pipe")) &&
           StreamCount == 1 && VideoStreamCount == 1;
}

// Copies the pixels, because the frame is released when decodeNextFrame returns while the picture
// must last until the next one.
void TFFDecoder::storePicture(const AVFrame* frame) {
    // The frame describes itself; the codec's fields may lag behind it.
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    // With alignment 1 the rows are packed without padding: a 4x2 YUV420P picture needs 8 + 2 + 2
    // = 12 bytes.
    const int size = lavu.av_image_check_size(frame->width, frame->height, 0, nullptr) < 0
                         ? -1
                         : lavu.av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
    if (size < 0)
        Fail(AV_LOG_ERROR, "frame size of codec is invalid.");
    // The buffer only grows; a smaller picture reuses it. The old block is freed first, so the two
    // are not held at the same time.
    if (pictureBufferSize_ < size) {
        pictureBuffer_.reset();
        pictureBufferSize_ = 0;
        pictureBuffer_.reset(static_cast<uint8_t*>(lavu.av_malloc(size)));
        if (!pictureBuffer_)
            Fail(AV_LOG_ERROR, ErrorString(AVERROR(ENOMEM)));
        pictureBufferSize_ = size;
    }
    // The alignment must be the 1 used for the size above, or the last planes would run past the
    // buffer.
    lavu.av_image_fill_arrays(pictureData_, pictureLinesize_, pictureBuffer_.get(), fmt,
                              frame->width, frame->height, 1);
    lavu.av_image_copy(pictureData_, pictureLinesize_, const_cast<const uint8_t**>(frame->data),
                       frame->linesize, fmt, frame->width, frame->height);
    picturePixelFormat_ = fmt;
    pictureWidth_ = frame->width;
    pictureHeight_ = frame->height;

    const AVStream* st = FormatContext()->streams[selectedStream_];
    // Takes the first known time in the order packet DTS, best-effort time, PTS.
    int64_t t = frame->pkt_dts;
    if (t == AV_NOPTS_VALUE)
        t = frame->best_effort_timestamp;
    if (t == AV_NOPTS_VALUE)
        t = frame->pts;
    if (t == AV_NOPTS_VALUE) {
        picturePTS_ = AV_NOPTS_VALUE;
    } else {
        // Counts from the start of the stream: in a 1/90000 time base, t = 180000 with a start of
        // 90000 leaves 90000, stored as 1000000 microseconds.
        if (st->start_time != AV_NOPTS_VALUE)
            t -= st->start_time;
        picturePTS_ = lavu.av_rescale_q(t, st->time_base, AV_TIME_BASE_Q);
        GetLogger().LogFmt(this, llDebug, "decode PTS: %0.3f", picturePTS_ / 1e6);
    }
    pictureReady_ = true;
}

bool TFFDecoder::DecodeNextFrame(int streamIndex) {
    std::lock_guard lock(mutex_);
    return Reported(false, [&] {
        decodeNextFrame(streamIndex);
        return true;
    });
}

// Stores the next picture of the stream or fails. At the end of the stream the last picture stays
// stored and can still be copied.
void TFFDecoder::decodeNextFrame(int streamIndex) {
    const int s = selectVideoStream(streamIndex);
    // A still image has one picture; asking again returns it instead of an end of stream.
    if (pictureReady_ && isStillImage())
        return;
    if (endOfStream_)
        Fail(AV_LOG_INFO, "stream eof reached.");
    AVCodecContext* dec = openStreamDecoder(s);
    FramePtr frame(lavu.av_frame_alloc());
    PacketPtr packet(lavc.av_packet_alloc());
    if (!frame || !packet)
        Fail(AV_LOG_ERROR, ErrorString(AVERROR(ENOMEM)));
    // Sets the deadline back to 0 on every way out, including a Fail.
    struct DeadlineScope {
        TFFDecoder& d;
        ~DeadlineScope() { d.StartDeadline(0); }
    } deadline{*this};
    StartDeadline(DecodeTimeoutUs);

    AVFormatContext* ic = FormatContext();
    for (;;) {
        // Asks for a frame before reading, since the decoder may still hold pictures from packets
        // sent earlier, also by a previous call.
        const int received = lavc.avcodec_receive_frame(dec, frame.get());
        if (received >= 0) {
            GetLogger().LogFmt(this, llDebug,
                               "pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d", s,
                               static_cast<long long>(frame->pkt_dts),
                               static_cast<long long>(frame->pts), frame->flags, frame->pict_type);
            storePicture(frame.get());
            return;
        }
        // Anything but "needs input" means the decoder has nothing more to give.
        if (received != AVERROR(EAGAIN) || draining_)
            break;
        const int r = lavf.av_read_frame(ic, packet.get());
        // Tested before r: a read cut short by the deadline returns an error, which would
        // otherwise pass for the end of the input and start the draining.
        if (DeadlinePassed())
            Fail(AV_LOG_ERROR, "decoding stopped: the file could not be read in time");
        if (r == AVERROR(EAGAIN)) {
            lavu.av_usleep(RetryDelayUs);
            continue;
        }
        if (r < 0) {
            // The end of the input, or a read error: deliver what the decoder holds back.
            draining_ = true;
            // A null packet starts the draining. draining_ outlives this call: if the decoder
            // holds back two pictures, this call returns one, the next call the other, and the one
            // after that reports the end.
            lavc.avcodec_send_packet(dec, nullptr);
            continue;
        }
        if (packet->stream_index == s) {
            // A packet the decoder refuses is logged and skipped, so one damaged packet does not
            // end the decoding.
            const int sent = lavc.avcodec_send_packet(dec, packet.get());
            if (sent < 0)
                GetLogger().LogFmt(this, llDebug, "stream #%d: packet not decoded: %s", s,
                                   ErrorString(sent).c_str());
        }
        lavc.av_packet_unref(packet.get());
    }
    // Remembered so that later calls fail at once without touching the demuxer.
    endOfStream_ = true;
    Fail(AV_LOG_INFO, "stream eof reached.");
}

bool TFFDecoder::CopyToBitmap(Bitmap& bitmap) {
    std::lock_guard lock(mutex_);
    return Reported(false, [&] {
        copyToBitmap(bitmap);
        return true;
    });
}

void TFFDecoder::copyToBitmap(Bitmap& bitmap) {
    if (!pictureReady_)
        Fail(AV_LOG_ERROR, "picture not ready, please decode first");
    const BitmapLayout layout = BitmapLayoutFor(BitmapBitDepth);
    // Notices a changed BitmapBitDepth. The format is compared too, because depths 15 and 16 both
    // have layout.bitDepth 16 and differ only in the format.
    if (converter_.bitDepth != layout.bitDepth || converter_.bitmapFormat != layout.bitmapFormat)
        ResetBitmapState(converter_, BitmapBitDepth);
    if (PictureToBitmap(converter_, pictureData_, pictureLinesize_,
                        static_cast<AVPixelFormat>(picturePixelFormat_), pictureHeight_,
                        pictureWidth_)) {
        bitmap = *converter_.bitmap;
        return;
    }
    // If the conversion fails, the caller gets a uniformly filled bitmap of the picture's size as
    // well as the error.
    if (bitmap.resize(pictureWidth_, pictureHeight_, layout.bitmapFormat))
        bitmap.fill(0xFF000000);
    Fail(AV_LOG_ERROR, "Cannot initialize the toRGB conversion context");
}

} // namespace ffe
