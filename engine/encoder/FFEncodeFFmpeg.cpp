// The encoder's tasks are transcoding tasks: this binds one to the encoder's
// task interface and its option records.
//
// A queued task keeps only the list of its configuration calls. Each call is
// made on the task at once, so that a bad option, an input that does not
// open and an output that cannot be written are refused when queued; the
// opened files and codec contexts are then let go, and the list is played
// again when the next call needs them and when the task runs. Outputs are
// written only by the run: while queued they go to a sink that writes
// nothing, and whether the file can be written is checked without creating it.
#include <functional>
#include <memory>
#include <vector>

#include "encoder/FFEncode.h"
#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"
#include "transcode/FFmpeg.h"

namespace ffe {

namespace {

int DiscardWrite(void*, uint8_t*, int size) { return size; }

IoContextPtr DiscardingIO() {
    return NewIoContext(4096, true, nullptr, nullptr, DiscardWrite, nullptr);
}

// Why the output cannot be written, or empty; only names the file protocol
// opens are checked (other outputs are reached when the task runs).
std::string OutputNotWritable(const std::string& fileName) {
    const char* protocol = lavf.avio_find_protocol_name(ToLibraryName(fileName).c_str());
    if (!protocol || std::string(protocol) != "file")
        return {};
    const int error = CreatableError(FromLibraryName(ToLibraryName(fileName)));
    return error ? ErrorText(fileName, AVERROR(error)) : std::string();
}

class TFFmpegTask final : public TEncoderTask, private IOptionSink {
public:
    ~TFFmpegTask() override {
        // No event may reach an encoder that is letting this task go.
        task_.SetProgressProc(nullptr);
        task_.SetTerminateProc(nullptr);
        task_.SetPreviewBitmapProc(nullptr);
        task_.SetAudioHook(nullptr);
        task_.SetVideoInputHook(nullptr);
        task_.SetVideoOutputHook(nullptr);
    }

    IOptionSink& Options() override { return *this; }

    void Prepare(int verbose, uint8_t previewFlags, ITaskEvents* events) override {
        steps_.clear();
        parked_ = false;
        inputs_ = outputs_ = 0;
        verbose_ = verbose;
        task_.ResetState();
        task_.Options.Verbose = verbose;
        task_.SetPreviewFlags(previewFlags);
        task_.SetProgressProc([this, events](TCustomFFmpeg&, const TRunProgress& p) {
            events->TaskProgress(*this, TProgressInfo{-1, p.InputIndex, p.Frame, p.Fps, p.Quality, p.BitRate,
                                                      p.OutputSize, p.OutputTime, p.Duration});
        });
        task_.SetTerminateProc([this, events](TCustomFFmpeg&) { events->TaskTerminated(*this); });
        task_.SetPreviewBitmapProc([this, events](TCustomFFmpeg&, const Bitmap& bitmap, int frame, int64_t pts) {
            events->TaskPreviewBitmap(*this, &bitmap, frame, pts);
        });
        events_ = events;
    }

    void AddInputFile(const std::string& fileName) override {
        Unpark();
        task_.AddInputFile(fileName);
        inputs_ = task_.InputFileCount();
        steps_.push_back([fileName](TFFmpeg& t, bool) { t.AddInputFile(fileName); });
    }
    int AddOutputFile(const std::string& fileName, bool join) override {
        Unpark();
        if (std::string failure = OutputNotWritable(fileName); !failure.empty())
            throw FFmpegException(failure);
        const int index = AddOutput(task_, fileName, join, false);
        outputs_ = task_.OutputFileCount();
        steps_.push_back(
            [this, fileName, join](TFFmpeg& t, bool run) { AddOutput(t, fileName, join, run); });
        return index;
    }
    int InputFileCount() const override { return parked_ ? inputs_ : task_.InputFileCount(); }
    int OutputFileCount() const override { return parked_ ? outputs_ : task_.OutputFileCount(); }

    void Park() override {
        if (parked_)
            return;
        // No option contexts either: the replay makes fresh ones.
        task_.ReleaseAll();
        task_.ResetOptions();
        discard_.reset();
        parked_ = true;
    }
    void SetHooks(bool audio, bool videoInput, bool videoOutput, int bitDepth) override {
        task_.HookBitDepth = bitDepth;
        if (audio)
            task_.SetAudioHook([this](TCustomFFmpeg&, uint8_t* samples, int64_t pts, int size, int rate,
                                      int channels, int format) {
                events_->TaskAudioHook(*this, samples, pts, size, rate, channels, format);
            });
        if (videoInput)
            task_.SetVideoInputHook(VideoHook(false));
        if (videoOutput)
            task_.SetVideoOutputHook(VideoHook(true));
    }

