// Video: the decoding thread fills a two-picture queue, each picture with the
// wall-clock time it is due; the play thread shows them at that time,
// dropping the late ones.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "player/FFPlayback.h"
#include "support/FFLog.h"

namespace ffe::player {
namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

constexpr int RefreshIntervalMs = 5;
constexpr int AudioDisplayIntervalMs = 20;
// Bounds on the play thread's waits for the next picture when nothing wakes it.
constexpr std::chrono::milliseconds IdleRefreshInterval{10};
constexpr std::chrono::milliseconds MaxRefreshWait{100};

} // namespace

// An exception must not leave the thread function, so it ends here as a reported error. However
// decoding ends, videoThreadEnded is raised before the event, so that a thread woken by it already
// sees that the decoder is gone.
void Playback::videoThreadRun() {
    try {
        decodeVideo();
    } catch (const std::exception& e) {
        player.ReportError(fileName + ": " + e.what(), false);
    }
    videoScaler.reset();
    videoThreadEnded = true;
    videoFrameEvent.set(); // a waiting Seek must not wait for a picture that never comes
    FlushThreadLog();
}

void Playback::decodeVideo() {
    FramePtr frame(lavu.av_frame_alloc());
    while (frame) {
        // No packet is taken while paused, except when a seek during the pause or a frame step
        // still needs a picture.
        while (paused && !videoq.aborted() && !pausedAtSeek && stepCount == 0)
            SleepMs(10);
        QueuedPacket item;
        if (videoq.get(item, true) < 0)
            break;
        if (item.isFlush) {
            flushVideo();
            continue;
        }
        // A null packet puts the decoder into draining mode, so the loop below also gets the
        // pictures it was still holding back.
        const bool end = item.isEnd();
        // A damaged packet is skipped; the stream goes on with the next one.
        lavc.avcodec_send_packet(videoCtx.get(), end ? nullptr : item.packet.get());
        bool aborted = false;
        while (!aborted && lavc.avcodec_receive_frame(videoCtx.get(), frame.get()) >= 0) {
            aborted = !handleDecodedFrame(frame.get());
            lavu.av_frame_unref(frame.get());
        }
        if (aborted)
            break;
        if (end && !endReported)
            player.updatePosition(*this);
    }
}

// Runs on the video thread when a flush packet arrives. The wait releases pictureMutex, which lets
// the play thread take the old pictures out; an aborted queue ends the wait as well.
void Playback::flushVideo() {
    lavc.avcodec_flush_buffers(videoCtx.get());
    std::unique_lock lock(pictureMutex);
    for (auto& p : pictures)
        p.targetClock = 0; // due at once, so the refresh drops them quickly
    events.push({PlayerEventType::Refresh});
    pictureCond.wait(lock, [&] { return pictureCount == 0 || videoq.aborted(); });
    videoCurrentPos = -1;
    // As a double this is a huge negative time, so ScheduleFrame sees a gap above NoSyncThreshold
    // and falls back to lastDelay. That is 0, and the first picture after the flush is due at
    // frameTimer, which is now.
    timing.lastPts = static_cast<double>(AV_NOPTS_VALUE);
    timing.lastDelay = 0;
    timing.frameTimer = NowSeconds();
    skipFrames = 1;
    skipFramesIndex = 0;
    // From here on handleDecodedFrame may apply the seek target; pictures decoded before the flush
    // belong to the old position.
    flushSeen = true;
}

