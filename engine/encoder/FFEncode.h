// The encoder component: the host's only entry into the transcoder. It owns a
// list of tasks, runs them N at once, and reports their progress, hooks,
// previews and terminations, ending with a final event (task index -1).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/FFEncodeOptions.h"
#include "encoder/FFEncodeTask.h"
#include "support/FFBaseComponent.h"
#include "support/MainThread.h"

namespace ffe {

class TCustomEncoder;

using PProgressInfo = TProgressInfo*;

// How a task ended, from the fields of its termination record.
enum class TTaskOutcome { toFinished, toFinishedWithWarnings, toStopped, toFailed };

struct TTerminateInfo {
    int TaskIndex = -1;
    bool Finished = false;
    bool Exception = false;
    std::string ExceptionMsg;
    // Finished, but the source is damaged or cut short: the output holds what
    // could be decoded, up to TimeReached. WarningMsg says what was wrong.
    bool Warning = false;
    std::string WarningMsg;
    // How far the output got, in microseconds of its time line; -1 when
    // nothing was written.
    int64_t TimeReached = -1;

    TTaskOutcome Outcome() const {
        if (Exception)
            return TTaskOutcome::toFailed;
        if (!Finished)
            return TTaskOutcome::toStopped;
        return Warning ? TTaskOutcome::toFinishedWithWarnings : TTaskOutcome::toFinished;
    }
};

struct TPreviewInfo {
    int TaskIndex = -1;
    const ffe::Bitmap* Bitmap = nullptr;
    int FrameNumber = 0;
    int64_t PTS = 0;
};

struct THookInfo {
    int TaskIndex = -1;
    ffe::Bitmap* Bitmap = nullptr;
    int FrameNumber = 0;
    int64_t PTS = 0;
    bool Update = true;
    bool StopHook = false;
};
using PHookInfo = THookInfo*;

using TProgressEvent = std::function<void(TCustomEncoder& sender, PProgressInfo info)>;
using TTerminateEvent = std::function<void(TCustomEncoder& sender, const TTerminateInfo& info)>;
using TPreviewBitmapEvent = std::function<void(TCustomEncoder& sender, const TPreviewInfo& info)>;
using TVideoHookEvent = std::function<void(TCustomEncoder& sender, PHookInfo info)>;
using TAudioHookEvent = std::function<void(TCustomEncoder& sender, int taskIndex, int64_t pts, uint8_t* sample,
                                           int size, int sampleRate, int channels, int sampleFormat)>;

// A handler that may be replaced or cleared while another thread calls it:
// each call works on its own reference, never on a half-written one.
template <class Fn>
class THandler {
public:
    void Set(Fn fn) {
        auto p = fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr;
        std::lock_guard lock(mutex_);
        fn_ = std::move(p);
    }
    std::shared_ptr<const Fn> Get() const {
        std::lock_guard lock(mutex_);
        return fn_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Fn> fn_;
};

// Owns its tasks: removing or clearing frees them.
class TFFmpegList {
public:
    int Add(std::unique_ptr<TEncoderTask> task);
    void Clear();
    void Delete(int index);
    TEncoderTask& Get(int index) const;
    int IndexOf(const TEncoderTask* task) const;
    int Count() const;
    void PauseAll();
    void ResumeAll();
    void StopAll(bool wait);
    void SetPreviewFlagsAll(uint8_t flags);
    // The tasks in list order, for walking them outside the list's lock.
    std::vector<TEncoderTask*> Snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<TEncoderTask>> items_;
};

class TCustomEncoder : public TFFBaseComponent, private ITaskEvents {
public:
    using TaskFactory = std::function<std::unique_ptr<TEncoderTask>()>;

    TCustomEncoder();
    ~TCustomEncoder() override;
    TCustomEncoder(const TCustomEncoder&) = delete;
    TCustomEncoder& operator=(const TCustomEncoder&) = delete;

    bool LibrariesLoaded() const;
    bool LoadLibraries(const std::string& folder);
    int AddTask(const std::string& fileName, TInputOptions* options = nullptr);
    bool SetOutputFile(int taskIndex, const std::string& fileName, TOutputOptions* options = nullptr);
    void RemoveTask(int taskIndex);
    void ClearTasks();
    void StartTask(int maxThreads);
    void PauseTask();
    void ResumeTask();
    void StopTask(bool wait);

    void SetPreview(bool value);
    void SetPreviewBitmap(bool value);
    void SetProgressInterval(int milliseconds);
    bool Preview() const { return preview_; }
    bool PreviewBitmap() const { return previewBitmap_; }
    int ProgressInterval() const { return progressInterval_; }

    const std::string& LastError() const { return lastError_; }
    bool Working() const { return ReadRunState(working_); }
    bool AllTerminated() const { return ReadRunState(allTerminated_); }
    bool Threaded() const { return ReadRunState(threaded_); }
    int FinishedCount() const { return ReadRunState(finishedCount_); }
    int NextTaskIndex() const { return ReadRunState(nextTaskIndex_); }
    int PendingCount() const { return ReadRunState(pendingCount_); }
    int TaskCount() const { return tasks_.Count(); }

