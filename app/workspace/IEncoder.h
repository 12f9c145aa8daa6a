// What the conversion list needs of the encoder, so that the list can be
// driven by a scripted encoder in tests. The program's implementation is
// TEncoderAdapter over the engine's TFFEncoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "encoder/FFEncode.h"

// The encoder's events. Progress arrives on the main thread; a termination
// may arrive on any thread, in delivery order, ending with the final record
// (task index -1); the hooks run on the task's worker.
struct TEncoderEvents {
    std::function<void(const ffe::TProgressInfo& info)> OnProgress;
    std::function<void(const ffe::TTerminateInfo& info)> OnTerminate;
    std::function<void(ffe::THookInfo& hook)> OnVideoInputHook;
    std::function<void(ffe::THookInfo& hook)> OnVideoOutputHook;
    std::function<void(int taskIndex, int64_t pts)> OnAudioHook;
};

class IEncoder {
public:
    virtual ~IEncoder() = default;

    virtual bool LibrariesLoaded() const = 0;
    virtual bool LoadLibraries(const std::string& folder) = 0;
    // -1 with LastError when the input cannot be opened. Raises while working.
    virtual int AddTask(const std::string& fileName, ffe::TInputOptions* options) = 0;
    // False with LastError. Raises while working.
    virtual bool SetOutputFile(int taskIndex, const std::string& fileName, ffe::TOutputOptions* options) = 0;
    virtual void RemoveTask(int taskIndex) = 0;
    // Raises until every started task has terminated.
    virtual void ClearTasks() = 0;
    virtual void StartTask(int maxThreads) = 0;
    virtual void PauseTask() = 0;
    virtual void ResumeTask() = 0;
    // With wait, returns once every running task has ended; the terminations
    // may still be on their way.
    virtual void StopTask(bool wait) = 0;
    virtual bool Working() const = 0;
    virtual bool AllTerminated() const = 0;
    virtual std::string LastError() const = 0;
    virtual void SetThreadPriority(ffe::TThreadPriority priority) = 0;
    // Every task, running or added later, shows its output pictures in a
    // preview window while it converts.
    virtual void SetPreview(bool value) = 0;
    // Replaces every handler; empty functions unbind.
    virtual void SetEvents(TEncoderEvents events) = 0;
};

// The engine's encoder behind the seam.
std::unique_ptr<IEncoder> MakeEngineEncoder();
