// Audio path: the chunk treatment (host hook, volume), one converter per
// output stream for rate, channels and sample format, drift handling, and the
// FIFO that cuts the samples into encoder frames.
#include <algorithm>
#include <cmath>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegAudioVideoRules.h"
#include "transcode/FFStreamTime.h"

namespace ffe {

namespace {

// Silence inserted at once is capped: a damaged time stamp must not ask for
// hours of it.
constexpr int MaxSilenceSeconds = 10;
// Clock steps below 1/25 s (or one encoder frame) count as jitter.
constexpr int JitterFraction = 25;

const char* SampleFormatName(int format) {
    const char* name = lavu.av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return name ? name : "none";
}

[[noreturn]] void CannotConvert(int from, int to) {
    throw FFmpegException(TextFmt("Cannot convert %s sample format to %s sample format",
                                  SampleFormatName(from), SampleFormatName(to)));
}

// Plane pointers of a chunk, `skip` samples in.
void OffsetPlanes(const uint8_t* const* data, AVSampleFormat format, int channels, int64_t skip,
                  const uint8_t* out[AV_NUM_DATA_POINTERS]) {
    const bool planar = lavu.av_sample_fmt_is_planar(format);
    const int64_t step = skip * lavu.av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    for (int c = 0; c < (planar ? channels : 1); ++c)
        out[c] = data[c] + step;
}

// An audio frame of `samples` samples in the encoder's layout that nobody
// else references (the encoder may still hold the previous one).
//
// Reusing the buffer is safe across the encoder thread: that thread reads the
// samples through a reference of its own (TEncodeThread::Send) and drops it
// when it has encoded them. Dropping is an atomic decrement with release and
// acquire order, and the writability test is an atomic load of that count:
// seeing 1 here means the thread's reads are done and ordered before the
// writes that follow. Both atomics are inside libavutil, which the thread
// checker does not instrument; that is why it reports this write against the
// encoder thread's earlier read.
AVFrame* WritableAudioFrame(FramePtr& frame, const AVCodecContext* enc, int samples) {
    if (!frame) {
        frame.reset(lavu.av_frame_alloc());
        if (!frame)
            throw FFmpegException("Out of memory in do_audio_out");
    }
    if (frame->buf[0] && frame->nb_samples == samples && lavu.av_frame_is_writable(frame.get()))
        return frame.get();
    lavu.av_frame_unref(frame.get());
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = samples;
    if (lavu.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
        lavu.av_frame_get_buffer(frame.get(), 0) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    return frame.get();
}

} // namespace

void TCustomFFmpeg::SetAudioHook(TAudioHookProc proc) {
    std::lock_guard lock(HookMutex);
    AudioHookEnabled = static_cast<bool>(proc);
    AudioHook = proc ? std::make_shared<const TAudioHookProc>(std::move(proc)) : nullptr;
}

bool TCustomFFmpeg::TreatsInputFrames(const TOutputStreamState& ost,
                                      const TInputStreamState& ist) const {
    const int index = static_cast<int>(&ist - InputStreamStates.data());
    for (const auto& other : OutputStreamStates)
        if (other.SourceIndex == index && other.EncodingNeeded && other.Encoder &&
            other.Encoder->codec_type == ost.Encoder->codec_type)
            return &other == &ost;
    return false;
}

void TCustomFFmpeg::SetUpAudioPath(TOutputStreamState& ost, TInputStreamState& ist) {
    const AVCodecContext* enc = ost.Encoder;
    const AVCodecParameters* in = ist.Stream->codecpar;
    // A format without a sample size or a stream without channels cannot be
    // counted in samples: refused before any data flows.
    if (lavu.av_get_bytes_per_sample(enc->sample_fmt) <= 0 || enc->ch_layout.nb_channels <= 0 ||
        enc->sample_rate <= 0)
        CannotConvert(in->format, enc->sample_fmt);
    ost.ResampleNeeded = enc->sample_rate != in->sample_rate || Options.AudioSyncMethod > 1;
    ost.AudioPathOpen = false;
    ost.AudioEndPts = AV_NOPTS_VALUE;
    ost.SampleFifo.reset(lavu.av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
    if (!ost.SampleFifo)
        throw FFmpegException("av_fifo_alloc fail");
}

void TCustomFFmpeg::TreatAudioChunk(TInputStreamState& ist, AVFrame* frame) {
    const auto hook = Callback(AudioHook);
    if (!hook && Options.AudioVolume == 256)
        return;
    // The decoder may keep the buffers it handed out.
    if (lavu.av_frame_make_writable(frame) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    if (hook) {
        const int planeSamples =
            frame->nb_samples * (lavu.av_sample_fmt_is_planar(format) ? 1 : channels);
        (*hook)(*this, frame->extended_data[0], ist.Pts,
                planeSamples * lavu.av_get_bytes_per_sample(format), frame->sample_rate, channels,
                frame->format);
    }
    if (Options.AudioVolume != 256)
        ScaleSamples(frame->extended_data, format, frame->nb_samples, channels, Options.AudioVolume);
}

void TCustomFFmpeg::OpenAudioConverter(TOutputStreamState& ost, const AVFrame* frame) {
    const AVCodecContext* enc = ost.Encoder;
    const int channels = frame->ch_layout.nb_channels;
    const uint64_t mask =
        frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    if (ost.AudioPathOpen && frame->sample_rate == ost.ResampleInRate &&
        frame->format == ost.ResampleInFormat && channels == ost.ResampleInChannels &&
        mask == ost.ResampleInMask)
        return;
    if (lavu.av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) <= 0 ||
        channels <= 0 || frame->sample_rate <= 0)
        CannotConvert(frame->format, enc->sample_fmt);
    if (ost.Resampler) // what the old converter still holds belongs before the change
        ConvertAudio(ost, nullptr, 0);
    ost.Resampler.reset();
    ost.AudioPathOpen = true;
    ost.ResampleInRate = frame->sample_rate;
    ost.ResampleInFormat = static_cast<AVSampleFormat>(frame->format);
    ost.ResampleInChannels = channels;
    ost.ResampleInMask = mask;
    if (channels != enc->ch_layout.nb_channels)
        ost.ResampleNeeded = true; // it stays set
    if (!ost.ResampleNeeded && frame->format == enc->sample_fmt)
        return;
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        lavu.av_channel_layout_default(&inLayout, channels);
    else if (lavu.av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    SwrContext* swr = nullptr;
    int r = lswr.swr_alloc_set_opts2(&swr, &ost.Encoder->ch_layout, enc->sample_fmt, enc->sample_rate,
                                     &inLayout, ost.ResampleInFormat, frame->sample_rate, 0,
                                     nullptr);
    lavu.av_channel_layout_uninit(&inLayout);
    ost.Resampler.reset(swr);
    if (r >= 0) {
        lavu.av_opt_set_int(swr, "filter_size", 16, 0);
        lavu.av_opt_set_int(swr, "phase_shift", 10, 0);
        lavu.av_opt_set_int(swr, "linear_interp", 0, 0);
        lavu.av_opt_set_double(swr, "cutoff", 0.8, 0);
        r = lswr.swr_init(swr);
    }
    if (r >= 0)
        return;
    ost.Resampler.reset();
    ost.AudioPathOpen = false;
    if (ost.ResampleNeeded)
        throw FFmpegException(TextFmt("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                      channels, frame->sample_rate, enc->ch_layout.nb_channels,
                                      enc->sample_rate));
    CannotConvert(frame->format, enc->sample_fmt);
}

int64_t TCustomFFmpeg::SyncAudio(TOutputStreamState& ost, TInputStreamState& ist,
                                 const AVFrame* frame) {
    const AVCodecContext* enc = ost.Encoder;
    const double syncTime = static_cast<double>(ost.SyncInput->Pts - Options.StartTime) / AV_TIME_BASE;
    // Samples still on their way to the encoder: in the FIFO and inside the
    // converter's filter.
    int64_t waiting = lavu.av_audio_fifo_size(ost.SampleFifo.get());
    if (ost.Resampler)
        waiting += lswr.swr_get_delay(ost.Resampler.get(), enc->sample_rate);
    if (Options.AudioSyncMethod == 0) {
        ost.NextOutPts = std::llrint(syncTime * enc->sample_rate) - waiting;
        return 0;
    }
    const double delta =
        syncTime * enc->sample_rate - static_cast<double>(ost.NextOutPts) - static_cast<double>(waiting);
    const TAudioDrift step = AudioDriftStep(Options.AudioSyncMethod, delta, ist.IsStart, enc->sample_rate,
                                            frame->sample_rate, Options.AudioDriftThreshold);
    switch (step.Kind) {
    case TAudioDrift::Discard:
        if (Options.Verbose > 2)
            GetLogger().LogFmt(this, llVerbose, "discarding %d audio samples", static_cast<int>(-delta));
        if (step.InputSamples < frame->nb_samples)
            ist.IsStart = false;
        return step.InputSamples;
    case TAudioDrift::Silence:
        ist.IsStart = false;
        if (Options.Verbose > 2)
            GetLogger().LogFmt(this, llVerbose, "adding %d audio samples of silence", static_cast<int>(delta));
        InsertSilence(ost, step.InputSamples, frame);
        return 0;
    case TAudioDrift::Compensate:
        if (Options.Verbose > 2)
            GetLogger().LogFmt(this, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d",
                               delta, step.Compensation, enc->sample_rate);
        if (ost.Resampler)
            lswr.swr_set_compensation(ost.Resampler.get(), step.Compensation, enc->sample_rate);
        return 0;
    case TAudioDrift::None:
        break;
    }
    return 0;
}

void TCustomFFmpeg::InsertSilence(TOutputStreamState& ost, int64_t inputSamples,
                                  const AVFrame* frame) {
    const int64_t cap = int64_t{MaxSilenceSeconds} * frame->sample_rate;
    if (inputSamples > cap) {
        GetLogger().LogFmt(this, llWarning,
                           "audio gap of %lld samples, only %d s of silence inserted",
                           static_cast<long long>(inputSamples), MaxSilenceSeconds);
        inputSamples = cap;
    }
    FramePtr silence(lavu.av_frame_alloc());
    if (!silence)
        throw FFmpegException("Out of memory in do_audio_out");
    silence->format = frame->format;
    silence->sample_rate = frame->sample_rate;
    silence->nb_samples = static_cast<int>(inputSamples);
    if (lavu.av_channel_layout_copy(&silence->ch_layout, &frame->ch_layout) < 0 ||
        lavu.av_frame_get_buffer(silence.get(), 0) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    lavu.av_samples_set_silence(silence->extended_data, 0, silence->nb_samples,
                                silence->ch_layout.nb_channels,
                                static_cast<AVSampleFormat>(silence->format));
    ConvertAudio(ost, silence->extended_data, silence->nb_samples);
}

// Input samples in the stream's current input layout (null: drain the
// converter) into the FIFO, in the encoder's layout.
void TCustomFFmpeg::ConvertAudio(TOutputStreamState& ost, const uint8_t* const* data, int samples) {
    AVAudioFifo* fifo = ost.SampleFifo.get();
    const uint8_t* const* out = data;
    int outSamples = samples;
    if (ost.Resampler) {
        SwrContext* swr = ost.Resampler.get();
        const int capacity = lswr.swr_get_out_samples(swr, samples);
        if (capacity < 0)
            throw FFmpegException("Buffer sizes too large in do_audio_out");
        if (capacity == 0)
            return;
        AVFrame* buffer = ost.ConvertedAudio.get();
        if (!buffer || buffer->nb_samples < capacity) {
            ost.ConvertedAudio.reset();
            WritableAudioFrame(ost.ConvertedAudio, ost.Encoder, capacity);
            buffer = ost.ConvertedAudio.get();
        }
        outSamples = lswr.swr_convert(swr, buffer->extended_data, capacity,
                                      const_cast<const uint8_t**>(data), samples);
        if (outSamples < 0) {
            // A chunk that cannot be converted is dropped, unless errors end the task.
            if (Options.ExitOnError)
                throw FFmpegException("av_audio_convert() failed");
            GetLogger().Log(this, llError, "av_audio_convert() failed");
            return;
        }
        out = buffer->extended_data;
    }
    if (outSamples > 0 &&
        lavu.av_audio_fifo_write(fifo, reinterpret_cast<void**>(const_cast<uint8_t**>(out)),
                                 outSamples) < outSamples)
        throw FFmpegException("av_fifo_realloc2() failed");
}

void TCustomFFmpeg::EncodeAudioFifo(TOutputStreamState& ost, bool final) {
    AVCodecContext* enc = ost.Encoder;
    AVAudioFifo* fifo = ost.SampleFifo.get();
    const int caps = enc->codec ? enc->codec->capabilities : 0;
    // Sample-per-sample codecs take one frame per chunk, of any length.
    const bool anyLength = enc->frame_size <= 1 || (caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    for (;;) {
        const int available = lavu.av_audio_fifo_size(fifo);
        int take = anyLength ? available : std::min(available, enc->frame_size);
        if (take <= 0 || (!anyLength && take < enc->frame_size && !final))
            return;
        // A short last frame only where the codec accepts one; else padded.
        const int length = anyLength || take == enc->frame_size || (caps & AV_CODEC_CAP_SMALL_LAST_FRAME)
                               ? take
                               : enc->frame_size;
        AVFrame* frame = WritableAudioFrame(ost.AudioFrame, enc, length);
        if (lavu.av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), take) < take)
            throw FFmpegException("Audio encoding failed");
        if (length > take)
            lavu.av_samples_set_silence(frame->extended_data, take, length - take,
                                        enc->ch_layout.nb_channels, enc->sample_fmt);
        // The input clock jitters by a few milliseconds (and may step back):
        // the samples then simply follow each other. A real gap is kept.
        int64_t pts = ost.NextOutPts;
        if (ost.AudioEndPts != AV_NOPTS_VALUE &&
            pts - ost.AudioEndPts < std::max(enc->frame_size, enc->sample_rate / JitterFraction))
            pts = ost.AudioEndPts;
        frame->pts = pts;
        EncodeAndWrite(ost, frame);
        ost.AudioEndPts = pts + length;
        ost.NextOutPts = pts + length;
    }
}

// Join mode: the stream of the next input goes on where the one of the
// previous input stopped, with the same encoder, so it takes over the
// samples still waiting and the converter.
void TCustomFFmpeg::TakeOverJoinedAudio(TOutputStreamState& ost) {
    const auto index = &ost - OutputStreamStates.data();
    if (!Joining || index < GroupSize)
        return;
    TOutputStreamState& previous = OutputStreamStates[index - GroupSize];
    if (!previous.AudioPathOpen)
        return;
    ost.SampleFifo = std::move(previous.SampleFifo);
    ost.Resampler = std::move(previous.Resampler);
    ost.ConvertedAudio = std::move(previous.ConvertedAudio);
    ost.ResampleNeeded = previous.ResampleNeeded;
    ost.ResampleInRate = previous.ResampleInRate;
    ost.ResampleInFormat = previous.ResampleInFormat;
    ost.ResampleInMask = previous.ResampleInMask;
    ost.ResampleInChannels = previous.ResampleInChannels;
    ost.AudioEndPts = previous.AudioEndPts;
    ost.AudioPathOpen = true;
    previous.AudioPathOpen = false;
}

void TCustomFFmpeg::DoAudioOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    if (!ost.AudioPathOpen)
        TakeOverJoinedAudio(ost);
    if (!frame) {
        if (ost.Resampler)
            ConvertAudio(ost, nullptr, 0);
        EncodeAudioFifo(ost, true);
        return;
    }
    if (frame->nb_samples <= 0)
        return;
    if (TreatsInputFrames(ost, ist))
        TreatAudioChunk(ist, frame);
    OpenAudioConverter(ost, frame);
    const int64_t skip = SyncAudio(ost, ist, frame);
    if (skip >= frame->nb_samples)
        return;
    const uint8_t* planes[AV_NUM_DATA_POINTERS]{};
    const uint8_t* const* data = const_cast<const uint8_t* const*>(frame->extended_data);
    if (skip > 0) {
        if (frame->ch_layout.nb_channels > AV_NUM_DATA_POINTERS)
            CannotConvert(frame->format, ost.Encoder->sample_fmt);
        OffsetPlanes(data, static_cast<AVSampleFormat>(frame->format), frame->ch_layout.nb_channels,
                     skip, planes);
        data = planes;
    }
    ConvertAudio(ost, data, frame->nb_samples - static_cast<int>(skip));
    EncodeAudioFifo(ost, false);
}

} // namespace ffe
