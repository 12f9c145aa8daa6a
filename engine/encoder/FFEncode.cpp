/*
 * Runs a batch of encoder tasks: each is added with its input, given its outputs, and then
 * launched by StartTask, either one after another on the caller or up to maxThreads at once. In a
 * threaded run, DoTerminate counts each end and launches the next pending task, so the batch keeps
 * itself going after StartTask has returned. The run counters are guarded by runMutex_, and the
 * last end adds a closing record with task index -1. Threaded terminations pass through a queue to
 * one delivery thread, while progress, preview and hook events are called from the reporting task
 * or handed to the main thread. A finished run still counts as working until its tasks are
 * cleared, so ClearTasks must come before the next AddTask or StartTask.
 */
#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "encoder/FFEncode.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"

namespace ffe {

namespace {

// The final event's record: task index -1, finished.
TTerminateInfo AllTerminatedInfo() {
    TTerminateInfo info;
    info.Finished = true;
    return info;
}

} // namespace

// Nice values run backwards: 19 yields most to other threads and negative values ask for more CPU
// time, which Linux normally grants only with extra privilege.
int NiceValue(TThreadPriority priority) {
    switch (priority) {
    case TThreadPriority::tpIdle: return 19;
    case TThreadPriority::tpLowest: return 10;
    case TThreadPriority::tpLower: return 5;
    case TThreadPriority::tpNormal: return 0;
    case TThreadPriority::tpHigher: return -5;
    case TThreadPriority::tpHighest: return -10;
    case TThreadPriority::tpTimeCritical: return -15;
    }
    // Reached only by a value outside the enum, which is treated as normal priority.
    return 0;
}

// ---------------------------------------------------------------------------
// TFFmpegList

int TFFmpegList::Add(std::unique_ptr<TEncoderTask> task) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(task));
    return static_cast<int>(items_.size()) - 1;
}

void TFFmpegList::Clear() {
    std::vector<std::unique_ptr<TEncoderTask>> doomed;
    {
        std::lock_guard lock(mutex_);
        doomed.swap(items_);
    }
    // Freed outside the lock: a task joins its worker, which may still look
    // its own index up on the way out.
    doomed.clear();
}

void TFFmpegList::Delete(int index) {
    // Declared outside the locked block, so the task is destroyed after the mutex is released, for
    // the same reason as in Clear.
    std::unique_ptr<TEncoderTask> doomed;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(items_.size()))
            throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
        doomed = std::move(items_[index]);
        // Later tasks move down one place: after Delete(1) on three tasks, the one that had index
        // 2 has index 1, so indexes kept by the host go stale.
        items_.erase(items_.begin() + index);
    }
}

// The lock covers only the lookup. The reference outlives it because the list holds pointers, so
// growth moves no task, but it dangles once the task is deleted or cleared.
TEncoderTask& TFFmpegList::Get(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[index];
}

int TFFmpegList::IndexOf(const TEncoderTask* task) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == task)
            return static_cast<int>(i);
    // Also the answer for a task that Clear or Delete has already taken out and is now destroying.
    return -1;
}

int TFFmpegList::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

// The pointers stay owned by the list and are good only while the tasks remain in it. The walks
// below use the copy so that a task calling back into IndexOf doesn't meet a held list lock.
std::vector<TEncoderTask*> TFFmpegList::Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<TEncoderTask*> out;
    for (const auto& t : items_)
        out.push_back(t.get());
    return out;
}

void TFFmpegList::PauseAll() {
    for (auto* t : Snapshot())
        t->Pause();
}

void TFFmpegList::ResumeAll() {
    for (auto* t : Snapshot())
        t->Resume();
}

void TFFmpegList::StopAll(bool wait) {
    for (auto* t : Snapshot())
        t->Stop(wait);
}

void TFFmpegList::SetPreviewFlagsAll(uint8_t flags) {
    for (auto* t : Snapshot())
        t->SetPreviewFlags(flags);
}

// ---------------------------------------------------------------------------
// TCustomEncoder

