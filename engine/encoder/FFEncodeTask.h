// What the encoder drives: one conversion task with its run control, and the
// events a running task reports back to its encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/FFEncodeFiles.h"
#include "encoder/FFEncodeOptions.h"

namespace ffe {

class Bitmap;

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The nice value a worker of that priority runs with: idle 19 ...
// time-critical -15.
int NiceValue(TThreadPriority priority);

// One progress report. A task leaves TaskIndex alone: the encoder fills it in.
struct TProgressInfo {
    int TaskIndex = -1;
    int InputIndex = -1;
    int Frame = -1;
    int Fps = -1;
    float Quality = -1.0f;
    float BitRate = 0.0f;
    int64_t OutputSize = 0;
    int64_t OutputTime = 0;
    int64_t Duration = -1;
};

class TEncoderTask;

// Implemented by the encoder. A task calls these on its worker (or on the
// thread that terminates it); an exception thrown by the host's handler comes
// back out of TaskProgress, TaskPreviewBitmap and TaskAudioHook and ends the run.
class ITaskEvents {
public:
    virtual ~ITaskEvents() = default;
    virtual void TaskProgress(TEncoderTask& task, const TProgressInfo& progress) = 0;
    virtual void TaskPreviewBitmap(TEncoderTask& task, const Bitmap* bitmap, int frameNumber, int64_t pts) = 0;
    // output: the output hook, else the input hook. update and stopHook are in
    // and out.
    virtual void TaskVideoHook(TEncoderTask& task, bool output, Bitmap* bitmap, int frameNumber, int64_t pts,
                               bool& update, bool& stopHook) = 0;
    virtual void TaskAudioHook(TEncoderTask& task, uint8_t* samples, int64_t pts, int size,
                               int sampleRate, int channels, int sampleFormat) = 0;
    // Raised exactly once per task, after its run (or instead of it).
    virtual void TaskTerminated(TEncoderTask& task) = 0;
};

class TEncoderTask {
public:
    static constexpr int MaxFiles = 20;

    virtual ~TEncoderTask() = default;

    // Configuration, on the main thread before the run.
    virtual IOptionSink& Options() = 0;
    // All option state back to its defaults; then the encoder's verbosity,
    // preview flags and event sink.
    virtual void Prepare(int verbose, uint8_t previewFlags, ITaskEvents* events) = 0;
    // Both raise the reason a file is refused. AddOutputFile returns the
    // output count.
    virtual void AddInputFile(const std::string& fileName) = 0;
    virtual int AddOutputFile(const std::string& fileName, bool join) = 0;
    virtual int InputFileCount() const = 0;
    virtual int OutputFileCount() const = 0;
    virtual void SetHooks(bool audio, bool videoInput, bool videoOutput, int bitDepth) = 0;
    // Called after each configuration step of the encoder: a queued task may
    // let its opened files and codec contexts go until it starts (the next
    // configuration call or Start takes them back).
    virtual void Park() {}

    // Run control. Start(false) runs the task to its end on the caller;
    // Start(true) runs it on a worker of its own. A task starts at most once.
    virtual void Start(bool threaded, TThreadPriority priority) = 0;
    // A running task is asked to stop (and with wait, waited for); one that
    // never ran is terminated from a thread of its own.
    virtual void Stop(bool wait) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetProgressIntervalUs(int64_t microseconds) = 0;
    virtual void SetPreviewFlags(uint8_t flags) = 0;

    // The outcome, read when the termination is raised.
    virtual bool Completed() const = 0;
    virtual bool ErrorOccurred() const = 0;
    virtual std::string ErrorMessage() const = 0;
    // Why a finished task's output is not the whole source; empty when it is.
    virtual std::string WarningMessage() const { return {}; }
    // How far the output got, in microseconds; -1 when nothing was written.
    virtual int64_t TimeReached() const { return -1; }

    // Copies of the records each file was given.
    std::vector<TInputOptions> InputOptionCopies;
    std::vector<TOutputOptions> OutputOptionCopies;
    // The files it reads and writes, for the batch's clash checks.
    TTaskFiles Files;
    // The log label of the thread that added it: the run's lines carry it too.
    std::string LogLabel;
};

} // namespace ffe
