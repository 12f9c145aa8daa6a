// One transcoding task: an option list plus file names in, a transcode out.
//
// The class is large; its implementation is split by concern:
//   options, presets, targets, input and output files   FFmpegOptions*.cpp, FFmpegFiles.cpp
//   set-up, main loop, stream copy, progress, run        FFmpegTranscode*.cpp, FFmpegRun.cpp
//   audio and video paths                                FFmpegAudio.cpp, FFmpegVideo.cpp
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/FFBaseComponent.h"
#include "support/FFLoad.h"
#include "support/FFmpegException.h"
#include "transcode/FFmpegTypes.h"

namespace ffe {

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
    std::vector<std::vector<double>> InputTsScale;    // [input][stream], 0 = not set
    std::vector<TInputCodec> InputCodecs;             // per input stream, over all inputs
    std::vector<TOutputFile> OutputFileRecords;       // owners, one per created output
    std::vector<AVFormatContext*> OutputFiles;        // join mode repeats the one output
    std::vector<TOutputCodec> OutputCodecs;           // per output stream, over all outputs
    std::vector<TStreamMap> StreamMaps;
    std::vector<TMetaDataMap> MetaDataMaps;
    std::array<int, MaxStreams> StreamIdMap{};        // for the next output; cleared after it
    std::string FileFormat;                           // for the next input or output

    // -- video
    int FrameWidth = 0, FrameHeight = 0;              // 0 = the source's
    float FrameAspectRatio = 0;                       // 0 = not set
    AVPixelFormat FramePixFmt = AV_PIX_FMT_NONE;
    int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    std::array<int, 4> MaxFrames{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}; // video, audio, data, subtitle
    AVRational FrameRate{0, 0};                       // 0/0 = the source's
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
    int AudioSampleRate = 44100;
    int AudioChannels = 2;
    uint64_t ChannelLayout = 0;                       // channel mask of the input, 0 = unknown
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

class TCustomFFmpeg : public TFFBaseComponent, public TTaskOptions {
public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // ===== options, presets, targets, input and output files =====
    // Applies one option; unknown names go to SetDefaultOption. Raises
    // FFmpegException for a rejected value.
    void SetOption(const std::string& name, const std::string& value);
    // Sets a library option on the option contexts; False when no context
    // knows the name or the value is rejected.
    bool SetDefaultOption(const std::string& name, const std::string& value);
    bool SetDefaultOptionInt(const std::string& name, int value);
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
    void ApplyPreset(const std::string& kind, const std::string& value);
    void ApplyTarget(const std::string& targetType, const std::string& norm,
                     const std::string& fallbackNorm);
    void SetTargetOption(const std::string& text);

    // Input and output files. AddInputFile returns False with LastError set;
    // AddOutputFile returns the new output count, or -1 with LastError set.
    bool AddInputFile(const std::string& fileName);
    int AddOutputFile(const std::string& fileName, bool join);
    void NewVideoStream(AVFormatContext* output);
    void NewAudioStream(AVFormatContext* output);
    void NewSubtitleStream(AVFormatContext* output);

    int InputFileCount() const { return static_cast<int>(InputFiles.size()); }
    int InputCodecCount() const { return static_cast<int>(InputCodecs.size()); }
    int OutputFileCount() const { return static_cast<int>(OutputFiles.size()); }
    int OutputCodecCount() const { return static_cast<int>(OutputCodecs.size()); }
    // InputTsScale of an input stream; 0 (not set) when none was given.
    double TsScale(int file, int stream) const;
    // The record owning an entry of OutputFiles.
    TOutputFile& OutputRecord(const AVFormatContext* output);

    TOptionContexts OptionContexts;

    // -- file-operation results, also read by the run control
    bool Joining = false;
    std::string LastError;
    int64_t TotalDuration = -1;                       // microseconds, -1 = no duration

    // ===== set-up, main loop, stream copy, subtitles, progress, run control =====

    // ===== audio and video paths =====

protected:
    // ===== options, presets, targets, input and output files =====
    // Looks a codec up by name ("" chooses none: id AV_CODEC_ID_NONE, codec null).
    // False with LastError set when it is unknown, of another type, or
    // experimental while strict is -1 or more.
    bool ChooseCodec(const std::string& name, AVMediaType type, AVCodecID& id, int strict,
                     bool encoder, const AVCodec** codec = nullptr);

    // ===== set-up, main loop, stream copy, subtitles, progress, run control =====

    // ===== audio and video paths =====
};

class TFFmpeg : public TCustomFFmpeg {};

} // namespace ffe