class TCustomEncoder::WaitScope {
public:
    // Counts nested waits. If StopTask runs inside StartTask the depth goes 1, 2, 1, 0, and only
    // the step to 0 carries out a clear that was held back.
    explicit WaitScope(TCustomEncoder& e) : e_(e) { ++e_.waitDepth_; }
    ~WaitScope() {
        if (--e_.waitDepth_ == 0 && e_.clearDeferred_) {
            e_.clearDeferred_ = false;
            e_.FreeAllTasks();
        }
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    TCustomEncoder& e_;
};

TCustomEncoder::TCustomEncoder() { SetVersion("3.5"); }

TCustomEncoder::~TCustomEncoder() { Shutdown(); }

// Runs once; the later call from the base destructor returns at the flag. The order matters:
// silence the handlers, stop the tasks, let running events finish, free the tasks, and only then
// end the delivery thread.
void TCustomEncoder::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    assert(!deliveryThread_.isCurrent() && "an encoder must not be destroyed from its OnTerminate");
    assert(waitDepth_ == 0 && "an encoder must not be destroyed inside one of its own waits");
    // A call already under way holds its own reference to the handler, so clearing it here doesn't
    // destroy a function that is still running.
    OnAudioHook.Set(nullptr);
    OnVideoInputHook.Set(nullptr);
    OnVideoOutputHook.Set(nullptr);
    OnPreviewBitmap.Set(nullptr);
    OnProgress.Set(nullptr);
    OnTerminate.Set(nullptr);
    bool working;
    {
        std::lock_guard lock(runMutex_);
        // Both this and destroying_ make ClaimNextTaskLocked return nullptr, so the ends caused by
        // StopAll launch nothing new. The lock is dropped before StopAll because DoTerminate needs
        // it.
        pendingCount_ = 0;
        destroying_ = true;
        working = working_;
    }
    if (working)
        tasks_.StopAll(true);
    // A delivery already under way finishes before anything is freed.
    for (auto& m : eventLocks_) {
        lockPumping(m);
        m.unlock();
    }
    tasks_.Clear();
    {
        std::lock_guard lock(queueMutex_);
        // Closed only after the tasks are gone, since an ending task may still queue a record.
        // Setting it under the mutex keeps the delivery thread from missing the change between its
        // test and its sleep.
        queueClosed_ = true;
    }
    queueCond_.notify_all();
    deliveryThread_.join();
}

bool TCustomEncoder::LibrariesLoaded() const { return TFFLoader::Instance().AllLoaded(EngineLibraries); }

bool TCustomEncoder::LoadLibraries(const std::string& folder) {
    auto& loader = TFFLoader::Instance();
    loader.SetLibraryFolder(folder);
    if (loader.LoadLibrarySet(EngineLibraries))
        return true;
    lastError_ = loader.GetLastLoadError();
    return false;
}

// Throws instead of setting lastError_, so callers that return -1 or false for ordinary failures
// still raise this one.
void TCustomEncoder::Guard(const char* operation) const {
    if (Working())
        throw std::runtime_error(std::string("Cannot ") + operation + " while working.");
}

int TCustomEncoder::AddTask(const std::string& fileName, TInputOptions* options) {
    Guard("AddTask");
    if (!factory_) {
        lastError_ = "No task factory";
        return -1;
    }
    const TBatchFile input = BatchFile(fileName);
    const auto batch = BatchFiles();
    // The new task isn't in the list yet, so its index is given as one past the last: with two
    // tasks present it is checked as number 2.
    if (std::string clash = InputClash(batch, batch.size(), input); !clash.empty()) {
        lastError_ = std::move(clash);
        return -1;
    }
    try {
        std::unique_ptr<TEncoderTask> task = factory_();
        task->Prepare(TaskVerbose, PreviewFlags(), this);
        task->LogLabel = ThreadLogLabel();
        if (options) {
            // Fills in the caller's own struct, before the copy is taken, so both carry the name.
            if (options->FileName.empty())
                options->FileName = fileName;
            task->InputOptionCopies.push_back(*options);
            ApplyInputOptions(task->Options(), *options);
        } else {
            // Keeps one option copy per input even when no options were given.
            task->InputOptionCopies.emplace_back();
        }
        task->AddInputFile(fileName);
        task->Files.Inputs.push_back(input);
        task->Park();
        // The task joins the list as the last step. If anything above throws, the unique_ptr frees
        // it and the list is unchanged.
        return tasks_.Add(std::move(task));
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return -1;
    }
}