    std::atomic<TThreadPriority> ThreadPriority{TThreadPriority::tpNormal};
    std::atomic<bool> TriggerEventInMainThread{true};
    int TaskVerbose = 1;

    // The records of the latest event of each family.
    TProgressInfo ProgressInfo;
    TTerminateInfo TerminateInfo;
    TPreviewInfo PreviewInfo;
    THookInfo HookInfo;

    THandler<TAudioHookEvent> OnAudioHook;
    THandler<TVideoHookEvent> OnVideoInputHook;
    THandler<TVideoHookEvent> OnVideoOutputHook;
    THandler<TPreviewBitmapEvent> OnPreviewBitmap;
    THandler<TProgressEvent> OnProgress;
    THandler<TTerminateEvent> OnTerminate;

    // Makes the tasks AddTask creates (tests give scripted ones).
    void SetTaskFactory(TaskFactory factory) { factory_ = std::move(factory); }

protected:
    virtual void DoVideoInputHook(TEncoderTask& task, THookInfo& info);
    virtual void DoVideoOutputHook(TEncoderTask& task, THookInfo& info);
    virtual void DoPreviewBitmap(TEncoderTask& task, const TPreviewInfo& info);
    virtual void DoProgress(TEncoderTask& task, TProgressInfo& info);
    virtual void DoTerminate(TEncoderTask& task);
    // Stops and frees every task and ends the deliveries. A derived encoder
    // calls it first in its own destructor, so that no task calls into it
    // while it is being taken apart.
    void Shutdown();

    void DoAudioHook(TEncoderTask& task, uint8_t* samples, int64_t pts, int size, int sampleRate,
                     int channels, int sampleFormat);

private:
    enum EventFamily { efAudioHook, efPreviewBitmap, efProgress, efTermination, efVideoHooks, efCount };

    void TaskProgress(TEncoderTask& task, const TProgressInfo& progress) override;
    void TaskPreviewBitmap(TEncoderTask& task, const Bitmap* bitmap, int frameNumber, int64_t pts) override;
    void TaskVideoHook(TEncoderTask& task, bool output, Bitmap* bitmap, int frameNumber, int64_t pts,
                       bool& update, bool& stopHook) override;
    void TaskAudioHook(TEncoderTask& task, uint8_t* samples, int64_t pts, int size, int sampleRate,
                       int channels, int sampleFormat) override;
    void TaskTerminated(TEncoderTask& task) override { DoTerminate(task); }
    void CallVideoHook(const THandler<TVideoHookEvent>& on, THookInfo& info);

    void Guard(const char* operation) const;
    // The files of every task, in list order.
    std::vector<const TTaskFiles*> BatchFiles() const;
    template <class T>
    T ReadRunState(const T& field) const {
        std::lock_guard lock(runMutex_);
        return field;
    }
    uint8_t PreviewFlags() const { return (preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0); }
    // Under runMutex_: picks the next task to start, or nullptr.
    TEncoderTask* ClaimNextTaskLocked();
    void LaunchTask(TEncoderTask* task);
    // Delivers a termination record: queued for the delivery thread, or
    // (tasks running on the caller) at once.
    void DeliverTermination(const TTerminateInfo& info, bool direct);
    void CallOnTerminate(const TTerminateInfo& info);
    void DeliveryLoop();
    // Starts the thread that delivers the terminations, once; queueMutex_
    // held. Raises std::system_error when no thread can be had.
    void StartDelivery();
    void FreeAllTasks();
    // Waits that pump the main thread can run host calls that free tasks;
    // such calls are held back until the outermost wait returns.
    class WaitScope;

    TFFmpegList tasks_;
    TaskFactory factory_;
    std::string lastError_;
    bool preview_ = false;
    bool previewBitmap_ = false;
    std::atomic<int> progressInterval_{500};

    std::mutex eventLocks_[efCount];

    // The run state; changed only under runMutex_ once tasks run.
    mutable std::mutex runMutex_;
    int finishedCount_ = 0;
    int nextTaskIndex_ = -1;
    int pendingCount_ = 0;
    bool allTerminated_ = false;
    bool threaded_ = false;
    bool working_ = false;
    bool destroying_ = false;
    std::vector<const TEncoderTask*> counted_; // termination counted

    int waitDepth_ = 0; // main thread only
    bool shutDown_ = false;
    bool clearDeferred_ = false;

    // The ordered termination delivery.
    std::mutex queueMutex_;
    std::condition_variable queueCond_;
    std::deque<TTerminateInfo> queue_;
    bool queueClosed_ = false;
    bool delivering_ = false;
    EngineThread deliveryThread_;
};

// The encoder over transcoding tasks.
class TFFEncoder : public TCustomEncoder {
public:
    TFFEncoder();
    ~TFFEncoder() override { Shutdown(); }
};

} // namespace ffe