bool Playback::handleDecodedFrame(AVFrame* frame) {
    const int64_t ts = frame->best_effort_timestamp;
    const double pts = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(videoSt->time_base);
    // With a target of 10 s, pictures before 9.999 s are decoded but go no further; the first one
    // at or past that clears the limit. Returning true keeps the decoder going.
    if (flushSeen && seekSkipUntil != NoSkip && ts != AV_NOPTS_VALUE) {
        if (pts < seekSkipUntil - 0.001)
            return true;
        seekSkipUntil = NoSkip;
    }
    {
        std::lock_guard lock(pictureMutex);
        // skipFrames is the number of decoded pictures per picture kept. At 1 each one passes; at
        // 1.5 the index runs 1 (skipped), 2 (kept, leaving 0.5), 1.5 (kept, leaving 0), so two of
        // three pass. Subtracting at least 1 stops a ratio below 1 from building up credit.
        skipFramesIndex += 1;
        if (skipFramesIndex < skipFrames)
            return true;
        skipFramesIndex -= std::max(1.0f, skipFrames);
    }
    // The first picture past the flush ends the drop-everything mode of a seek, and clearing
    // pausedAtSeek lets decodeVideo stop again if the player is paused.
    if (skipUntilFlush && flushSeen) {
        skipUntilFlush = false;
        pausedAtSeek = false;
    }
    if (!queuePicture(frame, pts, frame->pkt_pos))
        return false;
    videoFrameEvent.set();
    endReported = false;
    // A seek requested in the meantime keeps the flag up, since this picture belongs to the
    // previous one.
    if (seeking && !seekRequest)
        seeking = false;
    // A step spans two queued pictures: the first raises the count from 1 to 2, the second sets it
    // back to 0 and asks for the pause report.
    if (stepCount != 0) {
        if (stepCount > 1) {
            stepCount = 0;
            pauseReportPending = true;
        } else {
            ++stepCount;
        }
    }
    return true;
}

bool Playback::queuePicture(AVFrame* frame, double pts, int64_t pos) {
    const double delay =
        FrameDelay(lavf.av_guess_frame_rate(ic.get(), videoSt, frame), frame->repeat_pict);
    {
        std::unique_lock lock(pictureMutex);
        // A pts of 0 also stands for a missing timestamp, in which case the predicted clock is
        // used. At 25 frames per second a picture at 2.00 s moves videoClock to 2.04, the time an
        // untimed successor gets.
        if (pts != 0)
            videoClock = pts;
        else
            pts = videoClock;
        videoClock += delay;
        // A full queue means decoding is ahead, so the skip ratio eases back by 5%, no lower than
        // 0.95. This counters the growth that refreshPicture applies for late pictures.
        if (pictureCount >= PictureQueueSize && !refresh)
            skipFrames = std::max(0.95f, skipFrames * 0.95f);
    }
    // Made and handed to the display before waiting for room in the queue,
    // while the decoder's rows are fresh in the cache.
    auto picture = makePicture(frame, pts);
    if (picture)
        prepareForDisplay(picture);
    {
        std::unique_lock lock(pictureMutex);
        pictureCond.wait(lock, [&] { return pictureCount < PictureQueueSize || videoq.aborted(); });
        if (videoq.aborted())
            return false;
    }
    // A picture that could not be made is passed over; false is kept for an aborted queue.
    if (!picture)
        return true;
    // The room found above remains although the lock was released, because the video thread is the
    // one that adds pictures and the play thread only removes them.
    const double diff = videoClockNow() - masterClockNow();
    std::lock_guard lock(pictureMutex);
    QueuedPicture& slot = pictures[pictureWrite];
    slot.picture = std::move(picture);
    slot.pts = pts;
    slot.pos = pos;
    slot.targetClock = ScheduleFrame(timing, pts, audioIsMaster(), diff);
    pictureWrite = (pictureWrite + 1) % PictureQueueSize;
    // A picture behind the first changes nothing the play thread waits for.
    if (++pictureCount == 1)
        events.push({PlayerEventType::Refresh});
    return true;
}

