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

// Backs options that the task accepts but that change nothing in it: the value is dropped and one
// info line is logged. An entry with this handler still matters, because SetOption finds the name
// in the table and so does not pass it on to SetDefaultOption. Even "i" works this way here: "-i"
// with a file name logs the option name and opens nothing.
void DoNothing(TTask& task, const std::string& name, const std::string&) {
    GetLogger().Log(&task, llInfo, "Do nothing: option - " + name);
}

// Shared by the five pad options. It throws whatever the value is, so the text is not even parsed.
// Keeping the names in the table makes them stop with this message; without the entries they would
// go on to SetDefaultOption.
void PadRemoved(TTask&, const std::string&, const std::string&) {
    throw FFmpegException("Please use vfilters=pad");
}

// Serves the four crop entries and tells them apart by name. The last branch has no test of its
// own, so any further name mapped to this handler would set the right crop.
void CropOption(TTask& task, const std::string& name, const std::string& value) {
    // Parsed before a side is chosen, so text that is not a whole integer, such as "10px", throws
    // before a setter is called.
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

// Shared by "vfilters" and "vf". A later non-empty value replaces the earlier one and is not
// appended to it; an empty value leaves the current filters in place.
void SetVideoFilters(TTask& task, const std::string&, const std::string& value) {
    if (!value.empty())
        task.Options.VideoFilters = value;
}

// Adds a stream to the output that was specified last, so the position of the option on the
// command line decides which file gets it. With outputs A and then B recorded, "newaudio" adds its
// stream to B.
void NewStreamOption(TTask& task, const std::string& name, const std::string&) {
    // back() on an empty container is undefined behaviour, so this test has to come first.
    if (task.Options.OutputFileRecords.empty())
        throw FFmpegException("At least one output file must be specified");
    // A borrowed pointer: the record keeps ownership of the context, and the stream methods must
    // not free it.
    AVFormatContext* output = task.Options.OutputFileRecords.back().Context.get();
    // As in CropOption, the final branch takes every name that is not matched above it, here
    // "newsubtitle".
    if (name == "newvideo")
        task.NewVideoStream(output);
    else if (name == "newaudio")
        task.NewAudioStream(output);
    else
        task.NewSubtitleStream(output);
}

// The field argument is pasted after "t.Options.", so it may also be an array element, as with
// MaxFrames[0] for "vframes", [1] for "aframes" and [2] for "dframes". StrToInt throws before the
// assignment, so a bad value leaves the field as it was.
#define FFE_INT(field)                                                                             \
    [](TTask& t, const std::string&, const std::string& v) { t.Options.field = StrToInt(v); }
// The text is parsed as a double and then narrowed, because the cast is explicit and the field
// receives a float. Infinity and NaN are rejected by StrToFloat.
#define FFE_FLOAT(field)                                                                           \
    [](TTask& t, const std::string&, const std::string& v) {                                       \
        t.Options.field = static_cast<float>(StrToFloat(v));                                       \
    }
// Values of 0 and below keep the field.
#define FFE_POSITIVE(field)                                                                        \
    [](TTask& t, const std::string&, const std::string& v) {                                       \
        if (const int number = StrToInt(v); number > 0)                                            \
            t.Options.field = number;                                                              \
    }
// Every text except exactly "0" switches the flag on, the empty string included. An option that
// takes no value can therefore be passed with an empty one to set it, while "0" clears it and "00"
// or "false" still set it.
#define FFE_FLAG(field)                                                                            \
    [](TTask& t, const std::string&, const std::string& v) { t.Options.field = FlagValue(v); }
// Stores the text unchecked and untrimmed; an empty value clears the field.
#define FFE_TEXT(field) [](TTask& t, const std::string&, const std::string& v) { t.Options.field = v; }
// For setters that need only the value. Parsing and checking are left to the called method.
#define FFE_SET(call) [](TTask& t, const std::string&, const std::string& v) { t.call(v); }
// For methods that several options share and that need the option name to tell them apart: "b",
// "vb" and "ab" all reach SetBitRate, and "apre", "vpre", "spre" and "fpre" all reach ApplyPreset.
#define FFE_SET_NAMED(call)                                                                        \
    [](TTask& t, const std::string& n, const std::string& v) { t.call(n, v); }

// Name, whether it takes a value, what it applies to, and its handler.
constexpr bool V = true, N = false;
using enum TTask::TOptionScope;
// FindOption returns the first entry whose name matches, so a second entry with the same name
// would not be reached. Scopes are combined with "|" when an option applies to more than one
// thing. SetOption does not look at the value marker or the scope; both are there for users of
// OptionTable and FindOption. A new option needs only a line here, plus a handler if none of the
// macros fits.
const TTask::TOptionEntry Entries[] = {
    {"L", N, scTask, DoNothing},
    {"h", N, scTask, DoNothing},
    {"version", N, scTask, DoNothing},
    {"formats", N, scTask, DoNothing},
    {"codecs", N, scTask, DoNothing},
    {"bsfs", N, scTask, DoNothing},
    {"protocols", N, scTask, DoNothing},
    {"filters", N, scTask, DoNothing},
    {"loglevel", V, scTask,
     [](TTask&, const std::string&, const std::string& v) { GetLogger().SetLogLevelText(v); }},
    {"f", V, scInput | scOutput, FFE_SET(SetFileFormat)},
    {"i", V, scInput, DoNothing},
    {"y", N, scTask, DoNothing},
    {"n", N, scTask, FFE_FLAG(NoOverwrite)},
    {"map", V, scTask, FFE_SET(AddStreamMap)},
    {"map_meta_data", V, scTask, FFE_SET(AddMetaDataMap)},
    {"t", V, scTask,
     [](TTask& t, const std::string&, const std::string& v) { t.SetRecordingTime(v); }},
    {"fs", V, scTask,
     [](TTask& t, const std::string&, const std::string& v) { t.Options.LimitFileSize = StrToInt64(v); }},
    {"ss", V, scInput | scOutput,
     [](TTask& t, const std::string&, const std::string& v) { t.SetStartTime(v); }},
    {"itsoffset", V, scInput, FFE_SET(SetInputTsOffset)},
    {"itsscale", V, scInput, FFE_SET(SetTsScale)},
    {"timestamp", V, scOutput, FFE_SET(SetTimestamp)},
    {"metadata", V, scOutput, FFE_SET(AddMetadata)},
    {"dframes", V, scTask, FFE_INT(MaxFrames[2])},
    {"benchmark", N, scTask, DoNothing},
    {"timelimit", V, scTask,
     [](TTask& t, const std::string&, const std::string&) {
         // The value is neither parsed nor stored, so any text is accepted and the task runs
         // without a time limit.
         GetLogger().Log(&t, llWarning, "Warning: -timelimit not implemented on Linux");
     }},
    {"dump", N, scTask, FFE_FLAG(PktDump)},
    {"hex", N, scTask, FFE_FLAG(HexDump)},
    {"re", N, scTask, FFE_FLAG(RateEmu)},
    {"loop_input", N, scInput, FFE_FLAG(LoopInput)},
    {"loop_output", V, scOutput, FFE_INT(LoopOutput)},
    {"v", V, scTask, FFE_INT(Verbose)},
    {"target", V, scOutput, FFE_SET(SetTargetOption)},
    {"threads", V, scTask,
     [](TTask& t, const std::string&, const std::string& v) {
         // "auto" and "0" both give 0. Other text that is not an integer, such as "two", throws
         // inside StrToInt with the general conversion message.
         const int count = v == "auto" ? 0 : StrToInt(v);
         // Catches integers that parse but make no sense as a count: "-1" throws here with the
         // text the user typed.
         if (count < 0)
             throw FFmpegException("'" + v + "' is not a valid thread count");
         // Assigned only after both checks, so a rejected value leaves the earlier count in force.
         t.Options.ThreadCount = count;
     }},
    {"vsync", V, scTask, FFE_INT(VideoSyncMethod)},
    {"async", V, scTask, FFE_INT(AudioSyncMethod)},
    {"adrift_threshold", V, scTask, FFE_FLOAT(AudioDriftThreshold)},
    {"vglobal", V, scStream, FFE_INT(VideoGlobalHeader)},
    {"copyts", N, scTask,
     [](TTask& t, const std::string&, const std::string&) { t.Options.CopyTs = true; }},
    {"shortest", N, scTask, FFE_FLAG(Shortest)},
    {"dts_delta_threshold", V, scTask, FFE_FLOAT(DtsDeltaThreshold)},
    {"programid", V, scInput | scStream, FFE_INT(ProgramId)},
    {"xerror", N, scTask,
     [](TTask& t, const std::string&, const std::string&) { t.Options.ExitOnError = true; }},
    {"copyinkf", V, scTask, FFE_INT(CopyInitialNonKeyframes)},
    {"b", V, scStream, FFE_SET_NAMED(SetBitRate)},
    {"vb", V, scStream, FFE_SET_NAMED(SetBitRate)},
    {"ab", V, scStream, FFE_SET_NAMED(SetBitRate)},
    {"vframes", V, scTask, FFE_INT(MaxFrames[0])},
    {"r", V, scInput | scStream, FFE_SET(SetFrameRate)},
    {"s", V, scInput | scStream, FFE_SET(SetFrameSize)},
    {"aspect", V, scInput | scStream, FFE_SET(SetAspect)},
    {"pix_fmt", V, scInput | scStream, FFE_SET(SetPixelFormat)},
    {"croptop", V, scStream, CropOption},
    {"cropbottom", V, scStream, CropOption},
    {"cropleft", V, scStream, CropOption},
    {"cropright", V, scStream, CropOption},
    {"padtop", V, scStream, PadRemoved},
    {"padbottom", V, scStream, PadRemoved},
    {"padleft", V, scStream, PadRemoved},
    {"padright", V, scStream, PadRemoved},
    {"padcolor", V, scStream, PadRemoved},
    {"intra", N, scStream, FFE_FLAG(IntraOnly)},
    {"vn", N, scStream, FFE_FLAG(VideoDisable)},
    {"vdt", V, scInput, FFE_INT(VideoDiscard)},
    {"qscale", V, scStream,
     [](TTask& t, const std::string&, const std::string& v) { t.SetQScale(StrToFloat(v)); }},
    {"rc_override", V, scStream, FFE_SET(SetRcOverride)},
    {"vcodec", V, scInput | scStream, FFE_SET(SetVideoCodec)},
    {"me_threshold", V, scStream, FFE_INT(MeThreshold)},
    {"sameq", N, scStream, FFE_FLAG(SameQuality)},
    {"pass", V, scTask,
     [](TTask& t, const std::string&, const std::string& v) { t.SetPass(StrToInt(v)); }},
    {"passlogfile", V, scTask, FFE_TEXT(PassLogFile)},
    {"deinterlace", N, scTask, FFE_FLAG(Deinterlace)},
    {"psnr", N, scTask, FFE_FLAG(DoPsnr)},
    {"vstats", N, scTask,
     [](TTask& t, const std::string&, const std::string&) { t.SetVStats(); }},
    {"vstats_file", V, scTask, FFE_SET(SetVStatsFile)},
    {"vhook", V, scTask,
     [](TTask& t, const std::string&,
        const std::string& v) { SetVHook(t.FrameHooks, t.Options.UseHooks, v); }},
    {"vfilters", V, scOutput, SetVideoFilters},
    {"vf", V, scOutput, SetVideoFilters},
    {"intra_matrix", V, scStream, FFE_SET(SetIntraMatrix)},
    {"inter_matrix", V, scStream, FFE_SET(SetInterMatrix)},
    {"top", V, scStream, FFE_INT(TopFieldFirst)},
    {"dc", V, scStream, FFE_INT(IntraDcPrecision)},
    {"vtag", V, scStream, FFE_SET(SetVideoTag)},
    {"newvideo", N, scStream, NewStreamOption},
    {"vlang", V, scStream, FFE_TEXT(VideoLanguage)},
    {"qphist", N, scTask, FFE_FLAG(QpHist)},
    {"force_fps", N, scStream, FFE_FLAG(ForceFps)},
    {"streamid", V, scOutput, FFE_SET_NAMED(SetStreamId)},
    {"aframes", V, scTask, FFE_INT(MaxFrames[1])},
    {"aq", V, scStream, FFE_FLOAT(AudioQScale)},
    {"ar", V, scInput | scStream, FFE_POSITIVE(AudioSampleRate)},
    {"ac", V, scInput | scStream, FFE_POSITIVE(AudioChannels)},
    {"an", N, scStream, FFE_FLAG(AudioDisable)},
    {"acodec", V, scInput | scStream, FFE_SET(SetAudioCodec)},
    {"atag", V, scStream, FFE_SET(SetAudioTag)},
    {"vol", V, scTask, FFE_INT(AudioVolume)},
    {"newaudio", N, scStream, NewStreamOption},
    {"alang", V, scStream, FFE_TEXT(AudioLanguage)},
    {"sample_fmt", V, scInput | scStream, FFE_SET(SetSampleFormat)},
    {"sn", N, scStream, FFE_FLAG(SubtitleDisable)},
    {"scodec", V, scInput | scStream, FFE_SET(SetSubtitleCodec)},
    {"newsubtitle", N, scStream, NewStreamOption},
    {"slang", V, scStream, FFE_TEXT(SubtitleLanguage)},
    {"stag", V, scStream, FFE_SET(SetSubtitleTag)},
    {"vc", V, scInput, FFE_INT(VideoChannel)},
    {"tvstd", V, scInput, FFE_TEXT(VideoStandard)},
    {"isync", N, scTask, FFE_FLAG(InputSync)},
    {"muxdelay", V, scOutput, FFE_FLOAT(MuxMaxDelay)},
    {"muxpreload", V, scOutput, FFE_FLOAT(MuxPreload)},
    {"absf", V, scStream, FFE_SET_NAMED(AddBitstreamFilter)},
    {"vbsf", V, scStream, FFE_SET_NAMED(AddBitstreamFilter)},
    {"sbsf", V, scStream, FFE_SET_NAMED(AddBitstreamFilter)},
    {"apre", V, scStream, FFE_SET_NAMED(ApplyPreset)},
    {"vpre", V, scStream, FFE_SET_NAMED(ApplyPreset)},
    {"spre", V, scStream, FFE_SET_NAMED(ApplyPreset)},
    {"fpre", V, scStream, FFE_SET_NAMED(ApplyPreset)},
};

#undef FFE_INT
#undef FFE_FLOAT
#undef FFE_POSITIVE
#undef FFE_FLAG
#undef FFE_TEXT
#undef FFE_SET
#undef FFE_SET_NAMED

} // namespace

