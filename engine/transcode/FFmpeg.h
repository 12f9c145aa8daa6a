// One transcoding task: an option list plus file names in, a transcode out.
//
// The class is large; its implementation is split by concern:
//   options, presets, targets, input and output files   FFmpegOptions*.cpp, FFmpegFiles.cpp
//   set-up, main loop, stream copy, progress, run        FFmpegTranscode*.cpp, FFmpegRun.cpp
//   audio and video paths                                FFmpegAudio.cpp, FFmpegVideo.cpp
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inspector/FFUtils.h"
#include "support/FFBaseComponent.h"
#include "support/FFLoad.h"
#include "support/FFmpegException.h"
#include "transcode/FFmpegGeometry.h"
#include "transcode/FFmpegTypes.h"
#include "transcode/FFmpegRecords.h"
#include "transcode/EncodeThread.h"
#include "transcode/FrameHook.h"

namespace ffe {

class TPreviewer;

// ===== options, presets, targets, input and output files =====
// The option state of a task with its defaults, and the files and streams it
// has added. ResetOptions restores a fresh instance.
struct TTaskOptions {
    static constexpr int MaxFiles = 20;       // inputs, and outputs
    static constexpr int MaxStreams = 20;     // "itsscale" and "streamid" indices
    static constexpr int MaxStreamMaps = 400;
    static constexpr int MaxMetaDataMaps = 20;

    // -- files, codecs, maps
    std::vector<InputFormatPtr> InputFiles;
    std::vector<int64_t> InputTsOffset;               // per input, microseconds
    // Per input: where its start time ("ss" before it) lands on the output's
    // time line, microseconds; none when it was opened from its beginning.
    std::vector<int64_t> InputClipStart;
    std::vector<std::vector<double>> InputTsScale;    // [input][stream], 0 = not set
    std::vector<TInputCodec> InputCodecs;             // per input stream, over all inputs
    std::vector<TOutputFile> OutputFileRecords;       // owners, one per created output
    std::vector<AVFormatContext*> OutputFiles;        // join mode repeats the one output
    std::vector<TOutputCodec> OutputCodecs;           // per output stream, over all outputs
    std::vector<TStreamMap> StreamMaps;
    std::vector<TMetaDataMap> MetaDataMaps;
    std::array<int, MaxStreams> StreamIdMap{};        // for the next output; cleared after it
    std::string FileFormat;                           // for the next input or output
    // The caller's I/O for the next input or output, read or written in place
    // of the file its name gives; the caller frees it after the task.
    AVIOContext* NextIO = nullptr;

    // -- video. The options hold what was asked; what is not (0, none) an
    // output takes from the input stream it is mapped to, at set-up (its
    // picture: ResolveGeometry).
    int FrameWidth = 0, FrameHeight = 0;              // "s" as given
    int FrameWidthCut = 0, FrameHeightCut = 0;        // bands given after "s": they come off it
    float FrameAspectRatio = 0;                       // of the display
    AVPixelFormat FramePixFmt = AV_PIX_FMT_NONE;
    int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    std::array<int, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}; // video, audio, data, subtitle
    AVRational FrameRate{0, 0};
    float VideoQScale = 0;                            // 0 = not set
    std::vector<uint16_t> IntraMatrix, InterMatrix;   // 64 coefficients, empty = none
    std::string VideoRcOverride;
    bool VideoDisable = false;
    int VideoDiscard = 0;
    std::string VideoCodecName;
    int VideoStreamCopy = 0;
    uint32_t VideoCodecTag = 0;
    std::string VideoLanguage;
    bool SameQuality = false;
    bool Deinterlace = false;
    int TopFieldFirst = -1;
    int MeThreshold = 0;
    int IntraDcPrecision = 8;
    bool IntraOnly = false;
    bool QpHist = false;
    bool ForceFps = false;
    std::string VideoFilters;
    bool UseVideoFilters = false;
    int VideoChannel = 0;
    std::string VideoStandard;
    int VideoGlobalHeader = 0;
    int VideoSyncMethod = -1;
    bool UseHooks = false;