bool TCustomEncoder::SetOutputFile(int taskIndex, const std::string& fileName, TOutputOptions* options) {
    Guard("SetOutputFile");
    // A bad index throws out_of_range from here, outside the try, and doesn't come back as false.
    TEncoderTask& task = tasks_.Get(taskIndex);
    if (task.OutputFileCount() >= TEncoderTask::MaxFiles) {
        lastError_ = "max output files " + std::to_string(TEncoderTask::MaxFiles) + " reached";
        return false;
    }
    const TBatchFile output = BatchFile(fileName);
    if (std::string clash = OutputClash(BatchFiles(), static_cast<std::size_t>(taskIndex), output);
        !clash.empty()) {
        lastError_ = std::move(clash);
        return false;
    }
    // The new output takes the next free index: with one output present, slot is 1 and the copies
    // grow to 2, the new one holding defaults until options are stored.
    const std::size_t slot = static_cast<std::size_t>(task.OutputFileCount());
    task.OutputOptionCopies.resize(slot + 1);
    // Its destructor parks the task on every way out of the try below, success or failure.
    struct TParkAfter {
        TEncoderTask& task;
        ~TParkAfter() { task.Park(); }
    } park{task};
    try {
        // Passed to both option steps, the one before AddOutputFile and the one after it.
        TDefaultsList defaults;
        bool join = false;
        if (options) {
            if (options->FileName.empty())
                options->FileName = fileName;
            task.OutputOptionCopies[slot] = *options;
            ApplyOutputOptions(task.Options(), *options, defaults);
            task.SetHooks(options->AudioHook, options->VideoInputHook, options->VideoOutputHook,
                          options->HookBitDepth);
            join = options->Join;
        }
        task.AddOutputFile(fileName, join);
        // Identified again: the file may exist by now, and then its inode counts.
        task.Files.Outputs.push_back(BatchFile(fileName));
        if (options)
            ApplyStreamOptions(task.Options(), options->ExtOptions, defaults);
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        // Brings the copies back in line with the outputs the task really counts: a failure before
        // the file was counted drops the new slot, a later one keeps it.
        task.OutputOptionCopies.resize(static_cast<std::size_t>(task.OutputFileCount()));
        return false;
    }
}

// A position in the result equals the task index. The pointers reach into the tasks and are valid
// only while those stay in the list.
std::vector<const TTaskFiles*> TCustomEncoder::BatchFiles() const {
    std::vector<const TTaskFiles*> files;
    for (const TEncoderTask* task : tasks_.Snapshot())
        files.push_back(&task->Files);
    return files;
}

void TCustomEncoder::RemoveTask(int taskIndex) {
    Guard("RemoveTask");
    tasks_.Delete(taskIndex);
}

void TCustomEncoder::ClearTasks() {
    {
        std::lock_guard lock(runMutex_);
        // A run whose last task has ended still has working_ set, so allTerminated_ is what lets
        // the host clear from the final event.
        if (working_ && !allTerminated_)
            throw std::runtime_error("Cannot ClearTasks while working.");
    }
    // For example, StartTask(0) runs the tasks on the caller, and a final-event handler that
    // clears lands here. The call returns with the tasks still listed, and WaitScope frees them
    // later.
    if (waitDepth_ > 0) {
        // A task of ours is still on the stack below this call.
        clearDeferred_ = true;
        return;
    }
    FreeAllTasks();
}

void TCustomEncoder::FreeAllTasks() {
    // Done before runMutex_ is taken: freeing a task joins its worker, which may be in DoTerminate
    // waiting for that mutex.
    tasks_.Clear();
    lastError_.clear();
    std::lock_guard lock(runMutex_);
    finishedCount_ = 0;
    nextTaskIndex_ = -1;
    pendingCount_ = 0;
    allTerminated_ = false;
    threaded_ = false;
    working_ = false;
    // Tasks are recognised by address, and a new task may be given a freed one's address; a stale
    // entry would make its end look like a repeat.
    counted_.clear();
}

// With three tasks and two slots, StartTask claims 0 and 1, leaving one pending and the next index
// at 2; the first end claims 2. The list lock is taken inside runMutex_ here, so it must never be
// taken the other way round.
TEncoderTask* TCustomEncoder::ClaimNextTaskLocked() {
    if (pendingCount_ <= 0 || destroying_)
        return nullptr;
    --pendingCount_;
    const auto all = tasks_.Snapshot();
    TEncoderTask* task = nextTaskIndex_ < static_cast<int>(all.size()) ? all[nextTaskIndex_] : nullptr;
    ++nextTaskIndex_;
    return task;
}