    // The run opens the files again, this time writing the outputs.
    void Start(bool threaded, TThreadPriority priority) override {
        Park();
        // Runs on the thread that runs the task; one run on the caller's
        // thread gives the caller its own label back.
        task_.DeferredConfiguration = [this](TCustomFFmpeg&) {
            SetThreadLogLabel(LogLabel);
            Replay(true);
        };
        const TThreadLogLabel callerLabel(ThreadLogLabel());
        if (task_.Start(threaded, NiceValue(priority)))
            task_.ReleaseWorker();
    }
    void Stop(bool wait) override { task_.Stop(wait); }
    void Pause() override { task_.Pause(); }
    void Resume() override { task_.Resume(); }
    void SetProgressIntervalUs(int64_t microseconds) override { task_.ProgressIntervalUs = microseconds; }
    void SetPreviewFlags(uint8_t flags) override { task_.SetPreviewFlags(flags); }
    bool Completed() const override { return task_.Completed(); }
    bool ErrorOccurred() const override { return task_.ErrorOccurred(); }
    std::string ErrorMessage() const override { return task_.ErrorMessage(); }
    std::string WarningMessage() const override { return task_.WarningMessage(); }
    int64_t TimeReached() const override { return task_.TimeReached(); }

private:
    using TStep = std::function<void(TFFmpeg& task, bool run)>;

    // Writes to the file only for the run.
    int AddOutput(TFFmpeg& t, const std::string& fileName, bool join, bool run) {
        if (!run) {
            if (!discard_)
                discard_ = DiscardingIO();
            t.Options.NextIO = discard_.get();
        }
        return t.AddOutputFile(fileName, join);
    }

    // The configuration again, from the defaults.
    void Replay(bool run) {
        task_.ResetState();
        task_.Options.Verbose = verbose_;
        for (const TStep& step : steps_)
            step(task_, run);
    }
    // The library already said what it had to say about these files.
    void Unpark() {
        if (!parked_)
            return;
        parked_ = false;
        TQuietLibraryLog quiet;
        Replay(false);
    }
    // Makes the call now and keeps it for the replays.
    template <typename Call> auto Record(Call call) {
        Unpark();
        steps_.push_back([call](TFFmpeg& t, bool) { call(t); });
        try {
            return call(task_);
        } catch (...) {
            steps_.pop_back();
            throw;
        }
    }

    TCustomFFmpeg::TVideoHookProc VideoHook(bool output) {
        return [this, output](TCustomFFmpeg&, Bitmap& bitmap, int frame, int64_t pts, bool& update, bool& stop) {
            events_->TaskVideoHook(*this, output, &bitmap, frame, pts, update, stop);
        };
    }

    void SetOption(const std::string& name, const std::string& value) override {
        Record([name, value](TFFmpeg& t) { t.SetOption(name, value); });
    }
    bool SetDefaultOptionInt(const std::string& name, int value) override {
        return Record([name, value](TFFmpeg& t) { return t.SetDefaultOptionInt(name, value); });
    }
    void ApplyTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm) override {
        Record([type, norm, fallbackNorm](TFFmpeg& t) { t.ApplyTarget(type, norm, fallbackNorm); });
    }
    void SetTotalDuration(int64_t microseconds) override {
        Record([microseconds](TFFmpeg& t) { t.TotalDuration = microseconds; });
    }
    void SetRecordingTimestamp(int64_t seconds) override {
        Record([seconds](TFFmpeg& t) { t.Options.RecTimestamp = seconds; });
    }

    ITaskEvents* events_ = nullptr;
    std::vector<TStep> steps_;
    bool parked_ = false;
    int inputs_ = 0, outputs_ = 0; // while parked
    int verbose_ = 1;
    IoContextPtr discard_;         // the outputs' sink while queued
    TFFmpeg task_;
};

} // namespace

TFFEncoder::TFFEncoder() {
    SetTaskFactory([] { return std::make_unique<TFFmpegTask>(); });
}

} // namespace ffe