    // -- audio and subtitles
    int AudioSampleRate = 0;                          // 0, none: the mapped stream's
    int AudioChannels = 0;
    AVSampleFormat AudioSampleFmt = AV_SAMPLE_FMT_NONE;
    float AudioQScale = -99999.0f;                    // -99999 = not set
    bool AudioDisable = false;
    std::string AudioCodecName;
    int AudioStreamCopy = 0;
    uint32_t AudioCodecTag = 0;
    std::string AudioLanguage;
    int AudioVolume = 256;                            // 256 = unchanged
    int AudioSyncMethod = 0;
    float AudioDriftThreshold = 0.1f;                 // seconds
    bool SubtitleDisable = false;
    std::string SubtitleCodecName;
    int SubtitleStreamCopy = 0;
    uint32_t SubtitleCodecTag = 0;
    std::string SubtitleLanguage;

    // -- timing, muxing, diagnostics
    int64_t RecordingTime = INT64_MAX;                // microseconds, INT64_MAX = unlimited
    int64_t StartTime = 0;                            // microseconds
    int64_t RecTimestamp = 0;                         // seconds
    int64_t InputTsOffsetOption = 0;                  // microseconds, for the next input
    int64_t LimitFileSize = 0;                        // bytes, 0 = none
    bool NoOverwrite = false;                         // "n": an output never replaces a file
    std::vector<std::pair<std::string, std::string>> Metadata; // for the next output
    float MuxPreload = 0.5f;                          // seconds
    float MuxMaxDelay = 0.7f;                         // seconds
    bool CopyTs = false;
    bool Shortest = false;
    bool InputSync = false;
    float DtsDeltaThreshold = 10.0f;                  // seconds
    int ProgramId = 0;
    int CopyInitialNonKeyframes = 0;
    bool RateEmu = false;
    bool LoopInput = false;
    int LoopOutput = -1;
    int PassNumber = 0;
    std::string PassLogFile;
    bool HexDump = false, PktDump = false;
    bool DoPsnr = false;
    std::string VStatsFileName;
    bool ExitOnError = false;
    int Verbose = 1;
    int ThreadCount = 0;                              // 0 = the library's automatic count
    bool PgmyuvCompat = false;
    int SwsFlags = SWS_BICUBIC;
    std::vector<std::string> AudioBitstreamFilters, VideoBitstreamFilters,
        SubtitleBitstreamFilters;                     // names, for the next stream of the kind

    // Private codec and muxer options collected by SetDefaultOption, per kind;
    // each new stream (or output) takes a copy.
    DictionaryPtr VideoPrivOpts, AudioPrivOpts, SubtitlePrivOpts, FormatPrivOpts;
};

class TCustomFFmpeg : public TFFBaseComponent {
public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // ===== options, presets, targets, input and output files =====
    // Applies one option; unknown names go to SetDefaultOption. Raises
    // FFmpegException for a rejected value.
    void SetOption(const std::string& name, const std::string& value);
    // What an option applies to (bits; none: the whole task). An input option
    // is consumed by the next input, an output option by the next output, a
    // stream option by the next stream added.
    enum TOptionScope : unsigned { scTask = 0, scInput = 1, scOutput = 2, scStream = 4 };
    struct TOptionEntry {
        std::string_view Name;
        bool TakesValue;
        unsigned Scope;  // TOptionScope bits
        void (*Action)(TCustomFFmpeg& task, const std::string& name, const std::string& value);
    };
    // The options SetOption knows itself, in dispatch order.
    static std::span<const TOptionEntry> OptionTable();
    static const TOptionEntry* FindOption(std::string_view name);
    // Sets a library option on the option contexts; False when no context
    // knows the name or the value is rejected.
    bool SetDefaultOption(const std::string& name, const std::string& value);
    bool SetDefaultOptionInt(const std::string& name, int value);
    // Copies the options SetDefaultOption has set on source (an option context)
    // and that carry all of flags (AV_OPT_FLAG_*) onto target.
    void CopyOptions(const void* source, void* target, int flags) const;
    void ResetOptions();
    void ReleaseAll();
    // With the libraries loaded: ReleaseAll, ResetOptions, fresh option contexts.
    void ResetState();