// The span views the static array and copies nothing, so it and the entries it refers to stay
// valid for the life of the program.
std::span<const TCustomFFmpeg::TOptionEntry> TCustomFFmpeg::OptionTable() {
    return Entries;
}

// A linear search with an exact, case-sensitive comparison: "vf" is found, "VF" and "-vf" are not.
// Callers must pass the name without its dash. The result points into the static table and must
// not be freed.
const TCustomFFmpeg::TOptionEntry* TCustomFFmpeg::FindOption(std::string_view name) {
    for (const auto& entry : Entries)
        if (entry.Name == name)
            return &entry;
    // Null is an ordinary result that means the task has no handler of its own; SetOption then
    // tries the library options.
    return nullptr;
}

// The table takes precedence over the library options. "b" is also a codec option, but because it
// has an entry it goes to SetBitRate and not straight to the codec contexts.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    const TOptionEntry* entry = FindOption(name);
    if (!entry) {
        // Names without an entry are looked up among the codec, format and scaler options. A bad
        // value there is logged, whereas the handlers in the table throw.
        SetDefaultOption(name, value);
        return;
    }
    // The name goes along with the value because shared handlers such as CropOption choose by it.
    // Exceptions from a handler pass through to the caller.
    entry->Action(*this, name, value);
}

} // namespace ffe