std::shared_ptr<const VideoPicture> Playback::makePicture(AVFrame* frame, double pts) {
    // In 4:2:0 a chroma sample covers two pixels each way, so an odd last column or row is cut
    // off.
    const int w = frame->width & ~1;
    const int h = frame->height & ~1;
    FramePtr out(lavu.av_frame_alloc());
    if (w <= 0 || h <= 0 || !out)
        return nullptr;
    const bool hook = player.VideoHook && player.OnVideoHook;
    if (frame->format == AV_PIX_FMT_YUV420P) {
        // The decoder's own buffer, cropped to even size: no copy.
        if (lavu.av_frame_ref(out.get(), frame) < 0)
            return nullptr;
        out->width = w;
        out->height = h;
    } else {
        out->format = AV_PIX_FMT_YUV420P;
        out->width = w;
        out->height = h;
        if (lavu.av_frame_get_buffer(out.get(), 0) < 0)
            return nullptr;
        // sws_getCachedContext reuses or frees the context it is given, so ownership is released
        // to it first and the result, possibly null, is taken back.
        videoScaler.reset(lsws.sws_getCachedContext(
            videoScaler.release(), w, h, static_cast<AVPixelFormat>(frame->format), w, h,
            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!videoScaler)
            return nullptr;
        lsws.sws_scale(videoScaler.get(), frame->data, frame->linesize, 0, h, out->data,
                       out->linesize);
    }
    const bool subtitles = subtitleStream >= 0;
    // The hook and the subtitles draw into the picture, while its buffer may be shared with the
    // decoder, which can still predict later pictures from it. The call copies the data only when
    // it is shared.
    if ((hook || subtitles) && lavu.av_frame_make_writable(out.get()) < 0)
        return nullptr;
    if (hook)
        runVideoHook(out.get(), pts);
    if (subtitles)
        blendSubtitles(out.get(), pts);
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num == 0)
        sar = lavf.av_guess_sample_aspect_ratio(ic.get(), videoSt, frame);
    // Microseconds from the start of the file: 12.5 s with a startTime of 10000000 gives 2500000.
    const int64_t ptsUs = std::llround(pts * 1000000.0) - startTime;
    return std::make_shared<const VideoPicture>(std::move(out), ptsUs, sar);
}

void Playback::prepareForDisplay(const std::shared_ptr<const VideoPicture>& pic) {
    if (!sink)
        return;
    DisplayRect rect;
    {
        // The play thread may change the display size meanwhile, so it is read under the lock; the
        // sink is called after the lock is released.
        std::lock_guard lock(pictureMutex);
        if (!displayOpen)
            return;
        rect = FitPicture(player.AspectRatio(), width, height, pic->width(), pic->height(),
                          pic->sampleAspect());
    }
    sink->preparePicture(pic, rect);
}

std::chrono::steady_clock::time_point Playback::refreshDue() const {
    using Seconds = std::chrono::duration<double>;
    const auto now = std::chrono::steady_clock::now();
    if (videoStream < 0 || audioDisplay) {
        // Sound alone: the waveform and the position move with the clock.
        return now + std::chrono::milliseconds(audioStream >= 0 && audioDisplay
                                                   ? AudioDisplayIntervalMs
                                                   : RefreshIntervalMs);
    }
    std::lock_guard lock(pictureMutex);
    // Nothing queued: the position and the end still want looking at.
    if (pictureCount == 0)
        return now + IdleRefreshInterval;
    // A picture already due gives a negative wait, clamped to 0. One due in 2 s gives 100 ms,
    // after which the due time is worked out again.
    const double wait = pictures[pictureRead].targetClock - NowSeconds();
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::clamp<Seconds>(Seconds(wait), Seconds(0), MaxRefreshWait));
}

void Playback::wakeThreads() {
    readWake.set();
}

// Drops late pictures until it meets one to show, one not yet due or an empty queue. With advance
// false the shown picture stays in the queue, which suits a redraw while paused.
void Playback::refreshPicture(bool advance) {
    if (videoStream < 0) {
        if (audioStream >= 0) {
            videoDisplay();
            player.updatePosition(*this);
        }
        return;
    }
    const bool dropAll = skipUntilFlush;
    bool dropped = false;
    std::unique_lock lock(pictureMutex);
    for (;;) {
        if (pictureCount == 0) {
            if (!advance) {
                // videoDisplay locks pictureMutex itself, and the mutex is not recursive.
                lock.unlock();
                videoDisplay();
                lock.lock();
            }
            break;
        }
        const double now = NowSeconds();
        const QueuedPicture& vp = pictures[pictureRead];
        if (now < vp.targetClock)
            return;
        videoCurrentPts = vp.pts;
        // Adding a later wall-clock time to the drift gives the running video time: pts 5 shown at
        // 100 stores -95, which at 100.5 yields 5.5.
        videoCurrentPtsDrift = vp.pts - now;
        videoCurrentPos = vp.pos;
        DropInput in;
        in.now = now;
        in.queued = pictureCount;
        // With no successor queued its due time is estimated from videoClock, the time expected
        // after the last decoded picture: due at 100 with pts 2.00 and videoClock 2.04 gives
        // 100.04.
        in.next = pictureCount > 1 ? pictures[(pictureRead + 1) % PictureQueueSize].targetClock
                                   : vp.targetClock + videoClock - vp.pts;
        in.dropAll = dropAll;
        in.isCapture = isCapture;
        const DropDecision d = DecideDrop(in);
        // Lateness makes the decoding side skip more, even when this picture is still shown.
        if (d.late)
            skipFrames *= 1.05f;
        if (d.drop) {
            pictures[pictureRead].picture.reset();
            pictureRead = (pictureRead + 1) % PictureQueueSize;
            --pictureCount;
            // Wakes queuePicture waiting for room, or flushVideo waiting for an empty queue.
            pictureCond.notify_all();
            dropped = true;
            continue;
        }
        // vp refers to a queue slot, so what is needed after the unlock is copied first. The
        // shared pointer also keeps the picture alive while it is drawn.
        auto picture = vp.picture;
        const double shownPts = vp.pts;
        lock.unlock();
        if (subtitleStream >= 0)
            ageSubtitles(shownPts);
        showPicture(picture);
        lock.lock();
        if (advance) {
            pictures[pictureRead].picture.reset();
            pictureRead = (pictureRead + 1) % PictureQueueSize;
            --pictureCount;
            pictureCond.notify_all();
        }
        break;
    }
    lock.unlock();
    if (!dropped)
        player.updatePosition(*this);
}