    // Option handlers, also called directly by the encoder's option records.
    void SetFileFormat(const std::string& value);
    void SetFrameRate(const std::string& value);
    void SetFrameSize(const std::string& value);
    void SetAspect(const std::string& value);
    void SetPixelFormat(const std::string& value);
    void SetSampleFormat(const std::string& value);
    void SetCropTop(int value);
    void SetCropBottom(int value);
    void SetCropLeft(int value);
    void SetCropRight(int value);
    // The picture the options ask as they stand.
    TAskedGeometry AskedGeometry() const;
    void SetQScale(double value);
    void SetBitRate(const std::string& option, const std::string& value);
    void SetVideoCodec(const std::string& value);
    void SetAudioCodec(const std::string& value);
    void SetSubtitleCodec(const std::string& value);
    void SetVideoTag(const std::string& value);
    void SetAudioTag(const std::string& value);
    void SetSubtitleTag(const std::string& value);
    void SetIntraMatrix(const std::string& value);
    void SetInterMatrix(const std::string& value);
    void SetRcOverride(const std::string& value);
    void AddStreamMap(const std::string& value);
    void AddMetaDataMap(const std::string& value);
    void SetTsScale(const std::string& value);
    void SetRecordingTime(const std::string& value);
    void SetRecordingTime(int64_t microseconds); // the no-value marker is ignored
    void SetStartTime(const std::string& value);
    void SetStartTime(int64_t microseconds);      // the no-value marker is ignored
    void SetInputTsOffset(const std::string& value);
    void SetTimestamp(const std::string& value);
    void AddMetadata(const std::string& value);
    void SetStreamId(const std::string& option, const std::string& value);
    void SetPass(int value);
    void SetVStats();
    void SetVStatsFile(const std::string& value);
    void AddBitstreamFilter(const std::string& option, const std::string& value);

    // Presets and targets.
    static std::string FindPreset(const std::string& name);
    static std::vector<std::string> PresetNames(); // the built-in ones, in table order
    void ApplyPreset(const std::string& kind, const std::string& value);
    // A target sets the size, rate and audio format of a disc: whoever
    // applies it (the option or the encoder's record), they are asked as if
    // the user had set them.
    void ApplyTarget(const std::string& targetType, const std::string& norm,
                     const std::string& fallbackNorm);
    void SetTargetOption(const std::string& text);

    // Input and output files; both raise FFmpegException when the file is
    // refused. AddOutputFile returns the new output count.
    void AddInputFile(const std::string& fileName);
    int AddOutputFile(const std::string& fileName, bool join);
    // The demuxer asked for by name (null when none is), and the muxer of an
    // output: the one asked for, else the one its name's extension tells.
    // Both raise FFmpegException when there is none.
    static const AVInputFormat* InputFormat(const std::string& wanted);
    static const AVOutputFormat* OutputFormat(const std::string& wanted,
                                              const std::string& fileName);
    void NewVideoStream(AVFormatContext* output);
    void NewAudioStream(AVFormatContext* output);
    void NewSubtitleStream(AVFormatContext* output);

    int InputFileCount() const { return static_cast<int>(Options.InputFiles.size()); }
    int InputCodecCount() const { return static_cast<int>(Options.InputCodecs.size()); }
    int OutputFileCount() const { return static_cast<int>(Options.OutputFiles.size()); }
    int OutputCodecCount() const { return static_cast<int>(Options.OutputCodecs.size()); }
    // InputTsScale of an input stream; 0 (not set) when none was given.
    double TsScale(int file, int stream) const;
    // The record owning an entry of OutputFiles.
    TOutputFile& OutputRecord(const AVFormatContext* output);

    // What the options asked, with the files and streams added so far.
    TTaskOptions Options;
    TOptionContexts OptionContexts;

    // -- file-operation results, also read by the run control
    bool Joining = false;
    int64_t TotalDuration = -1;                       // microseconds, -1 = no duration

