// The run records of one transcode: per input file, per input stream and per
// output stream. They live from the set-up to the end of the run and own what
// they hold (RAII), so every way out of the run releases them exactly once.
// The codec contexts themselves belong to the task's InputCodecs/OutputCodecs;
// a record only points at them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFPtr.h"
#include "support/MainThread.h"
#include "transcode/FFmpegTypes.h"

namespace ffe {

// A statistics file the run writes (first-pass log, per-frame statistics):
// under its working name until it is finished, as every output.
class TStatsFile {
  public:
    // nullptr-like when name cannot be written (errno tells why).
    static TStatsFile Create(const std::string& name) {
        TStatsFile stats;
        if (!TWorkingFile::Wanted(name)) {
            stats.File.reset(std::fopen(name.c_str(), "wb"));
            return stats;
        }
        stats.Working = TWorkingFile::Create(name);
        if (stats.Working)
            stats.File.reset(std::fopen(stats.Working->WorkingName().c_str(), "wb"));
        return stats;
    }
    explicit operator bool() const { return static_cast<bool>(File); }
    std::FILE* get() const { return File.get(); }
    // Closed and given its name: empty when done, else why it is lost.
    std::string Finish() {
        const bool written = File && std::fclose(File.release()) == 0;
        if (!Working)
            return {};
        std::string lost = written ? Working->Commit(true) : Working->FinalName() + ": " + std::strerror(errno);
        Working.reset();
        return lost;
    }

  private:
    std::unique_ptr<TWorkingFile> Working; // outlives File, which writes to it
    FilePtr File;
};

struct TInputFileState {
    bool EofReached = false;
    int FirstStream = 0; // position of the file's stream 0 in the input stream table
    int StreamCount = 0;
    std::vector<PacketPtr> ReadAhead; // read before the loop, handed to it first
    std::size_t ReadAheadTaken = 0;
};

struct TInputStreamState {
    int FileIndex = 0;
    int StreamIndex = 0;
    AVStream* Stream = nullptr;
    AVCodecContext* Decoder = nullptr; // the task's context for this stream; open when decoding
    const AVCodec* Codec = nullptr;    // the decoder chosen when the input was opened
    bool Discard = true;               // until an output stream takes its data
    bool DecodingNeeded = false;
    int PictureCount = 0;
    int64_t WallStart = 0;             // microseconds, for rate emulation
    int64_t NextPts = AV_NOPTS_VALUE;  // microseconds
    int64_t Pts = 0;                   // microseconds
    bool IsStart = true;
    bool MultiFrameWarned = false; // "Multiple frames in a packet" was logged
    bool PastRecordingTime = false;
    bool Flushed = false;
    int64_t Reached = AV_NOPTS_VALUE; // end of the latest packet read, microseconds
    bool ClipStarted = false;         // a frame at or after the input's start time went out
    // Before that: the latest picture decoded (the one showing at the start
    // time), or the first sound frame cut at the start time.
    FramePtr ClipFrame;

    // ===== audio and video paths =====
};

struct TOutputStreamState {
    int FileIndex = 0;   // output file number (join mode: the input whose data it carries)
    int StreamIndex = 0;
    int SourceIndex = 0; // input stream table position that feeds it
    AVFormatContext* File = nullptr;
    AVStream* Stream = nullptr;
    AVCodecContext* Encoder = nullptr; // null for a stream copy
    const AVCodec* Codec = nullptr;
    bool StreamCopy = false;
    bool EncodingNeeded = false;
    bool StripSliceTable = false; // RealVideo 1/2 copied into rm (see CopyPacket)
    int64_t FirstCopiedUs = 0;    // there: the source's time of the first picture copied
    TAskedGeometry Asked;         // its picture as asked; the bands are read at set-up
    int FrameNumber = 0; // video frames (duplicates included), or packets copied
    TInputStreamState* SyncInput = nullptr;
    int64_t NextOutPts = 0; // encoder time base: frames for video, samples for audio
    TStatsFile PassLog;     // first-pass statistics, open while encoding pass 1
    std::vector<BsfContextPtr> BitstreamFilters;
    AVCodecID SavedCodecId = AV_CODEC_ID_NONE;
    bool InActiveGroup = false;
    // End (pts + duration) of the last packet written, in Stream->time_base;
    // AV_NOPTS_VALUE before the first one. The output's position in time.
    int64_t EndPts = AV_NOPTS_VALUE;
    // From the encoder's quality side data of the last packet.
    int Quality = 0; // lambda; quality / FF_QP2LAMBDA is the quantizer
    AVPictureType PictType = AV_PICTURE_TYPE_NONE;
    uint64_t Error[4] = {0, 0, 0, 0};