// Must be called without runMutex_: an unthreaded task runs to its end inside Start, and
// DoTerminate then locks that mutex.
void TCustomEncoder::LaunchTask(TEncoderTask* task) {
    bool threaded;
    {
        std::lock_guard lock(runMutex_);
        threaded = threaded_;
    }
    // Milliseconds to microseconds, 500 becoming 500000. Widening first avoids int overflow, which
    // 3000000 ms would cause.
    task->SetProgressIntervalUs(static_cast<int64_t>(progressInterval_) * 1000);
    task->Start(threaded, ThreadPriority.load());
}

namespace {

// The allocator gives each new thread an arena of its own, up to eight per
// core, and an arena keeps what was freed in it: tasks one after another,
// each with a fresh set of encoder threads, would each leave their memory in
// other arenas. A few arenas per slot keep the threads of the running tasks
// apart, and what a finished task freed is given back before the next one
// starts. The user's MALLOC_ARENA_MAX wins.
void BoundAllocatorArenas(int slots) {
    static std::once_flag once;
    // The first StartTask in the process fixes the limit for all encoders: 3 slots give 12 arenas,
    // 0 gives 4. Later calls with other counts change nothing.
    std::call_once(once, [slots] {
        if (!std::getenv("MALLOC_ARENA_MAX"))
            mallopt(M_ARENA_MAX, 4 * std::max(slots, 1));
    });
}

} // namespace

void TCustomEncoder::StartTask(int maxThreads) {
    Guard("StartTask");
    BoundAllocatorArenas(maxThreads);
    const int count = tasks_.Count();
    {
        std::lock_guard lock(runMutex_);
        finishedCount_ = 0;
        nextTaskIndex_ = 0;
        pendingCount_ = count;
        allTerminated_ = false;
        threaded_ = maxThreads > 0;
        working_ = true;
        counted_.clear();
        if (count == 0)
            allTerminated_ = true; // nothing to wait for: the final event now
    }
    // Delivered after runMutex_ is released, because a handler called directly may read the run
    // state or clear the tasks.
    if (count == 0) {
        DeliverTermination(AllTerminatedInfo(), maxThreads <= 0);
        return;
    }
    if (maxThreads > 0) {
        // Before the tasks take the process's memory: once every encoder
        // runs, a thread to deliver their ends may be none to be had, and
        // the final event would never come. Without one now, the first
        // end tries again.
        std::lock_guard lock(queueMutex_);
        try {
            StartDelivery();
        } catch (const std::system_error&) {
        }
    }
    WaitScope scope(*this);
    // With maxThreads at 0 or below, left is never tested and the loop runs every task in turn.
    // With 2 it stops after two launches, and DoTerminate starts the rest.
    for (int left = maxThreads;;) {
        TEncoderTask* task;
        {
            std::lock_guard lock(runMutex_);
            task = ClaimNextTaskLocked();
        }
        if (!task)
            break;
        LaunchTask(task);
        if (maxThreads > 0 && --left == 0)
            break;
    }
}

void TCustomEncoder::PauseTask() { tasks_.PauseAll(); }

void TCustomEncoder::ResumeTask() { tasks_.ResumeAll(); }

void TCustomEncoder::StopTask(bool wait) {
    {
        std::lock_guard lock(runMutex_);
        // Zeroed before any task is stopped, otherwise each stopped task's end would launch the
        // next pending one.
        pendingCount_ = 0;
        if (!working_)
            return;
    }
    WaitScope scope(*this);
    tasks_.StopAll(wait);
}

void TCustomEncoder::SetPreview(bool value) {
    preview_ = value;
    // Reaches tasks already in the list; later ones get the flags in AddTask. Preview is bit 1 and
    // preview bitmap bit 2, so both together give 3.
    tasks_.SetPreviewFlagsAll(PreviewFlags());
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
    previewBitmap_ = value;
    tasks_.SetPreviewFlagsAll(PreviewFlags());
}