    // ===== set-up, main loop, stream copy, subtitles, progress, run control =====
    // Run control. Start(false) runs the task to its end on the caller.
    // Start(true) creates the worker and returns True; the worker waits until
    // ReleaseWorker(), so the caller can store what the events need first.
    // A task runs at most once; a failed start check and every run failure
    // arrive through the termination callback (ErrorOccurred, ErrorMessage).
    bool Start(bool threaded, int niceValue = 0);
    void ReleaseWorker();
    // The run body: transcode, ReleaseAll, Terminated.
    void Run();
    // A running task is asked to stop; one that never ran is terminated from
    // a thread of its own. With wait: returns when that is done.
    void Stop(bool wait);
    void RequestStop(bool wait);
    void Pause();
    void Resume();
    void SetPreviewFlags(uint8_t flags);

    bool Running() const;
    bool Finished() const;
    bool Paused() const;
    bool StopRequested() const { return RunState.StopRequested.load(); }
    bool Completed() const;
    bool ErrorOccurred() const;
    std::string ErrorMessage() const;
    // Why a completed run's output is not the whole source (it is damaged or
    // cut short); empty when it is.
    std::string WarningMessage() const;
    // How far the output got at the end of the run, in microseconds; -1 when
    // nothing was written.
    int64_t TimeReached() const;

    // When set, the run begins with it (on the worker): it opens the files
    // of a task that was kept without them while it waited, and its failure
    // fails the run. Start then leaves the check for files to the run.
    std::function<void(TCustomFFmpeg& task)> DeferredConfiguration;

    // Callbacks may be replaced or cleared while the worker runs.
    void SetProgressProc(TRunProgressProc proc);
    void SetTerminateProc(TRunTerminateProc proc);

    int64_t ProgressIntervalUs = 500000;
    int64_t PreviewIntervalUs = 100000;
    int HookBitDepth = 24;
    uint8_t PreviewFlags = 0; // bit 0 preview, bit 1 preview bitmap
    bool PreviewFlagsChanged = false;
    // Which hook callbacks the host installed (frames must then be decoded).
    bool AudioHookEnabled = false, VideoInputHookEnabled = false, VideoOutputHookEnabled = false;

    // -- figures of the run, read by the progress report
    int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0; // bytes
    int FramesDup = 0, FramesDrop = 0;
    bool DupDropChanged = false;
    int64_t TimerStart = 0; // wall clock when the main loop started, microseconds

    // ===== audio and video paths =====
    // Host callbacks, called on the worker. A video hook draws on the bitmap;
    // update (in: True) asks for the drawing to be copied into the picture,
    // stop (in: False) detaches the hook for the rest of the task. The audio
    // hook sees the first plane of each decoded chunk (all channels for a
    // packed sample format) and may change it in place.
    using TVideoHookProc = std::function<void(TCustomFFmpeg& task, Bitmap& bitmap, int frameNumber,
                                              int64_t pts, bool& update, bool& stop)>;
    using TPreviewBitmapProc =
        std::function<void(TCustomFFmpeg& task, const Bitmap& bitmap, int frameNumber, int64_t pts)>;
    using TAudioHookProc =
        std::function<void(TCustomFFmpeg& task, uint8_t* samples, int64_t pts, int size,
                           int sampleRate, int channels, int sampleFormat)>;
    // Setting one also tells the set-up that the frames must be decoded.
    void SetAudioHook(TAudioHookProc proc);
    void SetVideoInputHook(TVideoHookProc proc);
    void SetVideoOutputHook(TVideoHookProc proc);
    void SetPreviewBitmapProc(TPreviewBitmapProc proc);
    // Serialises the preview deliveries of all tasks.
    static std::recursive_mutex& PreviewLock();

protected:
    // ===== options, presets, targets, input and output files =====
    // Looks a codec up by name ("" chooses none: id AV_CODEC_ID_NONE, codec null).
    // Raises FFmpegException when it is unknown, of another type, or
    // experimental while strict is -1 or more.
    void ChooseCodec(const std::string& name, AVMediaType type, AVCodecID& id, int strict,
                     bool encoder, const AVCodec** codec = nullptr);
    // A private option of a codec or format, kept in the kind's dictionary;
    // null when no codec or format has it.
    const AVOption* SetPrivateOption(const std::string& name, const std::string& value,
                                     int& result);
    void Crop(int value, int& band, int& cut, int askedSize, const char* name, bool vertical);
    enum TNorm { normPAL, normNTSC, normFilm };
    TNorm DetectNorm(const std::string& fallbackNorm) const;
    // The strictness the option contexts ask for ("strict").
    int Strictness() const;
    void SelectProgram(AVFormatContext* input);
    // Records what an input stream tells the option state; its decoder entry.
    TInputCodec TakeInputStream(AVFormatContext* input, int index, const AVCodec* const forced[3]);
    void LogFrameRates(const AVStream* st);
    // An encoded stream's picture from what its options asked and its mapped
    // input stream (ResolveGeometry); what else they did not ask, that stream
    // gives: rate, pixel and sample format, sample rate and channels. `sizes`:
    // whether this stream writes the encoder's size (not one that shares it).
    void DeriveFromSource(TOutputStreamState& ost, const TInputStreamState& ist, bool sizes);
    void AddDefaultStreams(AVFormatContext* output, bool join);
    // Opens the output's file and sets the muxer parameters.
    void OpenOutput(AVFormatContext* output, const std::string& fileName);
    TOutputCodec& NewStream(AVFormatContext* output, std::vector<std::string>& bitstreamFilters,
                            AVMediaType type, bool streamCopy, uint32_t tag);
    // The stream's encoder by name, else the one the format suggests, with the
    // kind's options from the option slot.
    AVCodecContext* NewEncoder(TOutputCodec& entry, const std::string& codecName, int slot, int typeFlag,
                               uint32_t tag, bool globalHeader);

