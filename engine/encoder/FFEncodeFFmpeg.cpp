// The encoder's tasks are transcoding tasks: this binds one to the encoder's
// task interface and its option records.
#include <memory>

#include "encoder/FFEncode.h"
#include "transcode/FFmpeg.h"

namespace ffe {

namespace {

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
        task_.ResetState();
        task_.Verbose = verbose;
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

    bool AddInputFile(const std::string& fileName) override { return task_.AddInputFile(fileName); }
    int AddOutputFile(const std::string& fileName, bool join) override {
        return task_.AddOutputFile(fileName, join);
    }
    int InputFileCount() const override { return task_.InputFileCount(); }
    int OutputFileCount() const override { return task_.OutputFileCount(); }
    std::string LastError() const override { return task_.LastError; }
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

    void Start(bool threaded, TThreadPriority priority) override {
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
    TCustomFFmpeg::TVideoHookProc VideoHook(bool output) {
        return [this, output](TCustomFFmpeg&, Bitmap& bitmap, int frame, int64_t pts, bool& update, bool& stop) {
            events_->TaskVideoHook(*this, output, &bitmap, frame, pts, update, stop);
        };
    }

    void SetOption(const std::string& name, const std::string& value) override { task_.SetOption(name, value); }
    bool SetDefaultOptionInt(const std::string& name, int value) override {
        return task_.SetDefaultOptionInt(name, value);
    }
    void ApplyTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm) override {
        task_.ApplyTarget(type, norm, fallbackNorm);
    }
    void SetTotalDuration(int64_t microseconds) override { task_.TotalDuration = microseconds; }
    void SetRecordingTimestamp(int64_t seconds) override { task_.RecTimestamp = seconds; }

    ITaskEvents* events_ = nullptr;
    TFFmpeg task_;
};

} // namespace

TFFEncoder::TFFEncoder() {
    SetTaskFactory([] { return std::make_unique<TFFmpegTask>(); });
}

} // namespace ffe