    // ===== audio and video paths =====
    // -- audio: one converter for rate, layout and format, made for the
    // parameters of the first decoded chunk and again when they change.
    bool AudioPathOpen = false;
    bool ResampleNeeded = false; // the rate or the channels differ, or drift is compensated
    SwrContextPtr Resampler; // null when nothing needs converting
    int ResampleInRate = 0;
    AVSampleFormat ResampleInFormat = AV_SAMPLE_FMT_NONE;
    uint64_t ResampleInMask = 0;
    int ResampleInChannels = 0;
    AudioFifoPtr SampleFifo; // in the encoder's format
    FramePtr AudioFrame;         // the frame handed to the encoder
    FramePtr ConvertedAudio;     // the converter's output before it enters the FIFO
    int64_t AudioEndPts = AV_NOPTS_VALUE; // end of the last frame encoded, in samples
    // -- video
    bool CropNeeded = false;
    int BandTop = 0, BandBottom = 0, BandLeft = 0, BandRight = 0;
    int InitialBandTop = 0, InitialBandBottom = 0, InitialBandLeft = 0, InitialBandRight = 0;
    int InitialWidth = 0, InitialHeight = 0;
    int ScaleSrcWidth = 0, ScaleSrcHeight = 0;
    AVPixelFormat ScaleSrcPixFmt = AV_PIX_FMT_NONE;
    SwsContextPtr Scaler;    // made at set-up when the picture is scaled; null: it is not
    FramePtr ScaledPicture;  // the scaler's output, in the encoder's size and format
    FramePtr HookPicture;    // the output hook's copy of the picture to encode
    FramePtr CroppedPicture; // a reference to the picture with the bands cut off
    FramePtr EncodePicture;  // a reference with the encoder's time stamp and flags
    FramePtr PreviousPicture; // the picture encoded last, shown again over a gap
    // A source frame period in output periods, at most one; 0: the source's
    // rate is unknown.
    double SourcePeriods = 0;
    FramePtr FilteredPicture;
    FilterGraphPtr FilterGraph;
    AVFilterContext* InputFilter = nullptr;  // owned by FilterGraph
    AVFilterContext* OutputFilter = nullptr;
    int GraphWidth = 0, GraphHeight = 0;     // the source size the graph was built for
    int GraphScaleWidth = 0, GraphScaleHeight = 0; // the scale before the "vf" text
    AVPixelFormat GraphPixFmt = AV_PIX_FMT_NONE;
};

// The figures of one progress report.
struct TRunProgress {
    int InputIndex = -1; // the input read last; -1 in the final report
    int Frame = -1;      // -1 without video
    int Fps = -1;
    float Quality = -1.0f;
    float BitRate = 0.0f; // kbit/s
    int64_t OutputSize = 0; // bytes
    int64_t OutputTime = 0; // microseconds
    int64_t Duration = -1;  // the task's TotalDuration
};

class TCustomFFmpeg;
using TRunProgressProc = std::function<void(TCustomFFmpeg& task, const TRunProgress& progress)>;
// Raised exactly once per task, after its run or instead of it.
using TRunTerminateProc = std::function<void(TCustomFFmpeg& task)>;

// The run control of a task. Flags are read and written under Mutex; the
// main loop reads StopRequested without it.
struct TRunState {
    mutable std::mutex Mutex;
    std::condition_variable Wake; // resume, stop, and the worker's start latch
    bool Running = false;
    bool Finished = false;
    bool Paused = false;
    bool Completed = false;
    bool ErrorOccurred = false;
    std::string ErrorMessage;
    std::string WarningMessage; // a finished run's output is not the whole source
    int64_t TimeReached = -1;   // microseconds of output written, -1: none
    bool HasThread = false;      // a worker belongs to the running task
    bool WorkerReleased = false; // the start latch is open
    bool TerminationRaised = false;
    std::atomic<bool> StopRequested{false};
    ManualResetEvent RunDone{true};
    ManualResetEvent TerminateDone{true};
    // Joined on destruction, also after Terminated has let the task go: the
    // worker may still be unwinding.
    std::unique_ptr<EngineThread> Worker;
    std::unique_ptr<EngineThread> Terminator;
    std::shared_ptr<const TRunProgressProc> Progress;
    std::shared_ptr<const TRunTerminateProc> Terminate;
};

} // namespace ffe
