/*
 * Puts the engine's encoder behind the IEncoder interface, so that a caller holding the interface
 * drives a real ffe::TFFEncoder. Calls pass straight through with their arguments and results
 * unchanged, and exceptions raised by the engine reach the caller. The real work is in the events:
 * each handler of a TEncoderEvents is wrapped in a function of the engine's own signature, which
 * drops the sender and turns pointers into references.
 */
#include "IEncoder.h"

#include <utility>

namespace {

class TEngineEncoder final : public IEncoder {
public:
    bool LibrariesLoaded() const override { return encoder_.LibrariesLoaded(); }
    bool LoadLibraries(const std::string& folder) override { return encoder_.LoadLibraries(folder); }
    int AddTask(const std::string& fileName, ffe::TInputOptions* options) override {
        return encoder_.AddTask(fileName, options);
    }
    bool SetOutputFile(int taskIndex, const std::string& fileName, ffe::TOutputOptions* options) override {
        return encoder_.SetOutputFile(taskIndex, fileName, options);
    }
    void RemoveTask(int taskIndex) override { encoder_.RemoveTask(taskIndex); }
    void ClearTasks() override { encoder_.ClearTasks(); }
    void StartTask(int maxThreads) override { encoder_.StartTask(maxThreads); }
    void PauseTask() override { encoder_.PauseTask(); }
    void ResumeTask() override { encoder_.ResumeTask(); }
    void StopTask(bool wait) override { encoder_.StopTask(wait); }
    bool Working() const override { return encoder_.Working(); }
    bool AllTerminated() const override { return encoder_.AllTerminated(); }
    std::string LastError() const override { return encoder_.LastError(); }
    // The priority is a plain member of the engine's encoder, not a setter, so this is an
    // assignment where the neighbours are calls.
    void SetThreadPriority(ffe::TThreadPriority priority) override { encoder_.ThreadPriority = priority; }
    void SetPreview(bool value) override { encoder_.SetPreview(value); }

    void SetEvents(TEncoderEvents events) override {
        // Shared by the bound handlers, so that a worker inside one of them
        // keeps the functions alive while they are replaced.
        auto shared = std::make_shared<const TEncoderEvents>(std::move(events));
        // Each event is bound only if its function is set. An empty std::function would throw when
        // called, so nullptr is set instead, which also removes the handler of an earlier
        // SetEvents. The lambda captures the shared pointer by value and so holds the whole set of
        // events, not just its own function.
        encoder_.OnProgress.Set(shared->OnProgress ? ffe::TProgressEvent([shared](auto&, ffe::PProgressInfo info) {
            shared->OnProgress(*info);
        })
                                                   : nullptr);
        encoder_.OnTerminate.Set(shared->OnTerminate
                                     ? ffe::TTerminateEvent([shared](auto&, const ffe::TTerminateInfo& info) {
                                           shared->OnTerminate(info);
                                       })
                                     : nullptr);
        encoder_.OnVideoInputHook.Set(shared->OnVideoInputHook
                                          ? ffe::TVideoHookEvent([shared](auto&, ffe::PHookInfo hook) {
                                                shared->OnVideoInputHook(*hook);
                                            })
                                          : nullptr);
        encoder_.OnVideoOutputHook.Set(shared->OnVideoOutputHook
                                           ? ffe::TVideoHookEvent([shared](auto&, ffe::PHookInfo hook) {
                                                 shared->OnVideoOutputHook(*hook);
                                             })
                                           : nullptr);
        // Only the task index and the timestamp go on; the sample buffer and the values that
        // describe it are dropped here, so a listener can follow the audio's position but not read
        // or change its sound.
        encoder_.OnAudioHook.Set(shared->OnAudioHook
                                     ? ffe::TAudioHookEvent([shared](auto&, int task, int64_t pts, uint8_t*, int,
                                                                     int, int, int) { shared->OnAudioHook(task, pts); })
                                     : nullptr);
    }

private:
    ffe::TFFEncoder encoder_;
};

} // namespace

// The caller owns the encoder; the engine object is a member of the adapter and is destroyed with
// it.
std::unique_ptr<IEncoder> MakeEngineEncoder() { return std::make_unique<TEngineEncoder>(); }
