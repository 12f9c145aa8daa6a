// The option dispatcher: every option name the task knows, in dispatch order.
#include <span>
#include <string_view>

#include "support/FFLog.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegParse.h"
#include "transcode/FrameHook.h"

namespace ffe {

namespace {

using TTask = TCustomFFmpeg;

void DoNothing(TTask& task, const std::string& name, const std::string&) {
    GetLogger().Log(&task, llInfo, "Do nothing: option - " + name);
}

void PadRemoved(TTask&, const std::string&, const std::string&) {
    throw FFmpegException("Please use vfilters=pad");
}

void CropOption(TTask& task, const std::string& name, const std::string& value) {
    const int pixels = StrToInt(value);
    if (name == "croptop")
        task.SetCropTop(pixels);
    else if (name == "cropbottom")
        task.SetCropBottom(pixels);
    else if (name == "cropleft")
        task.SetCropLeft(pixels);
    else
        task.SetCropRight(pixels);
}

void SetVideoFilters(TTask& task, const std::string&, const std::string& value) {
    if (!value.empty())
        task.VideoFilters = value;
}

void NewStreamOption(TTask& task, const std::string& name, const std::string&) {
    if (task.OutputFileRecords.empty())
        throw FFmpegException("At least one output file must be specified");
    AVFormatContext* output = task.OutputFileRecords.back().Context.get();
    if (name == "newvideo")
        task.NewVideoStream(output);
    else if (name == "newaudio")
        task.NewAudioStream(output);
    else
        task.NewSubtitleStream(output);
}

#define FFE_INT(field)                                                                             \
    [](TTask& t, const std::string&, const std::string& v) { t.field = StrToInt(v); }
#define FFE_FLOAT(field)                                                                           \
    [](TTask& t, const std::string&, const std::string& v) {                                       \
        t.field = static_cast<float>(StrToFloat(v));                                               \
    }
// Values of 0 and below keep the field.
#define FFE_POSITIVE(field)                                                                        \
    [](TTask& t, const std::string&, const std::string& v) {                                       \
        if (const int number = StrToInt(v); number > 0)                                            \
            t.field = number;                                                                      \
    }
#define FFE_FLAG(field)                                                                            \
    [](TTask& t, const std::string&, const std::string& v) { t.field = FlagValue(v); }
#define FFE_TEXT(field) [](TTask& t, const std::string&, const std::string& v) { t.field = v; }
#define FFE_SET(call) [](TTask& t, const std::string&, const std::string& v) { t.call(v); }
#define FFE_SET_NAMED(call)                                                                        \
    [](TTask& t, const std::string& n, const std::string& v) { t.call(n, v); }

// Name, whether it takes a value, what it applies to, the values it gives
// (they then hold against the mapped input stream's), and its handler.
constexpr bool V = true, N = false;
using enum TTask::TOptionScope;
using enum TTask::TGiven;
const TTask::TOptionEntry OptionTable[] = {
    {"L", N, scTask, 0, DoNothing},
    {"h", N, scTask, 0, DoNothing},
    {"version", N, scTask, 0, DoNothing},
    {"formats", N, scTask, 0, DoNothing},
    {"codecs", N, scTask, 0, DoNothing},
    {"bsfs", N, scTask, 0, DoNothing},
    {"protocols", N, scTask, 0, DoNothing},
    {"filters", N, scTask, 0, DoNothing},
    {"loglevel", V, scTask, 0,
     [](TTask&, const std::string&, const std::string& v) { GetLogger().SetLogLevelText(v); }},
    {"f", V, scInput | scOutput, 0, FFE_SET(SetFileFormat)},
    {"i", V, scInput, 0, DoNothing},
    {"y", N, scTask, 0, DoNothing},
    {"map", V, scTask, 0, FFE_SET(AddStreamMap)},
    {"map_meta_data", V, scTask, 0, FFE_SET(AddMetaDataMap)},
    {"t", V, scTask, 0,
     [](TTask& t, const std::string&, const std::string& v) { t.SetRecordingTime(v); }},
    {"fs", V, scTask, 0,
     [](TTask& t, const std::string&, const std::string& v) { t.LimitFileSize = StrToInt64(v); }},
    {"ss", V, scInput | scOutput, 0,
     [](TTask& t, const std::string&, const std::string& v) { t.SetStartTime(v); }},
    {"itsoffset", V, scInput, 0, FFE_SET(SetInputTsOffset)},
    {"itsscale", V, scInput, 0, FFE_SET(SetTsScale)},
    {"timestamp", V, scOutput, 0, FFE_SET(SetTimestamp)},
    {"metadata", V, scOutput, 0, FFE_SET(AddMetadata)},
    {"dframes", V, scTask, 0, FFE_INT(MaxFrames[2])},
    {"benchmark", N, scTask, 0, DoNothing},
    {"timelimit", V, scTask, 0,
     [](TTask& t, const std::string&, const std::string&) {
         GetLogger().Log(&t, llWarning, "Warning: -timelimit not implemented on Linux");
     }},
    {"dump", N, scTask, 0, FFE_FLAG(PktDump)},
    {"hex", N, scTask, 0, FFE_FLAG(HexDump)},
    {"re", N, scTask, 0, FFE_FLAG(RateEmu)},
    {"loop_input", N, scInput, 0, FFE_FLAG(LoopInput)},
    {"loop_output", V, scOutput, 0, FFE_INT(LoopOutput)},
    {"v", V, scTask, 0, FFE_INT(Verbose)},
    {"target", V, scOutput, gvAll, FFE_SET(SetTargetOption)},
    {"threads", V, scTask, 0,
     [](TTask&, const std::string& n, const std::string&) {
         throw FFmpegException("TODO: option - " + n);
     }},
    {"vsync", V, scTask, 0, FFE_INT(VideoSyncMethod)},
    {"async", V, scTask, 0, FFE_INT(AudioSyncMethod)},
    {"adrift_threshold", V, scTask, 0, FFE_FLOAT(AudioDriftThreshold)},
    {"vglobal", V, scStream, 0, FFE_INT(VideoGlobalHeader)},
    {"copyts", N, scTask, 0,
     [](TTask& t, const std::string&, const std::string&) { t.CopyTs = true; }},
    {"shortest", N, scTask, 0, FFE_FLAG(Shortest)},
    {"dts_delta_threshold", V, scTask, 0, FFE_FLOAT(DtsDeltaThreshold)},
    {"programid", V, scInput | scStream, 0, FFE_INT(ProgramId)},
    {"xerror", N, scTask, 0,
     [](TTask& t, const std::string&, const std::string&) { t.ExitOnError = true; }},
    {"copyinkf", V, scTask, 0, FFE_INT(CopyInitialNonKeyframes)},
    {"b", V, scStream, 0, FFE_SET_NAMED(SetBitRate)},
    {"vb", V, scStream, 0, FFE_SET_NAMED(SetBitRate)},
    {"ab", V, scStream, 0, FFE_SET_NAMED(SetBitRate)},
    {"vframes", V, scTask, 0, FFE_INT(MaxFrames[0])},
    {"r", V, scInput | scStream, gvFrameRate, FFE_SET(SetFrameRate)},
    {"s", V, scInput | scStream, gvFrameSize, FFE_SET(SetFrameSize)},
    {"aspect", V, scInput | scStream, gvAspect, FFE_SET(SetAspect)},
    {"pix_fmt", V, scInput | scStream, 0, FFE_SET(SetPixelFormat)},
    {"croptop", V, scStream, 0, CropOption},
    {"cropbottom", V, scStream, 0, CropOption},
    {"cropleft", V, scStream, 0, CropOption},
    {"cropright", V, scStream, 0, CropOption},
    {"padtop", V, scStream, 0, PadRemoved},
    {"padbottom", V, scStream, 0, PadRemoved},
    {"padleft", V, scStream, 0, PadRemoved},
    {"padright", V, scStream, 0, PadRemoved},
    {"padcolor", V, scStream, 0, PadRemoved},
    {"intra", N, scStream, 0, FFE_FLAG(IntraOnly)},
    {"vn", N, scStream, 0, FFE_FLAG(VideoDisable)},
    {"vdt", V, scInput, 0, FFE_INT(VideoDiscard)},
    {"qscale", V, scStream, 0,
     [](TTask& t, const std::string&, const std::string& v) { t.SetQScale(StrToFloat(v)); }},
    {"rc_override", V, scStream, 0, FFE_SET(SetRcOverride)},
    {"vcodec", V, scInput | scStream, 0, FFE_SET(SetVideoCodec)},
    {"me_threshold", V, scStream, 0, FFE_INT(MeThreshold)},
    {"sameq", N, scStream, 0, FFE_FLAG(SameQuality)},
    {"pass", V, scTask, 0,
     [](TTask& t, const std::string&, const std::string& v) { t.SetPass(StrToInt(v)); }},
    {"passlogfile", V, scTask, 0, FFE_TEXT(PassLogFile)},
    {"deinterlace", N, scTask, 0, FFE_FLAG(Deinterlace)},
    {"psnr", N, scTask, 0, FFE_FLAG(DoPsnr)},
    {"vstats", N, scTask, 0,
     [](TTask& t, const std::string&, const std::string&) { t.SetVStats(); }},
    {"vstats_file", V, scTask, 0, FFE_SET(SetVStatsFile)},
    {"vhook", V, scTask, 0,
     [](TTask& t, const std::string&,
        const std::string& v) { SetVHook(t.FrameHooks, t.UseHooks, v); }},
    {"vfilters", V, scOutput, 0, SetVideoFilters},
    {"vf", V, scOutput, 0, SetVideoFilters},
    {"intra_matrix", V, scStream, 0, FFE_SET(SetIntraMatrix)},
    {"inter_matrix", V, scStream, 0, FFE_SET(SetInterMatrix)},
    {"top", V, scStream, 0, FFE_INT(TopFieldFirst)},
    {"dc", V, scStream, 0, FFE_INT(IntraDcPrecision)},
    {"vtag", V, scStream, 0, FFE_SET(SetVideoTag)},
    {"newvideo", N, scStream, 0, NewStreamOption},
    {"vlang", V, scStream, 0, FFE_TEXT(VideoLanguage)},
    {"qphist", N, scTask, 0, FFE_FLAG(QpHist)},
    {"force_fps", N, scStream, 0, FFE_FLAG(ForceFps)},
    {"streamid", V, scOutput, 0, FFE_SET_NAMED(SetStreamId)},
    {"aframes", V, scTask, 0, FFE_INT(MaxFrames[1])},
    {"aq", V, scStream, 0, FFE_FLOAT(AudioQScale)},
    {"ar", V, scInput | scStream, gvAudioRate | gvPositive, FFE_POSITIVE(AudioSampleRate)},
    {"ac", V, scInput | scStream, gvAudioChannels | gvPositive, FFE_POSITIVE(AudioChannels)},
    {"an", N, scStream, 0, FFE_FLAG(AudioDisable)},
    {"acodec", V, scInput | scStream, 0, FFE_SET(SetAudioCodec)},
    {"atag", V, scStream, 0, FFE_SET(SetAudioTag)},
    {"vol", V, scTask, 0, FFE_INT(AudioVolume)},
    {"newaudio", N, scStream, 0, NewStreamOption},
    {"alang", V, scStream, 0, FFE_TEXT(AudioLanguage)},
    {"sample_fmt", V, scInput | scStream, 0, FFE_SET(SetSampleFormat)},
    {"sn", N, scStream, 0, FFE_FLAG(SubtitleDisable)},
    {"scodec", V, scInput | scStream, 0, FFE_SET(SetSubtitleCodec)},
    {"newsubtitle", N, scStream, 0, NewStreamOption},
    {"slang", V, scStream, 0, FFE_TEXT(SubtitleLanguage)},
    {"stag", V, scStream, 0, FFE_SET(SetSubtitleTag)},
    {"vc", V, scInput, 0, FFE_INT(VideoChannel)},
    {"tvstd", V, scInput, 0, FFE_TEXT(VideoStandard)},
    {"isync", N, scTask, 0, FFE_FLAG(InputSync)},
    {"muxdelay", V, scOutput, 0, FFE_FLOAT(MuxMaxDelay)},
    {"muxpreload", V, scOutput, 0, FFE_FLOAT(MuxPreload)},
    {"absf", V, scStream, 0, FFE_SET_NAMED(AddBitstreamFilter)},
    {"vbsf", V, scStream, 0, FFE_SET_NAMED(AddBitstreamFilter)},
    {"sbsf", V, scStream, 0, FFE_SET_NAMED(AddBitstreamFilter)},
    {"apre", V, scStream, 0, FFE_SET_NAMED(ApplyPreset)},
    {"vpre", V, scStream, 0, FFE_SET_NAMED(ApplyPreset)},
    {"spre", V, scStream, 0, FFE_SET_NAMED(ApplyPreset)},
    {"fpre", V, scStream, 0, FFE_SET_NAMED(ApplyPreset)},
};

#undef FFE_INT
#undef FFE_FLOAT
#undef FFE_POSITIVE
#undef FFE_FLAG
#undef FFE_TEXT
#undef FFE_SET
#undef FFE_SET_NAMED

} // namespace

std::span<const TCustomFFmpeg::TOptionEntry> TCustomFFmpeg::Options() {
    return OptionTable;
}

const TCustomFFmpeg::TOptionEntry* TCustomFFmpeg::FindOption(std::string_view name) {
    for (const auto& entry : OptionTable)
        if (entry.Name == name)
            return &entry;
    return nullptr;
}

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    const TOptionEntry* entry = FindOption(name);
    if (!entry) {
        SetDefaultOption(name, value);
        return;
    }
    entry->Action(*this, name, value);
    // A value of 0 or below leaves "ar" and "ac" as they were.
    if (!value.empty() && (!(entry->Given & gvPositive) || StrToIntDef(value, 0) > 0))
        TakeAsGiven(entry->Given);
}

} // namespace ffe