// Values under 100 are raised to it, so 40 becomes 100. Tasks read the interval at launch, so a
// running one keeps its old value.
void TCustomEncoder::SetProgressInterval(int milliseconds) { progressInterval_ = std::max(milliseconds, 100); }

// ---------------------------------------------------------------------------
// Events from the tasks

void TCustomEncoder::TaskProgress(TEncoderTask& task, const TProgressInfo& progress) {
    TProgressInfo info = progress;
    info.TaskIndex = tasks_.IndexOf(&task);
    DoProgress(task, info);
}

void TCustomEncoder::TaskPreviewBitmap(TEncoderTask& task, const Bitmap* bitmap, int frameNumber, int64_t pts) {
    DoPreviewBitmap(task, TPreviewInfo{tasks_.IndexOf(&task), bitmap, frameNumber, pts});
}

void TCustomEncoder::TaskVideoHook(TEncoderTask& task, bool output, Bitmap* bitmap, int frameNumber, int64_t pts,
                                   bool& update, bool& stopHook) {
    THookInfo info{tasks_.IndexOf(&task), bitmap, frameNumber, pts, update, stopHook};
    if (output)
        DoVideoOutputHook(task, info);
    else
        DoVideoInputHook(task, info);
    // The handler changes the record, not the task's variables, so its answers are copied back.
    // Without a handler they return as they came.
    update = info.Update;
    stopHook = info.StopHook;
}

void TCustomEncoder::TaskAudioHook(TEncoderTask& task, uint8_t* samples, int64_t pts, int size,
                                   int sampleRate, int channels, int sampleFormat) {
    DoAudioHook(task, samples, pts, size, sampleRate, channels, sampleFormat);
}

namespace {

// Calls handler with the record on the main thread (synchronously) or right
// here. The family lock serialises the record; it is never held while this
// thread waits for the main thread, which may be waiting for that lock.
template <class Record, class Fn>
void Deliver(std::mutex& familyLock, Record& shared, const Record& record, bool inMainThread, const Fn& call) {
    // The shared record may already hold another task's event by the time the main thread runs the
    // handler, so the handler gets its own copy of this one.
    if (inMainThread && !MainThread::isMainThread()) {
        {
            std::lock_guard lock(familyLock);
            shared = record;
        }
        MainThread::invoke([&] {
            Record copy = record;
            call(copy);
        });
        return;
    }
    std::lock_guard lock(familyLock);
    shared = record;
    Record copy = record;
    call(copy);
}

} // namespace

void TCustomEncoder::DoProgress(TEncoderTask&, TProgressInfo& info) {
    auto handler = OnProgress.Get();
    // Without a handler ProgressInfo isn't updated either, unlike TerminateInfo, which is stored
    // regardless.
    if (!handler)
        return;
    Deliver(eventLocks_[efProgress], ProgressInfo, info, TriggerEventInMainThread.load(),
            [&](TProgressInfo& r) { (*handler)(*this, &r); });
}

void TCustomEncoder::DoPreviewBitmap(TEncoderTask&, const TPreviewInfo& info) {
    auto handler = OnPreviewBitmap.Get();
    if (!handler)
        return;
    Deliver(eventLocks_[efPreviewBitmap], PreviewInfo, info, TriggerEventInMainThread.load(),
            [&](const TPreviewInfo& r) { (*handler)(*this, r); });
}

void TCustomEncoder::DoVideoInputHook(TEncoderTask&, THookInfo& info) {
    CallVideoHook(OnVideoInputHook, info);
}

void TCustomEncoder::DoVideoOutputHook(TEncoderTask&, THookInfo& info) {
    CallVideoHook(OnVideoOutputHook, info);
}

// Both video hooks share one lock and one record.
void TCustomEncoder::CallVideoHook(const THandler<TVideoHookEvent>& on, THookInfo& info) {
    auto handler = on.Get();
    if (!handler)
        return;
    // Video hooks run on the calling thread whatever TriggerEventInMainThread says, and one at a
    // time across all tasks, so a slow hook holds up the others.
    std::lock_guard lock(eventLocks_[efVideoHooks]);
    (*handler)(*this, &info);
    // Stored after the call, so the public record includes the handler's Update and StopHook.
    HookInfo = info;
}