std::shared_ptr<const VideoPicture> Playback::pictureOnScreen() const {
    std::lock_guard lock(pictureMutex);
    // Before anything has been shown, the first queued picture stands in; null when there is none
    // either.
    if (lastShown)
        return lastShown;
    return pictureCount > 0 ? pictures[pictureRead].picture : nullptr;
}

bool Playback::ensureDisplay() {
    if (!sink)
        return false;
    // After a failed attempt displayFailed blocks further ones, so that each new picture does not
    // try and report again.
    if (!displayOpen && !displayFailed)
        videoOpen(false);
    return displayOpen;
}

void Playback::videoDisplay() {
    if (!ensureDisplay())
        return;
    if (audioStream >= 0 && audioDisplay) {
        drawAudioDisplay();
        return;
    }
    if (videoStream < 0)
        return;
    std::shared_ptr<const VideoPicture> picture;
    {
        std::lock_guard lock(pictureMutex);
        // A queued picture goes before the last shown one, the reverse of pictureOnScreen.
        picture = pictureCount > 0 ? pictures[pictureRead].picture : lastShown;
    }
    if (picture)
        showPicture(picture);
}

void Playback::showPicture(const std::shared_ptr<const VideoPicture>& pic) {
    if (!pic || !ensureDisplay())
        return;
    // The play thread reads its own display size without the lock, as it is also the one that
    // writes it.
    const DisplayRect rect = FitPicture(player.AspectRatio(), width, height, pic->width(),
                                        pic->height(), pic->sampleAspect());
    sink->showPicture(pic, rect);
    std::lock_guard lock(pictureMutex);
    lastShown = pic;
}

void Playback::videoOpen(bool force) {
    if (!sink)
        return;
    // A set screen size wins, then the video's own size made even, then 640x480.
    int w = 640, h = 480;
    if (player.ScreenWidth > 0) {
        w = player.ScreenWidth;
        h = player.ScreenHeight;
    } else if (videoWidth > 0 && videoHeight > 0) {
        w = videoWidth & ~1;
        h = videoHeight & ~1;
    }
    if (!force && displayOpen && width == w && height == h)
        return;
    const bool configured = sink->configure(w, h, force);
    {
        std::lock_guard lock(pictureMutex);
        displayOpen = configured;
        displayFailed = !configured;
        if (configured) {
            width = w;
            height = h;
        }
    }
    // Logged once; a resize or a reopen tries again.
    if (!configured)
        player.ReportError("SDL: could not set video mode.", false);
}

void Playback::resize(int w, int h) {
    if (!sink || w <= 0 || h <= 0)
        return;
    player.ScreenWidth = w;
    player.ScreenHeight = h;
    // Gives a display that failed to open another chance at the new size.
    displayFailed = false;
    videoOpen(false);
    // While paused the picture must be drawn again for the new area without being taken from the
    // queue.
    if (paused)
        refreshPicture(false);
}

} // namespace ffe::player
