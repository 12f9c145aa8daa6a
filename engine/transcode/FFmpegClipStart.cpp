// An input opened at a start time ("ss" before it, the clip start of the
// workspace): the demuxer's seek lands on a key picture at or before that
// time, so decoding begins a little early, and the input's offset puts the
// start time itself at the output's zero. What lies before it is left out,
// so that every output of the clip starts at zero with sound and picture
// together: the sound is cut at the very sample, pictures before the start
// are dropped (the one showing at the start time opens the clip where the
// next would come more than a frame late), and a copied stream begins with
// its first packet at or after the start. A copied picture stream moves the
// start to its key picture (StartCopiedClipsOnKeyPictures).
#include "transcode/FFmpeg.h"
#include "transcode/FFStreamTime.h"

namespace ffe {

namespace {

// The samples of frame from skip on.
void TakeSamplesFrom(FramePtr& cut, const AVFrame* frame, int skip) {
    cut.reset(lavu.av_frame_alloc());
    if (!cut)
        throw FFmpegException("av_frame_alloc fail");
    cut->format = frame->format;
    cut->sample_rate = frame->sample_rate;
    cut->nb_samples = frame->nb_samples - skip;
    if (lavu.av_channel_layout_copy(&cut->ch_layout, &frame->ch_layout) < 0 ||
        lavu.av_frame_get_buffer(cut.get(), 0) < 0 || lavu.av_frame_copy_props(cut.get(), frame) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    lavu.av_samples_copy(cut->extended_data, frame->extended_data, 0, skip, cut->nb_samples,
                         cut->ch_layout.nb_channels, static_cast<AVSampleFormat>(frame->format));
}

} // namespace

std::vector<std::pair<AVFrame*, int64_t>> TCustomFFmpeg::FromClipStart(TInputStreamState& ist,
                                                                        AVFrame* frame) {
    const int64_t start = Options.InputClipStart[ist.FileIndex];
    if (start == AV_NOPTS_VALUE || ist.ClipStarted)
        return {{frame, ist.Pts}};
    FramePtr& held = ist.ClipFrame;
    if (ist.Decoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
        const int64_t skip = lavu.av_rescale(start - ist.Pts, frame->sample_rate, AV_TIME_BASE);
        if (skip >= frame->nb_samples)
            return {};
        ist.ClipStarted = true;
        if (skip <= 0)
            return {{frame, ist.Pts}};
        TakeSamplesFrom(held, frame, static_cast<int>(skip));
        return {{held.get(), ist.Pts + lavu.av_rescale(skip, AV_TIME_BASE, frame->sample_rate)}};
    }
    if (ist.Pts < start) {
        if (!held)
            held.reset(lavu.av_frame_alloc());
        if (!held)
            throw FFmpegException("av_frame_alloc fail");
        lavu.av_frame_unref(held.get());
        if (lavu.av_frame_ref(held.get(), frame) < 0)
            throw FFmpegException("av_frame_ref fail");
        return {};
    }
    ist.ClipStarted = true;
    // The picture showing at the start time opens the clip when the first
    // one after it would leave the clip without a picture for longer than
    // a frame; within a frame, the clip begins with that first one.
    const AVRational rate = ist.Stream->r_frame_rate.num > 0 ? ist.Stream->r_frame_rate
                                                               : ist.Stream->avg_frame_rate;
    const int64_t period = rate.num > 0 ? lavu.av_rescale(AV_TIME_BASE, rate.den, rate.num) : 0;
    constexpr int64_t StampRounding = 1000; // RealMedia stamps are whole milliseconds
    if (!held || !held->buf[0] || ist.Pts - start <= period + StampRounding)
        return {{frame, ist.Pts}};
    return {{held.get(), start}, {frame, ist.Pts}};
}

// A copied picture stream can only begin on a key picture: the clip of an
// input that one is copied from begins on the key picture the seek reached,
// at or before the start time, so that the copy starts at zero too and every
// other stream of the input with it. The packets read to find that picture
// are handed to the loop first.
void TCustomFFmpeg::StartCopiedClipsOnKeyPictures() {
    constexpr int64_t SearchLimitUs = 30 * int64_t{AV_TIME_BASE};
    for (int file = 0; file < InputFileCount(); ++file) {
        const int64_t start = Options.InputClipStart[file];
        const TOutputStreamState* copy = nullptr;
        for (const auto& ost : OutputStreamStates)
            if (!copy && ost.StreamCopy && ost.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                InputStreamStates[ost.SourceIndex].FileIndex == file)
                copy = &ost;
        if (start == AV_NOPTS_VALUE || !copy)
            continue;
        const AVStream* st = InputStreamStates[copy->SourceIndex].Stream;
        TInputFileState& state = InputFileStates[file];
        AVFormatContext* ic = Options.InputFiles[file].get();
        for (;;) {
            PacketPtr packet(lavc.av_packet_alloc());
            if (!packet)
                throw FFmpegException("av_packet_alloc fail");
            if (lavf.av_read_frame(ic, packet.get()) < 0)
                break;
            const AVStream* of = ic->streams[packet->stream_index];
            const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const int64_t at = stamp == AV_NOPTS_VALUE
                                   ? AV_NOPTS_VALUE
                                   : lavu.av_rescale_q(stamp, of->time_base, MicrosecondBase) +
                                         Options.InputTsOffset[file];
            const bool key = of == st && (packet->flags & AV_PKT_FLAG_KEY) && at != AV_NOPTS_VALUE;
            state.ReadAhead.push_back(std::move(packet));
            if (key) {
                if (at < start)
                    Options.InputTsOffset[file] += start - at;
                break;
            }
            if (at != AV_NOPTS_VALUE && at > start + SearchLimitUs)
                break;
        }
    }
}

int TCustomFFmpeg::ReadPacket(int file, AVPacket* packet) {
    TInputFileState& state = InputFileStates[file];
    if (state.ReadAheadTaken == state.ReadAhead.size())
        return lavf.av_read_frame(Options.InputFiles[file].get(), packet);
    lavc.av_packet_move_ref(packet, state.ReadAhead[state.ReadAheadTaken++].get());
    return 0;
}

bool TCustomFFmpeg::BeforeClipStart(const TInputStreamState& ist, const AVPacket& packet) const {
    const int64_t start = Options.InputClipStart[ist.FileIndex];
    if (start == AV_NOPTS_VALUE)
        return false;
    const int64_t at = packet.pts != AV_NOPTS_VALUE
                           ? lavu.av_rescale_q(packet.pts, ist.Stream->time_base, MicrosecondBase)
                           : ist.Pts;
    return at < start;
}

} // namespace ffe
