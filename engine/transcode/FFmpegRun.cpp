// Run control of a task: start, the worker, stop, pause, termination.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "support/FFLog.h"
#include "transcode/FFmpeg.h"

namespace ffe {

namespace {

constexpr std::chrono::milliseconds WaitSlice{20};

template <class Fn>
std::shared_ptr<const Fn> Share(Fn fn) {
    // An empty function becomes a null pointer, so callers test the pointer alone. Sharing it lets
    // a caller copy the pointer under the lock and call the function after releasing it.
    return fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr;
}

} // namespace

// Like the getters below, this gives a snapshot that may be out of date once the lock is gone. The
// mutex is not recursive, so none of them may be called by code that holds it.
bool TCustomFFmpeg::Running() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.Running;
}

bool TCustomFFmpeg::Finished() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.Finished;
}

bool TCustomFFmpeg::Paused() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.Paused;
}

bool TCustomFFmpeg::Completed() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.Completed;
}

bool TCustomFFmpeg::ErrorOccurred() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.ErrorOccurred;
}

// Returned by value, because the string may be written by another thread after the lock is
// released.
std::string TCustomFFmpeg::ErrorMessage() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.ErrorMessage;
}

std::string TCustomFFmpeg::WarningMessage() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.WarningMessage;
}

int64_t TCustomFFmpeg::TimeReached() const {
    std::lock_guard lock(RunState.Mutex);
    return RunState.TimeReached;
}

void TCustomFFmpeg::SetProgressProc(TRunProgressProc proc) {
    // Wrapped before locking, which keeps the allocation out of the locked section.
    auto shared = Share(std::move(proc));
    std::lock_guard lock(RunState.Mutex);
    RunState.Progress = std::move(shared);
}

void TCustomFFmpeg::SetTerminateProc(TRunTerminateProc proc) {
    auto shared = Share(std::move(proc));
    std::lock_guard lock(RunState.Mutex);
    RunState.Terminate = std::move(shared);
}

// The first failure is the one reported: later ones are consequences of it.
void TCustomFFmpeg::RecordFailure(const std::string& message) {
    // Every failure is logged, also those that are not kept as the task's error message.
    GetLogger().Log(this, llQuiet, message);
    std::lock_guard lock(RunState.Mutex);
    if (!RunState.ErrorOccurred) {
        RunState.ErrorOccurred = true;
        RunState.ErrorMessage = message;
    }
}

// Why the task cannot run with the files it has, or nullptr.
const char* TCustomFFmpeg::MissingFiles() const {
    if (OutputFileCount() <= 0)
        return "At least one output file must be specified";
    if (InputFileCount() == 0)
        return "At least one input file must be specified";
    return nullptr;
}

// True means that a worker thread exists and waits for ReleaseWorker. A run without a thread is
// already over when this returns, and returns false as well, so false alone does not mean failure.
bool TCustomFFmpeg::Start(bool threaded, int niceValue) {
    // With a deferred configuration the files are not known yet; Run makes the same check once it
    // has been carried out.
    const char* failure = DeferredConfiguration ? nullptr : MissingFiles();
    {
        // Checked and claimed in one step: a Stop on a task that never ran
        // terminates it, and it must not start after that.
        std::lock_guard lock(RunState.Mutex);
        // A task runs once: Finished stays set after the end.
        if (RunState.Running || RunState.Finished || RunState.Terminator)
            return false;
        if (!failure) {
            RunState.Running = true;
            RunState.StopRequested = false;
            RunState.Completed = false;
            RunState.Paused = false;
            RunState.HasThread = threaded;
            RunState.WorkerReleased = false;
        }
    }
    // Handled outside the block above, because RecordFailure and Terminated take the mutex
    // themselves.
    if (failure) {
        ReleaseAll();
        RecordFailure(failure);
        Terminated();
        return false;
    }
    if (!threaded) {
        Run();
        return false;
    }
    // Must come before the thread is made, or the worker's set() could be undone by this reset.
    RunState.RunDone.reset();
    try {
        RunState.Worker = std::make_unique<EngineThread>([this, niceValue] {
            {
                std::unique_lock lock(RunState.Mutex);
                // The condition is a flag, so a release that comes before the worker gets here is
                // not missed.
                RunState.Wake.wait(lock, [this] { return RunState.WorkerReleased; });
            }
            // Raising the priority needs a right the user may lack; the worker
            // then keeps the normal one.
            if (niceValue != 0)
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceValue);
            Run();
            FlushThreadLog();
            // Set after Run has returned, hence after the terminate callback too: whoever waits
            // for RunDone finds both done.
            RunState.RunDone.set();
            MainThread::notifyWaiters();
        });
    } catch (const std::system_error& e) {
        // No thread to be had (the process's memory or thread limit): the
        // task fails now rather than wait for ever as running.
        ReleaseAll();
        RecordFailure(std::string("Cannot start the task's thread: ") + e.what());
        // Also clears HasThread, so a later RequestStop does not wait for RunDone, which no thread
        // is left to set.
        Terminated();
        return false;
    }
    return true;
}

// Lets the worker made by Start begin. Wake also serves paused runs, so everyone waiting is woken
// and checks their own condition.
void TCustomFFmpeg::ReleaseWorker() {
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.WorkerReleased = true;
    }
    RunState.Wake.notify_all();
}

