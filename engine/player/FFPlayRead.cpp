// The read thread: opens the file and its decoders, then feeds the packet
// queues, carrying out pause and seek requests on the way.
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "player/FFPlayback.h"
#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"

namespace ffe::player {
namespace {

constexpr int MaxQueueBytes = 15 * 1024 * 1024;
constexpr int MaxAudioQueueBytes = 0x50000;
constexpr int MinQueuedPackets = 5;
// The read thread's sleep on full queues or at the end of the file when
// nothing wakes it: a queue drained, a seek, a pause or the stop all do.
constexpr std::chrono::milliseconds IdleWait{1000};
// With full queues the reader waits for this much to be taken from one of
// them, so that it reads in runs rather than a packet per packet taken.
constexpr int RefillBytes = 64 * 1024;

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int InterruptCallback(void* opaque) {
    return static_cast<Playback*>(opaque)->abortRequest.load() ? 1 : 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

double NowSeconds() {
    return lavu.av_gettime_relative() / 1000000.0;
}

void Playback::openInput() {
    AVFormatContext* raw = lavf.avformat_alloc_context();
    if (!raw)
        throw OpenFailure("av_mallocz() failed.", true);
    // Per context, so stopping this playback interrupts nobody else's I/O.
    raw->interrupt_callback = {InterruptCallback, this};
    AVDictionary* options = nullptr;
    if (player.FrameWidth > 0 && player.FrameHeight > 0)
        lavu.av_dict_set(
            &options, "video_size",
            (std::to_string(player.FrameWidth) + "x" + std::to_string(player.FrameHeight)).c_str(),
            0);
    lavu.av_dict_set(&options, "framerate", "25", 0);
    const int ret =
        lavf.avformat_open_input(&raw, ToLibraryName(fileName).c_str(), nullptr, &options);
    const DictionaryPtr unused(options);
    if (ret < 0) // the library freed the context
        throw OpenFailure(ErrorText(fileName, ret), false);
    ic.reset(raw);
    int found;
    {
        CodecLocker lock;
        found = lavf.avformat_find_stream_info(raw, nullptr);
    }
    if (found < 0)
        throw OpenFailure(fileName + ": could not find codec parameters", false);
    if (raw->pb)
        raw->pb->eof_reached = 0;

    const std::string name = raw->iformat ? raw->iformat->name : "";
    const bool onlyVideo =
        raw->nb_streams == 1 && raw->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // A single picture file is demuxed as "<codec>_pipe" and has no duration.
    isStillImage = (name == "image2" || EndsWith(name, "_pipe")) && onlyVideo;
    isCapture = name == "vfwcap" || name == "vfwcapture" || name == "video4linux2,v4l2";
    if (raw->start_time != AV_NOPTS_VALUE)
        startTime = raw->start_time;
    duration = raw->duration != AV_NOPTS_VALUE ? raw->duration : -1;

    for (unsigned i = 0; i < raw->nb_streams; ++i)
        raw->streams[i]->discard = AVDISCARD_ALL;
    // Without a display there is nothing to decode pictures for.
    const bool wantVideo = !player.DisableVideo && sink != nullptr;
    const int video =
        wantVideo ? lavf.av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const int audio = player.DisableAudio ? -1
                                          : lavf.av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1,
                                                                     video, nullptr, 0);
    const int subtitle = wantVideo
                             ? lavf.av_find_best_stream(raw, AVMEDIA_TYPE_SUBTITLE, -1,
                                                        video >= 0 ? video : audio, nullptr, 0)
                             : -1;
    if (audio >= 0)
        openStreamLogged(audio);
    if (video >= 0)
        openStreamLogged(video);
    audioDisplay = videoStream < 0 && sink != nullptr && !player.DisableDisplay;
    if (subtitle >= 0)
        openStreamLogged(subtitle);

    if (videoStream < 0 && audioStream < 0)
        throw OpenFailure(fileName + ": could not open codecs, no stream to play.", false);
}

// A stream that fails to open is logged and left out; the others still play.
void Playback::openStreamLogged(int index) {
    try {
        openStream(index);
    } catch (const FFmpegException& e) {
        player.ReportError(e.what(), false);
    }
}

void Playback::openStream(int index) {
    if (index < 0 || index >= static_cast<int>(ic->nb_streams))
        return;
    AVStream* st = ic->streams[index];
    const AVCodec* codec = lavc.avcodec_find_decoder(st->codecpar->codec_id);
    CodecContextPtr ctx(lavc.avcodec_alloc_context3(codec));
    if (!ctx || lavc.avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
        return;
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    bool opened;
    {
        CodecLocker lock;
        opened = codec && lavc.avcodec_open2(ctx.get(), codec, nullptr) >= 0;
    }
    if (!opened)
        throw FFmpegException("avcodec_open() failed.");
    st->discard = AVDISCARD_DEFAULT;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        audioCtx = std::move(ctx);
        try {
            openAudioOutput();
        } catch (const FFmpegException&) {
            audioCtx.reset();
            st->discard = AVDISCARD_ALL;
            throw;
        }
        audioStream = index;
        audioSt = st;
        audioq.putFlush();
        sdl.SDL_PauseAudioDevice(audioDevice, 0);
        break;
    case AVMEDIA_TYPE_VIDEO:
        videoCtx = std::move(ctx);
        videoStream = index;
        videoSt = st;
        videoWidth = st->codecpar->width > 0 ? st->codecpar->width : -1;
        videoHeight = st->codecpar->width > 0 ? st->codecpar->height : -1;
        videoq.putFlush();
        videoThread.start([this] { videoThreadRun(); });
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        subtitleCtx = std::move(ctx);
        subtitleStream = index;
        subtitleSt = st;
        subtitleq.putFlush();
        subtitleThread.start([this] { subtitleThreadRun(); });
        break;
    default:
        st->discard = AVDISCARD_ALL;
        break;
    }
}

void Playback::closeStream(int index) {
    if (index < 0 || !ic || index >= static_cast<int>(ic->nb_streams))
        return;
    if (index == videoStream) {
        videoq.abort();
        { std::lock_guard lock(pictureMutex); }
        pictureCond.notify_all();
        videoThread.join();
        videoq.flush();
        videoCtx.reset();
        videoStream = -1;
        videoSt = nullptr;
    } else if (index == audioStream) {
        audioq.abort();
        closeAudioOutput();
        audioq.flush();
        audioCtx.reset();
        audioStream = -1;
        audioSt = nullptr;
    } else if (index == subtitleStream) {
        subtitleq.abort();
        {
            std::lock_guard lock(subpictureMutex);
            subtitleStreamChanged = true;
        }
        subpictureCond.notify_all();
        subtitleThread.join();
        subtitleq.flush();
        subtitleCtx.reset();
        subtitleStream = -1;
        subtitleSt = nullptr;
    }
    ic->streams[index]->discard = AVDISCARD_ALL;
}

void Playback::closeStreams() {
    closeStream(audioStream);
    closeStream(videoStream);
    closeStream(subtitleStream);
}

void Playback::attachInspector(AVFormatContext* context) {
    try {
        player.Inspector().AttachContext(context);
    } catch (const std::exception& e) {
        GetLogger().Log(&player, llError, e.what());
    }
}

void Playback::readThreadRun() {
    bool ok = false;
    try {
        openInput();
        ok = true;
        // Here, before anyone else can see the playback: the inspector takes
        // its description of the file now and never reads the context again.
        attachInspector(ic.get());
        openState = 1;
        readLoop();
    } catch (const OpenFailure& failure) {
        if (failure.logged)
            player.ReportError(failure.what(), true);
        else
            player.keepError(failure.what());
    } catch (const std::exception& e) {
        // Out of memory or the like: end as a failed open or a finished file.
        player.ReportError(fileName + ": " + e.what(), !ok);
    }
    if (ok) {
        while (!abortRequest)
            SleepMs(100);
    } else {
        openState = -1;
    }
    closeStreams();
    if (ok)
        attachInspector(nullptr);
    ic.reset();
    if (!ok)
        events.push({PlayerEventType::PlayerQuit});
    // SDL keeps per-thread state (its error text) for threads it did not
    // create; this one opened and closed the audio device.
    sdl.SDL_TLSCleanup();
    FlushThreadLog();
    if (openState == -1)
        openState = -2;
}

bool Playback::queuesFull() const {
    const int total = audioq.size() + videoq.size() + subtitleq.size();
    if (total > MaxQueueBytes)
        return true;
    const bool audioShort = audioStream >= 0 && audioq.size() <= MaxAudioQueueBytes;
    const bool videoShort = videoStream >= 0 && videoq.count() <= MinQueuedPackets;
    const bool subtitleShort = subtitleStream >= 0 && subtitleq.count() <= MinQueuedPackets;
    return !(audioShort || videoShort || subtitleShort);
}

void Playback::handleSeek(bool& eof) {
    const int64_t target = seekTarget;
    const int64_t minTs = seekRel > 0 ? target - seekRel + 2 : INT64_MIN;
    const int64_t maxTs = seekRel < 0 ? target - seekRel - 2 : INT64_MAX;
    int ret = lavf.avformat_seek_file(ic.get(), -1, minTs, target, maxTs, seekFlags);
    if (ret < 0)
        ret = lavf.av_seek_frame(ic.get(), -1, target, seekFlags);
    if (ret < 0)
        ret = lavf.av_seek_frame(ic.get(), -1, target, seekFlags ^ AVSEEK_FLAG_BACKWARD);
    if (ret < 0) {
        player.ReportError(fileName + ": error while seeking", false);
        if (videoStream >= 0)
            videoFrameEvent.set();
    } else {
        if (audioStream >= 0) {
            audioq.flush();
            audioq.putFlush();
        }
        if (subtitleStream >= 0) {
            subtitleq.flush();
            subtitleq.putFlush();
        }
        if (videoStream >= 0) {
            // Set before the flush marker goes in, so the video thread sees
            // them when it takes the marker.
            skipUntilFlush = true;
            flushSeen = false;
            seekSkipUntil = seekFlags & AVSEEK_FLAG_BYTE ? NoSkip : target / 1000000.0;
            // A paused video thread decodes again only from here on, so it
            // never shows a picture of the old position after the seek.
            pausedAtSeek = paused != 0;
            videoq.flush();
            videoq.putFlush();
            videoFrameEvent.reset();
        }
        endReported = false;
        audioRanDry = false;
    }
    readErrorReported = false;
    eofDrained = false;
    skipUntilFlush = videoStream >= 0;
    seekRequest = false;
    seekDoneEvent.set();
    if (videoStream < 0)
        seeking = false;
    eof = false;
}

void Playback::readLoop() {
    PacketPtr packet(lavc.av_packet_alloc());
    int lastPaused = 0;
    // What readWake announces, looked at again after resetting it: a set
    // just before the reset must not be slept through.
    const auto wakeAsked = [&] {
        return seekRequest || abortRequest || paused.load() != lastPaused;
    };
    bool eof = false;
    bool endQueued = false; // the decoder needs one end marker per end of file
    audioq.signalWhenEmpty(&readWake);
    videoq.signalWhenEmpty(&readWake);
    subtitleq.signalWhenEmpty(&readWake);
    while (!abortRequest) {
        const int nowPaused = paused.load();
        if (nowPaused != lastPaused) {
            lastPaused = nowPaused;
            if (nowPaused)
                readPauseResult = lavf.av_read_pause(ic.get());
            else
                lavf.av_read_play(ic.get());
        }
        if (seekRequest) {
            handleSeek(eof);
            endQueued = false;
            continue;
        }
        if (queuesFull()) {
            // Asleep until a decoder has taken a good part of a queue (or
            // the last packets but a few), a seek, a pause or the stop: a
            // file longer than the queues spends most of its playback here.
            readWake.reset();
            for (PacketQueue* q : {&audioq, &videoq, &subtitleq})
                q->signalWhenDrained(&readWake, q->size() - RefillBytes, MinQueuedPackets);
            if (queuesFull() && !wakeAsked())
                readWake.wait(IdleWait);
            continue;
        }
        if (eof || (ic->pb && lavf.avio_feof(ic->pb))) {
            // One end marker: the decoder needs it once, and a paused video
            // thread must not make the queue grow.
            if (videoStream >= 0 && !endQueued && videoq.count() == 0) {
                videoq.putEnd(videoStream);
                endQueued = true;
                videoFrameEvent.set();
            }
            // Reset before looking, so a queue that runs empty meanwhile is not missed.
            readWake.reset();
            if (audioq.size() + videoq.size() + subtitleq.size() == 0)
                eofDrained = true;
            if (!wakeAsked())
                readWake.wait(IdleWait);
            continue;
        }
        readInProgress = true;
        const int ret = lavf.av_read_frame(ic.get(), packet.get());
        readInProgress = false;
        if (abortRequest)
            break;
        if (ret < 0) {
            if (ret == AVERROR(EAGAIN)) {
                SleepMs(10);
                continue;
            }
            if (videoStream >= 0)
                videoFrameEvent.set();
            if (!isStillImage && !readErrorReported) {
                readErrorReported = true;
                if (ret == AVERROR_EOF)
                    GetLogger().LogFmt(&player, llInfo, "reach end of file: %s", fileName.c_str());
                else
                    player.ReportError("error #" + std::to_string(ret) +
                                           " while reading file: " + fileName,
                                       false);
            }
            // A broken input ends like a finished one: the queues drain and
            // the end is reported, instead of waiting forever.
            if (ret == AVERROR_EOF || (ic->pb && ic->pb->error))
                eof = true;
            SleepMs(100);
            continue;
        }
        if (packet->stream_index == audioStream)
            audioq.put(packet.get());
        else if (packet->stream_index == videoStream)
            videoq.put(packet.get());
        else if (packet->stream_index == subtitleStream)
            subtitleq.put(packet.get());
        else
            lavc.av_packet_unref(packet.get());
    }
}

} // namespace ffe::player