    // ===== set-up, main loop, stream copy, subtitles, progress, run control =====
    // One whole conversion on the opened inputs and created outputs: set-up,
    // main loop, end of run. Raises FFmpegException on a failure. The run
    // records live only inside it.
    void Transcode();
    void SetUpTranscode();
    void BuildInputTables();
    void BuildOutputTable();
    int ChooseSourceStream(const TOutputStreamState& ost);
    void MapStreams();
    void SetStreamParameters();
    void SetStreamCopyParameters(TOutputStreamState& ost, TInputStreamState& ist);
    void JoinCopiedStream(TOutputStreamState& ost, const TInputStreamState& ist,
                          const TOutputStreamState& first);
    void SetEncodingParameters(TOutputStreamState& ost, TInputStreamState& ist, int n);
    void OpenPassLog(TOutputStreamState& ost, int n);
    void OpenDecoders();
    void OpenEncoders();
    void InitInitialTimes();
    void CopyMetadataMaps();
    void CopyChapters();
    void InitBitstreamFilters();
    void WriteHeaders();
    void LogStreamMapping();
    void LogSessionDescription();
    // Outputs that got no packet or no trailer do not play: they are removed.
    // Those that play take their final names; the names of those kept,
    // comma-separated. One that could not take its name is lost, and why
    // is added to lost.
    std::string RemoveUnplayableOutputs(std::string& lost);
    void ReleaseRunRecords();