// Runs on the worker or, without one, on the thread that called Start. The three steps are guarded
// one by one, so the files are released and the termination raised even when the transcoding has
// failed.
void TCustomFFmpeg::Run() {
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.Completed = false;
    }
    const auto guarded = [this](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            RecordFailure(e.what());
        }
    };
    guarded([this] {
        // Emptied as it is taken, so the configuration is carried out at most once.
        if (auto configure = std::exchange(DeferredConfiguration, nullptr)) {
            try {
                configure(*this);
            } catch (const std::exception&) {
                if (StopRequested())
                    return; // the stop interrupted the opening: stopped, not failed
                throw;
            }
            if (const char* failure = MissingFiles())
                throw FFmpegException(failure);
        }
        Transcode();
    });
    // Comes before Terminated, so the release has been done or has failed by the time the callback
    // is raised.
    guarded([this] { ReleaseAll(); });
    guarded([this] { Terminated(); });
}

// May be reached more than once. The state is updated each time, but TerminationRaised lets the
// callback through only once.
void TCustomFFmpeg::Terminated() {
    std::shared_ptr<const TRunTerminateProc> proc;
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.Running = false;
        RunState.Finished = true;
        RunState.HasThread = false;
        if (RunState.TerminationRaised)
            return;
        RunState.TerminationRaised = true;
        // The copy keeps the function alive if ShutdownRun or SetTerminateProc replaces it
        // meanwhile. It is called without the lock, since a callback that asks for Finished or
        // ErrorMessage would otherwise block itself.
        proc = RunState.Terminate;
    }
    if (proc)
        (*proc)(*this);
}

// A running task is asked to stop, a finished one is left alone, and one that never ran is
// terminated on a thread of its own so that its callback is still raised.
void TCustomFFmpeg::Stop(bool wait) {
    bool running, finished;
    {
        std::lock_guard lock(RunState.Mutex);
        running = RunState.Running;
        finished = RunState.Finished;
    }
    if (running) {
        RequestStop(wait);
        return;
    }
    if (finished)
        return;
    {
        std::lock_guard lock(RunState.Mutex);
        // This return skips the wait below, even when the caller asked for it.
        if (RunState.Terminator)
            return; // already being terminated
        RunState.TerminateDone.reset();
        // Made under the lock: Terminated needs the same mutex, so it cannot proceed until the
        // member is assigned.
        RunState.Terminator = std::make_unique<EngineThread>([this] {
            try {
                Terminated();
            } catch (const std::exception& e) {
                GetLogger().Log(this, llQuiet, e.what());
            }
            FlushThreadLog();
            RunState.TerminateDone.set();
            MainThread::notifyWaiters();
        });
    }
    if (wait)
        RunState.TerminateDone.waitPumping(WaitSlice);
}

void TCustomFFmpeg::RequestStop(bool wait) {
    bool hasThread;
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.StopRequested = true;
        // Clearing the pause and setting StopRequested both end the wait in
        // WaitWhilePausedThenCheckStop.
        RunState.Paused = false;
        // A worker still at its start latch must not be waited for in vain.
        RunState.WorkerReleased = true;
        hasThread = RunState.HasThread;
    }
    RunState.Wake.notify_all();
    // The worker itself may ask for the stop, for instance from a callback. It must not wait then,
    // as RunDone is set only after its own Run has returned.
    if (hasThread && wait && !(RunState.Worker && RunState.Worker->isCurrent()))
        RunState.RunDone.waitPumping(WaitSlice);
}

void TCustomFFmpeg::Pause() {
    std::lock_guard lock(RunState.Mutex);
    // Ignored without a worker, where a pause would block the very thread that called Start.
    if (RunState.HasThread && RunState.Running)
        RunState.Paused = true;
}

void TCustomFFmpeg::Resume() {
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.Paused = false;
    }
    RunState.Wake.notify_all();
}

// Blocks while the task is paused and returns whether it is to stop. A stop ends the wait even if
// the pause flag is still set.
bool TCustomFFmpeg::WaitWhilePausedThenCheckStop() {
    std::unique_lock lock(RunState.Mutex);
    RunState.Wake.wait(lock, [this] { return !RunState.Paused || RunState.StopRequested; });
    return RunState.StopRequested;
}

void TCustomFFmpeg::SetPreviewFlags(uint8_t flags) {
    std::lock_guard lock(RunState.Mutex);
    // Both fields change under one lock, so a reader holding it never sees new flags without the
    // mark.
    PreviewFlags = flags;
    PreviewFlagsChanged = true;
}

// Drops the callbacks before stopping, so a termination caused by this stop finds none to call.
// One that Terminated has already copied still runs.
void TCustomFFmpeg::ShutdownRun() {
    {
        std::lock_guard lock(RunState.Mutex);
        RunState.Progress.reset();
        RunState.Terminate.reset();
    }
    RequestStop(true);
    // RunDone is set before the thread has quite ended, so the join is still needed. A thread
    // cannot join itself, hence the test.
    if (RunState.Worker && !RunState.Worker->isCurrent())
        RunState.Worker->join();
    if (RunState.Terminator && !RunState.Terminator->isCurrent())
        RunState.Terminator->join();
}

} // namespace ffe
