// Audio: SDL pulls the sound through the callback, which decodes from the
// audio queue without blocking, converts to interleaved signed 16-bit and
// mixes at the player's volume. The clock derived from it is the master.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/FFPlayback.h"
#include "support/FFLog.h"

namespace ffe::player {
namespace {

// SDL's subsystem init and device calls are not safe from several threads
// at once; two players open and close their devices from their read threads.
std::mutex& SdlMutex() {
    static std::mutex m;
    return m;
}

std::string SdlError() {
    const char* e = sdl.SDL_GetError();
    return e ? e : "";
}

} // namespace

void Playback::openAudioOutput() {
    // Taken first, so that running out of memory leaves no device open.
    audioFrame.reset(lavu.av_frame_alloc());
    if (!audioFrame)
        throw FFmpegException("av_frame_alloc() failed.");
    audioBuf.assign(AudioBufferSamples * 4, 0);
    sampleArray.assign(SampleArraySize, 0);
    std::lock_guard lock(SdlMutex());
    // SDL would otherwise take over SIGINT and SIGTERM from the host.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only a driver the host chose is set; an empty hint would override the
    // user's SDL_AUDIODRIVER.
    if (!player.AudioDriver.empty())
        sdl.SDL_SetHint(SDL_HINT_AUDIODRIVER, player.AudioDriver.c_str());
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        throw FFmpegException("SDL_OpenAudio() failed: " + SdlError());
    SDL_AudioSpec desired{};
    desired.freq = audioCtx->sample_rate;
    desired.format = AUDIO_S16SYS;
    desired.channels = static_cast<Uint8>(std::clamp(audioCtx->ch_layout.nb_channels, 1, 2));
    desired.silence = 0;
    desired.samples = AudioBufferSamples;
    desired.callback = &Playback::sdlAudioCallback;
    desired.userdata = this;
    // No allowed changes: SDL converts to whatever the device wants, so the
    // samples we write always play at their own rate and layout.
    audioDevice = sdl.SDL_OpenAudioDevice(nullptr, 0, &desired, &audioSpec, 0);
    if (audioDevice == 0) {
        const std::string why = SdlError();
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw FFmpegException("SDL_OpenAudio() failed: " + why);
    }
    sdlAudioInit = true;
    const char* driver = sdl.SDL_GetCurrentAudioDriver();
    GetLogger().LogFmt(&player, llDebug, "using audio driver: %s", driver ? driver : "");
}

void Playback::closeAudioOutput() {
    std::lock_guard lock(SdlMutex());
    if (audioDevice != 0)
        sdl.SDL_CloseAudioDevice(audioDevice); // waits for a running callback
    audioDevice = 0;
    if (sdlAudioInit)
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioInit = false;
    swr.reset();
    lavu.av_channel_layout_uninit(&swrInLayout);
}

void Playback::sdlAudioCallback(void* userdata, Uint8* stream, int len) {
    auto* pb = static_cast<Playback*>(userdata);
    try {
        pb->audioCallback(stream, len);
    } catch (...) {
        // Nothing may unwind into SDL's thread; a failing hook means silence.
        std::memset(stream, pb->audioSpec.silence, len);
    }
}

void Playback::audioCallback(uint8_t* stream, int len) {
    // SDL hands over the previous buffer's contents: start from silence.
    std::memset(stream, audioSpec.silence, len);
    const int64_t callbackTime = lavu.av_gettime_relative();
    while (len > 0) {
        if (audioBufIndex >= audioBufSize) {
            double pts = 0;
            const int size = decodeAudio(pts);
            if (audioq.aborted())
                break;
            if (size == 0) {
                if (!paused && eofDrained)
                    audioRanDry = true;
                audioBufSize = std::min<int>(1024, static_cast<int>(audioBuf.size()));
                std::memset(audioBuf.data(), 0, audioBufSize);
            } else {
                if (player.AudioHook && player.OnAudioHook)
                    player.OnAudioHook(&player, std::llround(pts * 1000000.0) - startTime,
                                       audioBuf.data(), size, audioSpec.freq, audioSpec.channels);
                if (audioDisplay)
                    copyToSampleArray(audioBuf.data(), size);
                audioBufSize = size;
                audioPlayed = true;
                audioRanDry = false;
            }
            audioBufIndex = 0;
        }
        const int n = std::min(audioBufSize - audioBufIndex, len);
        const int volume = std::clamp(player.AudioVolume.load(), 0, SDL_MIX_MAXVOLUME);
        if (!player.Mute && volume > 0)
            sdl.SDL_MixAudioFormat(stream, audioBuf.data() + audioBufIndex, AUDIO_S16SYS, n,
                                   volume);
        audioBufIndex += n;
        stream += n;
        len -= n;
    }
    std::lock_guard lock(audioMutex);
    audioClock = audioDecodeClock;
    audioBytesLeft = audioBufSize - audioBufIndex;
    audioCallbackTime = callbackTime;
}

int Playback::decodeAudio(double& pts) {
    for (;;) {
        if (!audioNeedsPacket) {
            if (lavc.avcodec_receive_frame(audioCtx.get(), audioFrame.get()) >= 0) {
                int size = 0;
                try {
                    size = convertAudio(audioFrame.get());
                } catch (const FFmpegException& e) {
                    // The frame is dropped; the next one may convert.
                    player.ReportError(e.what(), false);
                }
                lavu.av_frame_unref(audioFrame.get());
                if (size <= 0)
                    continue;
                pts = audioDecodeClock;
                audioDecodeClock +=
                    static_cast<double>(size) / (audioSpec.freq * audioSpec.channels * 2);
                return size;
            }
            audioNeedsPacket = true;
        }
        // While paused nothing is decoded: silence plays and the clock stands.
        if (paused || audioq.aborted())
            return 0;
        QueuedPacket item;
        if (audioq.get(item, false) <= 0)
            return 0;
        if (item.isFlush) {
            lavc.avcodec_flush_buffers(audioCtx.get());
            continue;
        }
        if (item.packet->pts != AV_NOPTS_VALUE)
            audioDecodeClock = item.packet->pts * av_q2d(audioSt->time_base);
        const int sent = lavc.avcodec_send_packet(audioCtx.get(), item.packet.get());
        // The decoder keeps a reference of its own to what it still needs.
        audioq.recycle(std::move(item.packet));
        if (sent < 0) {
            GetLogger().Log(&player, llInfo, "avcodec_decode_audio2() failed");
            continue;
        }
        audioNeedsPacket = false;
    }
}

int Playback::convertAudio(AVFrame* frame) {
    const bool changed = !swr || swrInFormat != frame->format || swrInRate != frame->sample_rate ||
                         lavu.av_channel_layout_compare(&swrInLayout, &frame->ch_layout) != 0;
    if (changed) {
        AVChannelLayout outLayout{};
        lavu.av_channel_layout_default(&outLayout, audioSpec.channels);
        SwrContext* s = nullptr;
        const int ret = lswr.swr_alloc_set_opts2(
            &s, &outLayout, AV_SAMPLE_FMT_S16, audioSpec.freq, &frame->ch_layout,
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr.reset(s);
        if (ret < 0 || lswr.swr_init(s) < 0) {
            swr.reset();
            const char* from =
                lavu.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
            const char* to = lavu.av_get_sample_fmt_name(AV_SAMPLE_FMT_S16);
            throw FFmpegException(std::string("Cannot convert ") + (from ? from : "none") +
                                  " sample format to " + to + " sample format");
        }
        swrInFormat = frame->format;
        swrInRate = frame->sample_rate;
        lavu.av_channel_layout_uninit(&swrInLayout);
        lavu.av_channel_layout_copy(&swrInLayout, &frame->ch_layout);
    }
    // Sized from the converter's own count, whatever the source sample size.
    const int outSamples = lswr.swr_get_out_samples(swr.get(), frame->nb_samples);
    const size_t bytes = static_cast<size_t>(std::max(outSamples, 0)) * audioSpec.channels * 2;
    if (audioBuf.size() < bytes)
        audioBuf.resize(bytes);
    uint8_t* out = audioBuf.data();
    const int got =
        lswr.swr_convert(swr.get(), &out, outSamples,
                         const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0)
        throw FFmpegException("av_audio_convert() failed");
    return got * audioSpec.channels * 2;
}

void Playback::copyToSampleArray(const uint8_t* data, int size) {
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    int count = size / 2;
    std::lock_guard lock(sampleMutex);
    while (count > 0) {
        const int run = std::min(count, SampleArraySize - sampleArrayIndex);
        std::memcpy(sampleArray.data() + sampleArrayIndex, samples, run * sizeof(int16_t));
        samples += run;
        count -= run;
        sampleArrayIndex = (sampleArrayIndex + run) % SampleArraySize;
    }
}

double Playback::audioClockNow() const {
    std::lock_guard lock(audioMutex);
    const int bytesPerSecond = audioSpec.freq * 2 * audioSpec.channels;
    if (audioStream < 0 || bytesPerSecond == 0)
        return audioClock;
    return audioClock - static_cast<double>(audioBytesLeft) / bytesPerSecond;
}

double Playback::videoClockNow() const {
    std::lock_guard lock(pictureMutex);
    if (paused)
        return videoCurrentPts;
    if (videoCurrentPtsDrift != 0)
        return NowSeconds() + videoCurrentPtsDrift;
    return startTime / 1000000.0;
}

double Playback::masterClockNow() const {
    return audioIsMaster() ? audioClockNow() : videoClockNow();
}

} // namespace ffe::player
