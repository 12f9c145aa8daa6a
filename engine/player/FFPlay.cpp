// TFFPlayer: the component shell, the play thread's event loop and the
// control operations (stop, pause, seek) with their handshakes.
#include "player/FFPlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "player/FFPlayback.h"
#include "support/FFLog.h"

namespace ffe {

using namespace std::chrono_literals;
using player::Playback;
using player::PlayerEventType;
using player::TEventItem;

namespace {

// Longest time pauseToggle waits for each of its two conditions, a finished seek and a shown
// picture.
constexpr auto PauseHandshake = 250ms;
constexpr auto StopSlice = 100ms;
// Counted in slices of 100 ms from a start of 1: a stop is forced after about 1 s while a read is
// in progress, and after about 2 s otherwise.
constexpr int StopRetriesWhileReading = 10;
constexpr int StopRetries = 20;
constexpr auto ForcedStopGrace = 2s;
constexpr auto EventDeliveryGrace = 1s;
constexpr auto SeekWaitLimit = 5s;
constexpr int64_t PositionStepUs = 10000;

// Whether the host sees the position move from `from` to `to` (see PositionSteps).
bool PositionMoved(int64_t from, int64_t to, int steps, int64_t duration) {
    // Without steps, a move must exceed 10 ms to count.
    if (steps <= 0)
        return std::llabs(to - from) > PositionStepUs;
    // Times before the start count as 0.
    from = std::max<int64_t>(from, 0);
    to = std::max<int64_t>(to, 0);
    constexpr int64_t Second = 1000000;
    // With 100 steps over 20 s a step lasts 0.2 s: from 1.0 s to 1.1 s both the second (1) and the
    // step (5) stay the same, so nothing is reported; at 1.2 s the step becomes 6.
    return from / Second != to / Second ||
           (duration > 0 && from * steps / duration != to * steps / duration);
}

MainThread::Clock::time_point After(std::chrono::milliseconds d) {
    return MainThread::Clock::now() + d;
}

// A bounded lock attempt, polled: the waiting side is the caller's thread,
// which must come back to its own work after the limit.
std::unique_lock<std::mutex> tryLockFor(std::mutex& m, std::chrono::milliseconds limit) {
    // The result may not own the mutex; the caller has to test it.
    std::unique_lock lock(m, std::try_to_lock);
    for (const auto until = After(limit); !lock && MainThread::Clock::now() < until;) {
        std::this_thread::sleep_for(2ms);
        lock.try_lock();
    }
    return lock;
}

} // namespace

namespace player {

Playback::Playback(TFFPlayer& owner, IDisplaySink* display) : player(owner), sink(display) {}

Playback::~Playback() {
    // The reading thread works on this object through a plain pointer, so it must have ended
    // before the members go.
    readThread.join();
    lavu.av_channel_layout_uninit(&swrInLayout);
}

} // namespace player

TFFPlayer::TFFPlayer()
    : inspector_(std::make_unique<TFFDecoder>()), lastReportedPosition_(AV_NOPTS_VALUE) {
    SetVersion("2.5");
}

TFFPlayer::~TFFPlayer() {
    // Set first, so that deliver drops events from now on and no handler is called with a player
    // being destroyed.
    destroying_ = true;
    Stop(true);
    stopEventThread(false);
    joinRetiredChannels(true);
    // A stale play thread still uses this player, so it is waited for here, however long it takes.
    for (auto& t : staleThreads_)
        t->join();
}

bool TFFPlayer::LibrariesLoaded() const {
    return TFFLoader::Instance().AllLoaded(PlayerLibraries);
}

bool TFFPlayer::LoadLibraries(const std::string& folder) {
    auto& loader = TFFLoader::Instance();
    if (!folder.empty())
        loader.SetLibraryFolder(folder);
    if (loader.LoadLibrarySet(PlayerLibraries))
        return true;
    keepError(loader.GetLastLoadError());
    return false;
}

void TFFPlayer::keepError(const std::string& text) {
    std::lock_guard lock(errorMutex_);
    lastError_ = text;
}

std::string TFFPlayer::LastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void TFFPlayer::ReportError(const std::string& text, bool keep) {
    GetLogger().Log(this, llError, text);
    if (keep)
        keepError(text);
}

// Returns a shared reference taken under the lock. The caller's Playback stays alive even if
// closeAll clears playback_ a moment later, but its closed flag may change at any time.
std::shared_ptr<Playback> TFFPlayer::current() const {
    std::lock_guard lock(playbackMutex_);
    return playback_;
}

bool TFFPlayer::Playing() const {
    return current() != nullptr;
}

bool TFFPlayer::Paused() const {
    auto pb = current();
    return pb && pb->paused;
}

int64_t TFFPlayer::CurrentPosition() const {
    std::lock_guard lock(positionMutex_);
    return currentPosition_;
}

// Microseconds from the start of the file, or -1 when nothing plays: a clock of 12.5 s with
// startTime 2000000 gives 10500000.
int64_t TFFPlayer::MasterClock() const {
    auto pb = current();
    if (!pb)
        return -1;
    return std::llround(pb->masterClockNow() * 1000000.0) - pb->startTime;
}

void TFFPlayer::perOpenReset() {
    std::lock_guard lock(positionMutex_);
    // AV_NOPTS_VALUE makes updatePosition report the first position whatever its value.
    lastReportedPosition_ = AV_NOPTS_VALUE;
    currentPosition_ = -1;
}

bool TFFPlayer::Open(const std::string& fileName, player::IDisplaySink* sink, bool paused) {
    try {
        if (!LibrariesLoaded())
            throw player::OpenFailure("libav or libsdl not loaded.", true);
        // The previous file is stopped completely before the new one starts, as both would share
        // playThread_ and the event channel.
        Stop(true);
        joinStaleThreads();
        joinRetiredChannels(false);
        if (DisableDisplay)
            DisableVideo = true;
        if (sink && !DisableDisplay) {
            const auto [w, h] = sink->clientSize();
            if (w < 0 || h < 0)
                throw player::OpenFailure("SDL_GetVideoInfo() failed", true);
        }
        if (!startPlayback(fileName, DisableDisplay ? nullptr : sink, paused))
            return false;
    } catch (const player::OpenFailure& failure) {
        ReportError(failure.what(), true);
        return false;
    }
    fileName_ = fileName;
    auto pb = current();
    // Called before the play thread exists, so OnFileOpen comes before this file's psPlay.
    fireFileOpen(*pb);

    stopEventThread(false);
    // The channel must be there before the play thread starts: that thread reports psPlay at once,
    // and pushEvent drops events without a channel.
    startEventThread();
    // The thread keeps its own reference to pb, so the Playback lives as long as the thread does,
    // even if it becomes stale.
    playThread_ = std::make_unique<EngineThread>([this, pb] { playThreadRun(pb); });
    return true;
}

bool TFFPlayer::startPlayback(const std::string& fileName, player::IDisplaySink* sink,
                              bool paused) {
    std::shared_ptr<Playback> pb;
    try {
        pb = std::make_shared<Playback>(*this, sink);
    } catch (const std::bad_alloc&) {
        throw player::OpenFailure("av_mallocz() failed.", true);
    }
    pb->fileName = fileName;
    if (paused) {
        // The first pictures are still decoded and shown; then psPause.
        pb->paused = 1;
        pb->stepCount = 1;
    }
    try {
        // A plain pointer is enough, because ~Playback joins this thread. A shared reference could
        // make the thread itself the last owner, which would then have to join itself.
        pb->readThread.start([raw = pb.get()] { raw->readThreadRun(); });
    } catch (const std::system_error&) {
        throw player::OpenFailure("SDL_CreateThread() failed.", true);
    }
    // openState is 0 while opening, positive on success and negative on failure. Pumping keeps
    // main-thread calls served meanwhile.
    MainThread::waitPumping([&] { return pb->openState != 0; }, 10ms);
    if (pb->openState > 0) {
        {
            // Published only after a successful open, so Playing() stays false until then.
            std::lock_guard lock(playbackMutex_);
            playback_ = pb;
        }
        return true;
    }
    // A failed open ends with -2. It is awaited with pumping, so that main-thread calls are still
    // served before the join.
    MainThread::waitPumping([&] { return pb->openState == -2; }, 10ms);
    pb->readThread.join();
    perOpenReset();
    return false;
}

void TFFPlayer::fireFileOpen(Playback& pb) {
    {
        std::lock_guard lock(snapshotMutex_);
        // The bitmap and scalers kept for snapshots belong to the previous file.
        snapshotState_.reset();
    }
    if (OnFileOpen) {
        const int64_t duration = pb.isStillImage ? 0 : pb.duration;
        int sw = ScreenWidth, sh = ScreenHeight;
        MainThread::invoke(
            [&] { OnFileOpen(this, duration, pb.videoWidth, pb.videoHeight, sw, sh); });
        // The locals are written back after the call, so what the handler puts into them becomes
        // the screen size.
        ScreenWidth = sw;
        ScreenHeight = sh;
    }
    // A zero in either one counts as unset, and both are then taken from the sink.
    if (pb.sink && (ScreenWidth == 0 || ScreenHeight == 0)) {
        const auto [w, h] = pb.sink->clientSize();
        ScreenWidth = w;
        ScreenHeight = h;
    }
}

// Asks the play thread to quit and, with wait, stays until it has ended. If it does not react, the
// playback is closed from here; if even that does not end it, the thread is set aside as stale so
// that the caller gets control back.
void TFFPlayer::Stop(bool wait) {
    auto pb = current();
    if (pb) {
        // Resumes a paused playback before asking it to quit.
        if (pb->paused)
            pauseToggle(*pb);
        pb->events.push({PlayerEventType::PlayerQuit});
    }
    if (!wait)
        return;
    if (!pb) {
        // Already closing (a Stop without wait, or a failed playback).
        if (playThread_)
            playThread_->join();
        playThread_.reset();
        stopEventThread(true);
        return;
    }
    bool forced = false;
    int retries = 1;
    int lockFailures = 0;
    while (!pb->playThreadDone.waitPumping(10ms, After(StopSlice))) {
        // The event loop holds playerLock_ while it handles an event, so getting the lock shows
        // that it is between events and that closeAll may run here.
        std::unique_lock lock = tryLockFor(playerLock_, StopSlice);
        if (!lock) {
            // The event loop is stuck inside one event (a display that does
            // not return): stop what can be stopped without it.
            if (++lockFailures > StopRetries) {
                pb->abortRequest = true;
                pb->wakeThreads();
                forced = true;
                break;
            }
            continue;
        }
        ++retries;
        if (pb->closed) {
            // The event loop closed it and is on its way out; but never wait forever.
            forced = retries > StopRetries;
            if (forced)
                break;
            continue;
        }
        // A blocked read is given half the patience, because the quit event alone does not
        // interrupt it.
        if ((retries > StopRetriesWhileReading && pb->readInProgress) || retries > StopRetries) {
            closeAll(*pb);
            forced = true;
            break;
        }
        pb->events.push({PlayerEventType::PlayerQuit});
    }
    if (forced && !pb->playThreadDone.waitPumping(10ms, After(ForcedStopGrace))) {
        GetLogger().Log(this, llError, "play thread did not end; it is left to finish on its own");
        // Silences reportState and updatePosition for this playback, so that it cannot report into
        // the next one.
        pb->stale = true;
        staleThreads_.push_back(std::move(playThread_));
        {
            std::lock_guard lock(playbackMutex_);
            // Cleared only if it is still this playback.
            if (playback_ == pb)
                playback_.reset();
        }
        perOpenReset();
        // Reported from here, since the stale thread will no longer do it.
        SetState(psStop);
    }
    if (playThread_)
        playThread_->join();
    playThread_.reset();
    // Comes after the join, so the play thread's psStop is already in the channel.
    stopEventThread(true);
}

void TFFPlayer::joinStaleThreads() {
    std::erase_if(staleThreads_, [](const std::unique_ptr<EngineThread>& t) {
        // Threads still running are skipped, so that Open does not block on them.
        if (!t->finished())
            return false;
        t->join();
        return true;
    });
}

void TFFPlayer::pauseToggle(Playback& pb) {
    // Lets a running seek finish first. If it takes too long the event is set by hand, so that
    // others waiting for it go on.
    if (!pb.seekDoneEvent.waitPumping(10ms, After(PauseHandshake)))
        pb.seekDoneEvent.set();
    // The wait pumps the main thread, and the playback may have been closed meanwhile.
    if (pb.closed)
        return;
    if (pb.paused) {
        {
            std::lock_guard lock(pb.pictureMutex);
            // The drift is the PTS minus the time it was set. With PTS 10 set at time 100 the
            // drift is -90; resuming at 130 adds 130 - 10 - 90 = 30 to frameTimer. If
            // readPauseResult is ENOSYS, the PTS stays 10 and the drift becomes -120, so drift
            // plus time gives 10 again.
            const double now = player::NowSeconds();
            // The paused time does not count as lateness.
            pb.timing.frameTimer += now - pb.videoCurrentPts + pb.videoCurrentPtsDrift;
            if (pb.readPauseResult != AVERROR(ENOSYS))
                pb.videoCurrentPts = pb.videoCurrentPtsDrift + now;
            pb.videoCurrentPtsDrift = pb.videoCurrentPts - now;
        }
        pb.paused = 0;
    } else {
        // Waits for a picture, so that the pause does not begin on an empty display.
        if (pb.videoStream >= 0 && !pb.videoFrameEvent.waitPumping(10ms, After(PauseHandshake)))
            pb.videoFrameEvent.set();
        if (pb.closed)
            return;
        pb.paused = 1;
    }
    // Wakes the reading thread so that it notices the change.
    pb.readWake.set();
}

void TFFPlayer::TogglePause() {
    auto pb = current();
    if (!pb)
        return;
    pauseToggle(*pb);
    SetState(pb->paused ? psPause : psResume);
}

void TFFPlayer::Seek(uint8_t flags, bool wait, int64_t position) {
    auto pb = current();
    if (!pb)
        return;
    int64_t target = position;
    int64_t rel = 0;
    // Callers count from 0, the file from startTime. With a duration of 60 s and a start of 1.4 s,
    // position 70 s is cut to 60 s and becomes 61400000. Byte positions pass unchanged.
    if (!(flags & AVSEEK_FLAG_BYTE)) {
        if (pb->duration > 0 && pb->duration < target)
            target = pb->duration;
        target += pb->startTime;
        rel = position <= 0 ? 1 : 0;
    }
    // A request not yet taken up wins; the new one is dropped, not queued.
    if (pb->seekRequest)
        return;
    pb->seeking = true;
    pb->seekTarget = target;
    pb->seekRel = rel;
    pb->seekFlags = flags & 0xF;
    // Everything is set before seekRequest, since the reader acts once it sees that flag.
    // Resetting the event afterwards could wipe out the reader's answer.
    pb->seekDoneEvent.reset();
    pb->seekRequest = true;
    pb->readWake.set();
    if (!wait)
        return;
    // One deadline for both waits, so together they take at most 5 s.
    const auto deadline = After(SeekWaitLimit);
    bool done = MainThread::waitPumping(
        [&] { return pb->seekDoneEvent.isSet() || pb->abortRequest || pb->closed; }, 100ms,
        deadline);
    if (done && pb->videoStream >= 0)
        done = MainThread::waitPumping(
            [&] { return pb->videoFrameEvent.isSet() || pb->abortRequest || pb->videoThreadEnded; },
            100ms, deadline);
    if (!done)
        GetLogger().Log(this, llWarning, "seek: no picture at the new position within 5 s");
}

void TFFPlayer::SetAspectRatio(float value) {
    if (value == aspectRatio_.load())
        return;
    aspectRatio_ = value;
    // The display is reopened by the play thread, which handles the event in its loop.
    if (auto pb = current())
        pb->events.push({PlayerEventType::ReopenDisplay});
}

void TFFPlayer::NotifyResize(int w, int h) {
    if (auto pb = current())
        pb->events.push({PlayerEventType::VideoResize, w, h});
}

void TFFPlayer::NotifyExpose() {
    if (auto pb = current())
        pb->events.push({PlayerEventType::VideoExpose});
}

void TFFPlayer::SetState(TPlayState state) {
    // Without an OnState handler the states go nowhere, but the event thread must still end with
    // the playback, so psStop is sent as kTerminate.
    lastState_ = state;
    if (OnState)
        pushEvent({TEventItem::kState, state, 0});
    else if (state == psStop)
        pushEvent({TEventItem::kTerminate, 0, 0});
}

void TFFPlayer::reportState(Playback& pb, TPlayState state) {
    if (!pb.stale)
        SetState(state);
}

void TFFPlayer::pushEvent(const TEventItem& item) {
    std::lock_guard lock(channelMutex_);
    // With no channel the event is dropped.
    if (channel_)
        channel_->ring.push(item);
}

void TFFPlayer::updatePosition(Playback& pb) {
    if (pb.isStillImage || pb.stale)
        return;
    int64_t pos;
    if (pb.videoStream >= 0)
        pos = std::llround(pb.videoClockNow() * 1000000.0) - pb.startTime;
    else if (pb.audioStream >= 0)
        pos = std::llround(pb.audioClockNow() * 1000000.0) - pb.startTime;
    else
        return;
    // Sound alone stops its clock at its last sample, which may fall short
    // of the container's duration; once everything is played, that is the end.
    if (pb.videoStream < 0 && pb.eofDrained && pb.duration > 0)
        pos = std::max(pos, pb.duration);
    bool report = false;
    {
        std::lock_guard lock(positionMutex_);
        // Stored before the cut below, so CurrentPosition may lie slightly past the duration.
        currentPosition_ = pos;
        // Makes sure the end itself is reported, and once. With a duration of 10000000 and 9995000
        // reported last, the step is under 10 ms and would be lost; setting the last value to 0
        // makes it count. After that the last value equals the duration and nothing more is sent.
        if (pb.duration > 0 && pos >= pb.duration) {
            if (lastReportedPosition_ != pb.duration)
                lastReportedPosition_ = 0;
            pos = pb.duration;
        }
        if (lastReportedPosition_ == AV_NOPTS_VALUE ||
            PositionMoved(lastReportedPosition_, pos, PositionSteps, pb.duration)) {
            lastReportedPosition_ = pos;
            report = static_cast<bool>(OnPosition);
        }
    }
    if (report)
        pushEvent({TEventItem::kPosition, 0, pos});
    // exchange lets psEnd through once until endReported is cleared again.
    if (!pb.isCapture && pb.eofDrained && !pb.endReported.exchange(true))
        SetState(psEnd);
}

void TFFPlayer::deliver(const std::function<void()>& call) {
    if (destroying_)
        return;
    // Runs the handler directly on the event thread.
    if (!TriggerEventInMainThread) {
        call();
        return;
    }
    try {
        // Checked again where it runs: the owner may be going meanwhile.
        MainThread::invoke([&] {
            if (destroying_)
                return;
            // Counts handlers running on the main thread while the event thread waits for them.
            // stopEventThread reads it to avoid joining a thread that waits for its caller, so it
            // must drop again on an exception too.
            ++delivering_;
            try {
                call();
            } catch (...) {
                --delivering_;
                throw;
            }
            --delivering_;
        });
    } catch (const MainThreadGone&) {
        // The host is shutting down; the event has nobody to go to.
    }
}

void TFFPlayer::eventThreadRun(player::EventChannel& channel) {
    while (!channel.terminated) {
        const TEventItem item = channel.ring.pop();
        if (item.Kind == TEventItem::kPosition) {
            deliver([&] {
                if (OnPosition)
                    OnPosition(this, item.PTS);
            });
        } else if (item.Kind == TEventItem::kState) {
            deliver([&] {
                if (OnState)
                    OnState(this, static_cast<TPlayState>(item.State));
            });
            // psStop is the last event of a playback and ends the thread.
            if (item.State == psStop)
                break;
        } else if (item.Kind == TEventItem::kTerminate) {
            break;
        } else {
            // No item was there: sleep until the next push or a terminate.
            channel.ring.signal().wait();
        }
    }
    FlushThreadLog();
    // Set last, because joinRetiredChannels takes it as the sign that a join will not block.
    channel.done.set();
}

void TFFPlayer::startEventThread() {
    auto channel = std::make_shared<player::EventChannel>();
    // A plain pointer is enough: the channel is released only after its thread has been joined.
    channel->thread.start([this, raw = channel.get()] { eventThreadRun(*raw); });
    std::lock_guard lock(channelMutex_);
    channel_ = std::move(channel);
}

void TFFPlayer::stopEventThread(bool waitForEnd) {
    std::shared_ptr<player::EventChannel> channel;
    {
        std::lock_guard lock(channelMutex_);
        // Moved out under the lock, so pushEvent finds no channel from here on and nothing is
        // added to one being stopped.
        channel = std::move(channel_);
    }
    if (!channel)
        return;
    // Stopped from one of its own handlers (Stop in OnPosition or OnState):
    // the thread is waiting for this very call, so it cannot be joined now.
    if (delivering_ > 0 || channel->thread.isCurrent()) {
        retiredChannels_.push_back(std::move(channel));
        return;
    }
    // The play thread's last psStop is delivered before the thread goes.
    if (waitForEnd)
        channel->done.waitPumping(10ms, After(EventDeliveryGrace));
    channel->terminate();
    channel->thread.join();
}

void TFFPlayer::joinRetiredChannels(bool all) {
    std::erase_if(retiredChannels_, [all](const std::shared_ptr<player::EventChannel>& c) {
        // With all, running threads are told to end and waited for; otherwise only finished ones
        // are removed.
        if (all)
            c->terminate();
        if (!all && !c->done.isSet())
            return false;
        c->thread.join();
        return true;
    });
}

void TFFPlayer::playThreadRun(std::shared_ptr<Playback> pb) {
    reportState(*pb, psPlay);
    // Opened paused without pictures: no video thread will announce the pause.
    if (pb->paused && pb->videoStream < 0)
        reportState(*pb, psPause);
    try {
        eventLoop(*pb);
    } catch (const std::exception& e) {
        GetLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
        // closeAll needs playerLock_ here as well, since Stop may be trying to close the same
        // playback.
        std::lock_guard lock(playerLock_);
        closeAll(*pb);
    }
    reportState(*pb, psStop);
    FlushThreadLog();
    // Comes last: Stop takes it as the sign that psStop has been sent and that the join will be
    // short.
    pb->playThreadDone.set();
}

void TFFPlayer::eventLoop(Playback& pb) {
    for (;;) {
        // Asleep until the next picture is due or an event comes: one wake
        // per picture.
        player::PlayerEvent ev;
        // False means that the time ran out without an event, so the next picture is due. The lock
        // is taken after the wait, so the loop does not hold it while asleep.
        const bool due = !pb.events.waitUntil(ev, pb.refreshDue());
        std::lock_guard lock(playerLock_);
        // Stop may have closed the playback from its own thread during the wait.
        if (pb.closed)
            return;
        // A pause the video thread reached on its own is announced from
        // here, so that it always follows psPlay.
        if (pb.pauseReportPending.exchange(false))
            reportState(pb, psPause);
        if (due)
            ev.type = PlayerEventType::Refresh;
        switch (ev.type) {
        case PlayerEventType::Quit:
        case PlayerEventType::PlayerQuit:
            // Leaves the loop running, so that Stop has to go through its forced path.
            if (IgnoreQuitForTesting)
                break;
            closeAll(pb);
            return;
        case PlayerEventType::VideoResize:
            pb.resize(ev.width, ev.height);
            break;
        case PlayerEventType::VideoExpose:
            // While paused the shown picture is refreshed without the refresh flag.
            if (pb.paused)
                pb.refreshPicture(false);
            else
                pb.videoDisplay();
            break;
        case PlayerEventType::AllocPicture:
            break; // pictures are allocated by the video thread
        case PlayerEventType::Refresh:
            pb.refresh = true;
            pb.refreshPicture(true);
            pb.refresh = false;
            break;
        case PlayerEventType::ReopenDisplay:
            pb.videoOpen(true);
            pb.videoDisplay();
            break;
        }
    }
}

// Ends the reading thread and frees the pictures; a second call does nothing. The caller must hold
// playerLock_, because the event loop uses the same pictures and display.
void TFFPlayer::closeAll(Playback& pb) {
    if (pb.closed)
        return;
    // Set before the threads are woken, or they could go back to sleep without seeing it.
    pb.abortRequest = true;
    pb.wakeThreads();
    pb.readThread.join(); // closes the streams and joins their threads
    {
        std::lock_guard lock(pb.pictureMutex);
        // Freed after the join, when the stream threads can no longer fill them.
        for (auto& p : pb.pictures)
            p.picture.reset();
        pb.pictureCount = 0;
        pb.lastShown.reset();
    }
    pb.closed = true;
    bool wasCurrent;
    {
        std::lock_guard lock(playbackMutex_);
        // A stale playback may close after another file was opened; it must then leave that file's
        // playback_ and positions alone.
        wasCurrent = playback_.get() == &pb;
        if (wasCurrent)
            playback_.reset();
    }
    if (wasCurrent)
        perOpenReset();
    pb.events.push({PlayerEventType::PlayerQuit}); // wakes the loop when called from elsewhere
}

} // namespace ffe