void TCustomEncoder::DoAudioHook(TEncoderTask& task, uint8_t* samples, int64_t pts, int size,
                                 int sampleRate, int channels, int sampleFormat) {
    auto handler = OnAudioHook.Get();
    if (!handler)
        return;
    std::lock_guard lock(eventLocks_[efAudioHook]);
    (*handler)(*this, tasks_.IndexOf(&task), pts, samples, size, sampleRate, channels, sampleFormat);
}

// ---------------------------------------------------------------------------
// Terminations

void TCustomEncoder::DoTerminate(TEncoderTask& task) {
    TTerminateInfo info;
    bool final = false, direct = false;
    TEncoderTask* next = nullptr;
    {
        std::lock_guard lock(runMutex_);
        // A repeated end leaves here before touching the counters; counting it twice could declare
        // the batch finished while a task still runs.
        if (std::find(counted_.begin(), counted_.end(), &task) != counted_.end()) {
            GetLogger().LogFmt(this, llDebug, "Task %d terminated twice; counted once",
                               tasks_.IndexOf(&task));
            return;
        }
        counted_.push_back(&task);
        info.TaskIndex = tasks_.IndexOf(&task);
        info.Finished = task.Completed();
        info.Exception = task.ErrorOccurred();
        info.ExceptionMsg = task.ErrorMessage();
        info.WarningMsg = task.WarningMessage();
        info.Warning = !info.WarningMsg.empty();
        info.TimeReached = task.TimeReached();
        // Direct records wait until the lock is released, since the handler runs on this thread
        // and may call back into methods that take runMutex_.
        direct = working_ && !threaded_;
        if (!direct)
            DeliverTermination(info, false); // queued under the lock: termination order kept
        ++finishedCount_;
        // With three tasks and two slots, the second end finds nothing pending but only 2 of 3
        // finished, so it neither launches nor closes; the third end is final.
        if (pendingCount_ < 1 && finishedCount_ >= tasks_.Count()) {
            final = true;
            // Set before the final record goes out, so that ClearTasks is already permitted when
            // the handler receives it.
            allTerminated_ = true;
            if (!direct)
                DeliverTermination(AllTerminatedInfo(), false);
        } else if (pendingCount_ >= 1 && threaded_) {
            next = ClaimNextTaskLocked();
        }
    }
    if (direct) {
        DeliverTermination(info, true);
        if (final)
            DeliverTermination(AllTerminatedInfo(), true);
    }
    // Hands freed heap memory back to the system before the next task begins to allocate.
    malloc_trim(0);
    if (next)
        LaunchTask(next);
}

void TCustomEncoder::DeliverTermination(const TTerminateInfo& info, bool direct) {
    if (direct) {
        CallOnTerminate(info);
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(info);
        StartDelivery();
    }
    queueCond_.notify_one();
}

void TCustomEncoder::StartDelivery() {
    if (delivering_)
        return;
    deliveryThread_.start([this] { DeliveryLoop(); });
    // Set only once the thread has started. If start throws, the flag stays false and the next
    // record tries again.
    delivering_ = true;
}

void TCustomEncoder::CallOnTerminate(const TTerminateInfo& info) {
    // Held during the handler, which lets Shutdown wait for a running delivery by taking the same
    // lock. Queued records arrive here on the delivery thread, not the main thread.
    std::lock_guard lock(eventLocks_[efTermination]);
    TerminateInfo = info;
    if (auto handler = OnTerminate.Get())
        (*handler)(*this, info);
}

void TCustomEncoder::DeliveryLoop() {
    for (;;) {
        TTerminateInfo info;
        {
            std::unique_lock lock(queueMutex_);
            // The condition is tested before sleeping, so records queued before this thread got
            // here aren't missed.
            queueCond_.wait(lock, [&] { return !queue_.empty() || queueClosed_; });
            // Closing doesn't discard records: the loop ends only when the queue is empty as well.
            if (queue_.empty())
                return;
            info = std::move(queue_.front());
            queue_.pop_front();
        }
        // The queue lock is already released, so tasks can add records while the handler runs.
        // Catching here keeps one throwing handler from ending the thread and losing the records
        // behind it.
        try {
            CallOnTerminate(info);
        } catch (const std::exception& e) {
            GetLogger().LogFmt(this, llError, "Error occurs Terminate event: %s", e.what());
        }
    }
}

} // namespace ffe
