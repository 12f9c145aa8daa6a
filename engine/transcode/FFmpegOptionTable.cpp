// The option dispatcher: every option name the task knows, in dispatch order.
#include <string_view>

#include "support/FFLog.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegParse.h"
#include "transcode/FrameHook.h"

namespace ffe {

namespace {

using TTask = TCustomFFmpeg;
using TAction = void (*)(TTask& task, const std::string& name, const std::string& value);

struct TOptionEntry {
    std::string_view Name;
    TAction Action;
};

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

#define FFE_INT(field) [](TTask& t, const std::string&, const std::string& v) { t.field = StrToInt(v); }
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
#define FFE_FLAG(field) [](TTask& t, const std::string&, const std::string& v) { t.field = FlagValue(v); }
#define FFE_TEXT(field) [](TTask& t, const std::string&, const std::string& v) { t.field = v; }
#define FFE_SET(call) [](TTask& t, const std::string&, const std::string& v) { t.call(v); }
#define FFE_SET_NAMED(call) [](TTask& t, const std::string& n, const std::string& v) { t.call(n, v); }

const TOptionEntry OptionTable[] = {
    {"L", DoNothing},
    {"h", DoNothing},
    {"version", DoNothing},
    {"formats", DoNothing},
    {"codecs", DoNothing},
    {"bsfs", DoNothing},
    {"protocols", DoNothing},
    {"filters", DoNothing},
    {"loglevel", [](TTask&, const std::string&, const std::string& v) { GetLogger().SetLogLevelText(v); }},
    {"f", FFE_SET(SetFileFormat)},
    {"i", DoNothing},
    {"y", DoNothing},
    {"map", FFE_SET(AddStreamMap)},
    {"map_meta_data", FFE_SET(AddMetaDataMap)},
    {"t", [](TTask& t, const std::string&, const std::string& v) { t.SetRecordingTime(v); }},
    {"fs", [](TTask& t, const std::string&, const std::string& v) { t.LimitFileSize = StrToInt64(v); }},
    {"ss", [](TTask& t, const std::string&, const std::string& v) { t.SetStartTime(v); }},
    {"itsoffset", FFE_SET(SetInputTsOffset)},
    {"itsscale", FFE_SET(SetTsScale)},
    {"timestamp", FFE_SET(SetTimestamp)},
    {"metadata", FFE_SET(AddMetadata)},
    {"dframes", FFE_INT(MaxFrames[2])},
    {"benchmark", DoNothing},
    {"timelimit",
     [](TTask& t, const std::string&, const std::string&) {
         GetLogger().Log(&t, llWarning, "Warning: -timelimit not implemented on Linux");
     }},
    {"dump", FFE_FLAG(PktDump)},
    {"hex", FFE_FLAG(HexDump)},
    {"re", FFE_FLAG(RateEmu)},
    {"loop_input", FFE_FLAG(LoopInput)},
    {"loop_output", FFE_INT(LoopOutput)},
    {"v", FFE_INT(Verbose)},
    {"target", FFE_SET(SetTargetOption)},
    {"threads",
     [](TTask&, const std::string& n, const std::string&) { throw FFmpegException("TODO: option - " + n); }},
    {"vsync", FFE_INT(VideoSyncMethod)},
    {"async", FFE_INT(AudioSyncMethod)},
    {"adrift_threshold", FFE_FLOAT(AudioDriftThreshold)},
    {"vglobal", FFE_INT(VideoGlobalHeader)},
    {"copyts", [](TTask& t, const std::string&, const std::string&) { t.CopyTs = true; }},
    {"shortest", FFE_FLAG(Shortest)},
    {"dts_delta_threshold", FFE_FLOAT(DtsDeltaThreshold)},
    {"programid", FFE_INT(ProgramId)},
    {"xerror", [](TTask& t, const std::string&, const std::string&) { t.ExitOnError = true; }},
    {"copyinkf", FFE_INT(CopyInitialNonKeyframes)},
    {"b", FFE_SET_NAMED(SetBitRate)},
    {"vb", FFE_SET_NAMED(SetBitRate)},
    {"ab", FFE_SET_NAMED(SetBitRate)},
    {"vframes", FFE_INT(MaxFrames[0])},
    {"r", FFE_SET(SetFrameRate)},
    {"s", FFE_SET(SetFrameSize)},
    {"aspect", FFE_SET(SetAspect)},
    {"pix_fmt", FFE_SET(SetPixelFormat)},
    {"croptop", CropOption},
    {"cropbottom", CropOption},
    {"cropleft", CropOption},
    {"cropright", CropOption},
    {"padtop", PadRemoved},
    {"padbottom", PadRemoved},
    {"padleft", PadRemoved},
    {"padright", PadRemoved},
    {"padcolor", PadRemoved},
    {"intra", FFE_FLAG(IntraOnly)},
    {"vn", FFE_FLAG(VideoDisable)},
    {"vdt", FFE_INT(VideoDiscard)},
    {"qscale", [](TTask& t, const std::string&, const std::string& v) { t.SetQScale(StrToFloat(v)); }},
    {"rc_override", FFE_SET(SetRcOverride)},
    {"vcodec", FFE_SET(SetVideoCodec)},
    {"me_threshold", FFE_INT(MeThreshold)},
    {"sameq", FFE_FLAG(SameQuality)},
    {"pass", [](TTask& t, const std::string&, const std::string& v) { t.SetPass(StrToInt(v)); }},
    {"passlogfile", FFE_TEXT(PassLogFile)},
    {"deinterlace", FFE_FLAG(Deinterlace)},
    {"psnr", FFE_FLAG(DoPsnr)},
    {"vstats", [](TTask& t, const std::string&, const std::string&) { t.SetVStats(); }},
    {"vstats_file", FFE_SET(SetVStatsFile)},
    {"vhook", [](TTask& t, const std::string&, const std::string& v) { SetVHook(t.FrameHooks, t.UseHooks, v); }},
    {"vfilters", SetVideoFilters},
    {"vf", SetVideoFilters},
    {"intra_matrix", FFE_SET(SetIntraMatrix)},
    {"inter_matrix", FFE_SET(SetInterMatrix)},
    {"top", FFE_INT(TopFieldFirst)},
    {"dc", FFE_INT(IntraDcPrecision)},
    {"vtag", FFE_SET(SetVideoTag)},
    {"newvideo", NewStreamOption},
    {"vlang", FFE_TEXT(VideoLanguage)},
    {"qphist", FFE_FLAG(QpHist)},
    {"force_fps", FFE_FLAG(ForceFps)},
    {"streamid", FFE_SET_NAMED(SetStreamId)},
    {"aframes", FFE_INT(MaxFrames[1])},
    {"aq", FFE_FLOAT(AudioQScale)},
    {"ar", FFE_POSITIVE(AudioSampleRate)},
    {"ac", FFE_POSITIVE(AudioChannels)},
    {"an", FFE_FLAG(AudioDisable)},
    {"acodec", FFE_SET(SetAudioCodec)},
    {"atag", FFE_SET(SetAudioTag)},
    {"vol", FFE_INT(AudioVolume)},
    {"newaudio", NewStreamOption},
    {"alang", FFE_TEXT(AudioLanguage)},
    {"sample_fmt", FFE_SET(SetSampleFormat)},
    {"sn", FFE_FLAG(SubtitleDisable)},
    {"scodec", FFE_SET(SetSubtitleCodec)},
    {"newsubtitle", NewStreamOption},
    {"slang", FFE_TEXT(SubtitleLanguage)},
    {"stag", FFE_SET(SetSubtitleTag)},
    {"vc", FFE_INT(VideoChannel)},
    {"tvstd", FFE_TEXT(VideoStandard)},
    {"isync", FFE_FLAG(InputSync)},
    {"muxdelay", FFE_FLOAT(MuxMaxDelay)},
    {"muxpreload", FFE_FLOAT(MuxPreload)},
    {"absf", FFE_SET_NAMED(AddBitstreamFilter)},
    {"vbsf", FFE_SET_NAMED(AddBitstreamFilter)},
    {"sbsf", FFE_SET_NAMED(AddBitstreamFilter)},
    {"apre", FFE_SET_NAMED(ApplyPreset)},
    {"vpre", FFE_SET_NAMED(ApplyPreset)},
    {"spre", FFE_SET_NAMED(ApplyPreset)},
    {"fpre", FFE_SET_NAMED(ApplyPreset)},
};

#undef FFE_INT
#undef FFE_FLOAT
#undef FFE_POSITIVE
#undef FFE_FLAG
#undef FFE_TEXT
#undef FFE_SET
#undef FFE_SET_NAMED

} // namespace

std::vector<std::string> TCustomFFmpeg::OptionNames() {
    std::vector<std::string> names;
    for (const auto& entry : OptionTable)
        names.emplace_back(entry.Name);
    return names;
}

void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    for (const auto& entry : OptionTable)
        if (entry.Name == name) {
            entry.Action(*this, name, value);
            // A given value holds against the mapped stream's.
            if (value.empty())
                return;
            const bool positive = StrToIntDef(value, 0) > 0;
            if (name == "s")
                FrameSizeFromInput = false;
            if (name == "aspect")
                AspectFromInput = false;
            if (name == "r")
                FrameRateFromInput = false;
            if (name == "ar" && positive)
                AudioRateFromInput = false;
            if (name == "ac" && positive)
                AudioChannelsFromInput = false;
            return;
        }
    SetDefaultOption(name, value);
}

} // namespace ffe