    void MainLoop();
    int ChooseInput(const std::vector<bool>& noPacket) const;
    bool OutputReachedMaxFrames(const TOutputStreamState& ost) const;
    void CorrectTimestamps(TInputStreamState& ist, AVPacket* packet);
    int ProcessReadPacket(TInputStreamState& ist, AVPacket* packet);
    // A packet that did not decode: the task fails with "xerror", else it is
    // counted as damage of the source.
    void DecodingFailed(const TInputStreamState& ist);
    // The input's decoders drained at its end (see ProcessPacket).
    void DrainInput(TInputStreamState& ist, bool flushEncoders = true);
    // Notes an input whose packets end well before the duration it declares.
    void CheckInputLength(int file);
    // What made the source's output incomplete; empty when nothing did.
    std::string DamageReport() const;
    // Why output file has nothing in it.
    std::string EmptyOutputReason(int file) const;
    // The smallest position the output streams reached, in seconds (at least 0.01).
    double OutputTimeReached() const;
    // After a failure: trailers, unplayable outputs removed; the kept ones named.
    std::string EndFailedRun();
    // Decodes one packet (nullptr: the input ended: drain the decoder, then,
    // with flushEncoders, let the paths push out what they hold and flush the
    // encoders fed) and hands the result to every output stream it feeds.
    // Negative when decoding failed.
    int ProcessPacket(TInputStreamState& ist, const AVPacket* packet, bool flushEncoders = true);
    int DecodeFrames(TInputStreamState& ist, const AVPacket* packet);
    // What of a decoded frame goes out from the input's start time on, each
    // with its time in microseconds (see FFmpegClipStart.cpp).
    std::vector<std::pair<AVFrame*, int64_t>> FromClipStart(TInputStreamState& ist, AVFrame* frame);
    bool BeforeClipStart(const TInputStreamState& ist, const AVPacket& packet) const;
    void StartCopiedClipsOnKeyPictures();
    // The next packet of input file: what was read ahead first.
    int ReadPacket(int file, AVPacket* packet);
    int DecodeSubtitle(TInputStreamState& ist, const AVPacket* packet);
    void DeliverFrame(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    void ForEachOutputOf(const TInputStreamState& ist,
                         const std::function<void(TOutputStreamState&)>& fn);
    void EmulateRate(const TInputStreamState& ist);
    bool SwitchJoinInput(int& current);
    void WriteTrailers(bool raise);
    void EndOfRun();

    // Sends one frame to the output's encoder (nullptr: flush it) and writes
    // every packet it gives, with the size, quality and statistics accounting.
    // frame->pts is in the encoder's time base. The paths count FrameNumber.
    void EncodeAndWrite(TOutputStreamState& ost, const AVFrame* frame);
    TEncodeThread* EncodeThreadOf(const TOutputStreamState& ost);
    void WriteEncodedPacket(TOutputStreamState& ost, AVPacket* packet);
    // A packet in the output stream's time base, stream index set, through the
    // bitstream filters to the muxer.
    void WritePacket(TOutputStreamState& ost, AVPacket* packet);
    bool FilterPacket(TOutputStreamState& ost, AVBSFContext* bsf, AVPacket* packet);
    void CopyPacket(TOutputStreamState& ost, TInputStreamState& ist, const AVPacket& packet);
    void RefuseUnevenRmPicture(TOutputStreamState& ost, const AVPacket& packet,
                               const TInputStreamState& ist) const;
    void EncodeSubtitle(TOutputStreamState& ost, TInputStreamState& ist, AVSubtitle& subtitle,
                        int64_t pts);

    void ReportProgress(bool final, int currentInput);
    void AppendVideoFigures(std::string& line, TOutputStreamState& ost, bool final,
                            TRunProgress& progress);
    int64_t OutputSizeNow() const;
    void WriteVideoStats(TOutputStreamState& ost, int frameSize);

    // Run control helpers. The main loop calls the wait at the top of every
    // iteration: it blocks while paused and tells whether to stop.
    bool WaitWhilePausedThenCheckStop();
    void RecordFailure(const std::string& message);
    const char* MissingFiles() const;
    void Terminated();
    // Clears the callbacks, stops and joins the worker; the destructor's first step.
    void ShutdownRun();

    std::vector<TInputFileState> InputFileStates;
    std::vector<TInputStreamState> InputStreamStates;
    std::vector<TOutputStreamState> OutputStreamStates;
    int GroupSize = 0; // streams of output 0: the join mode's group
    std::vector<bool> HeaderWritten; // per output, until its trailer is written
    std::vector<int64_t> PacketsWritten; // per output
    std::vector<bool> TrailerWritten; // per output, written without error
    std::string ReadFailure;         // the first read error of the run
    int DecodeErrors = 0;            // packets that did not decode
    std::string CutShort;            // the first input whose packets end early
    std::vector<uint8_t> SubtitleBuffer;
    std::vector<std::unique_ptr<TEncodeThread>> EncodeThreads; // per encoder, see EncodeThreadOf
    TStatsFile VStatsFile;
    std::array<int, 52> QpHistogram{};
    TRunState RunState;

    // ===== audio and video paths =====
    // Called by the set-up for a re-encoded stream before its encoder opens.
    void SetUpAudioPath(TOutputStreamState& ost, TInputStreamState& ist);
    void SetUpVideoPath(TOutputStreamState& ost, TInputStreamState& ist);
    // One decoded frame for one output stream; nullptr when the input ended:
    // push out what the path still holds (the caller flushes the encoder after).
    void DoAudioOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    void DoVideoOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);

    // The first output stream fed by ist: the one that treats each decoded
    // frame once (hooks, volume, input preparation) for all of them.
    bool TreatsInputFrames(const TOutputStreamState& ost, const TInputStreamState& ist) const;
    void TreatAudioChunk(TInputStreamState& ist, AVFrame* frame);
    void OpenAudioConverter(TOutputStreamState& ost, const AVFrame* frame);
    void TakeOverJoinedAudio(TOutputStreamState& ost);
    // Drift handling before a chunk enters the converter (silence goes in
    // here); the count of the chunk's first samples to skip.
    int64_t SyncAudio(TOutputStreamState& ost, TInputStreamState& ist, const AVFrame* frame);
    void ConvertAudio(TOutputStreamState& ost, const uint8_t* const* data, int samples);
    void InsertSilence(TOutputStreamState& ost, int64_t inputSamples, const AVFrame* frame);
    // Encodes whole encoder frames from the FIFO; with final, the rest too.
    void EncodeAudioFifo(TOutputStreamState& ost, bool final);

    void PrepareInputPicture(TInputStreamState& ist, AVFrame* frame);
    // Builds the stream's filter graph for a source of that size and format;
    // raises FFmpegException with the library's reason.
    void BuildFilterGraph(TOutputStreamState& ost, int width, int height,
                          AVPixelFormat format, AVRational sampleAspect);
    void FilterVideo(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame);
    // One picture (decoded, or out of the filter graph) at ptsUs
    // (microseconds): frame-rate sync, crop and scale, hook, preview, encoding.
    void EncodeVideo(TOutputStreamState& ost, TInputStreamState& ist, const AVFrame* picture,
                     int64_t ptsUs);
    // How many of the output's frame periods the picture covers.
    double PictureDuration(const TOutputStreamState& ost, const TInputStreamState& ist,
                           const AVFrame* picture) const;
    // Crop, scale, hook, preview and encoding of count output frames of one picture.
    void WritePictures(TOutputStreamState& ost, TInputStreamState& ist, const AVFrame* picture,
                       int count);
    // The scaler's flags: "sws_flags" as the options set it.
    int64_t ScalerFlags() const;
    // The stream's scaler from the picture less the bands (ScaleSrc*) to the
    // encoder's size and format; a stream without one is not scaled.
    void OpenScaler(TOutputStreamState& ost);
    const AVFrame* CropAndScale(TOutputStreamState& ost, TInputStreamState& ist,
                                const AVFrame* picture);
    // Lets a host hook draw on the source picture; the result goes into
    // target (writable, of the source's size and format; may be the source).
    // converted: the state's bitmap shows the picture afterwards; written:
    // target holds the picture.
    struct THookResult {
        bool Converted = false;
        bool Written = false;
    };
    THookResult RunVideoHook(std::shared_ptr<const TVideoHookProc>& hook, HookBitmapState& state,
                             int64_t time, int frameNumber, const AVFrame* source, AVFrame* target);
    void DeliverPreview(const AVFrame* picture, bool converted, int64_t time, int frameNumber);
    // PreviewFlags and PreviewFlagsChanged, read under the run lock (the host
    // changes them while the worker runs).
    std::pair<uint8_t, bool> PreviewState() const;
    // A copy of a callback pointer, taken under HookMutex.
    template <class T>
    std::shared_ptr<const T> Callback(const std::shared_ptr<const T>& slot) const {
        std::lock_guard lock(HookMutex);
        return slot;
    }

    mutable std::mutex HookMutex; // guards the callback pointers
    std::shared_ptr<const TAudioHookProc> AudioHook;
    std::shared_ptr<const TVideoHookProc> VideoInputHook, VideoOutputHook;
    std::shared_ptr<const TPreviewBitmapProc> PreviewBitmapProc;
    HookBitmapState InputHookState, OutputHookState;
    int64_t LastPreviewTime = 0;
    std::shared_ptr<TPreviewer> Previewer; // created on the first preview
public:
    // The "vhook" plug-ins, run on every decoded picture while UseHooks is set.
    THookList FrameHooks;
};

class TFFmpeg : public TCustomFFmpeg {};

} // namespace ffe
