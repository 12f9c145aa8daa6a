// --print-state: the option state a task reaches from a command line, for
// checking what options, presets and targets do without converting anything.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Commands.h"
#include "TaskArguments.h"
#include "support/FFLoad.h"
#include "transcode/FFmpeg.h"

namespace cli {

namespace {

using ffe::TFFmpeg;

// A plain overload, preferred to the template for strings, so that the macros below can call Text
// on a field of either kind.
std::string Text(const std::string& v) { return v; }
template <typename T> std::string Text(T v) {
    // "%g" drops trailing zeros, so 2.5 prints as 2.5 where std::to_string would give 2.500000.
    if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    } else {
        return std::to_string(v);
    }
}
std::string Rational(AVRational q) { return Text(q.num) + "/" + Text(q.den); }

// One line of the printout: the name before "=" and the function that reads the value from a
// finished task.
struct TField {
    const char* Name;
    std::function<std::string(const TFFmpeg&)> Value;
};

// The name is the field's own spelling, so the two cannot drift apart. FIELD reads from the task's
// Options and TASK_FIELD from the task itself, whose argument may be a call: InputFileCount() is
// printed under that name, parentheses included.
#define FIELD(f) {#f, [](const TFFmpeg& t) { return Text(t.Options.f); }}
#define TASK_FIELD(f) {#f, [](const TFFmpeg& t) { return Text(t.f); }}

// The order here is the order of the printout. The table is built on the first call and kept.
const std::vector<TField>& Fields() {
    static const std::vector<TField> fields = {
        FIELD(FileFormat),
        // The size asked as the output takes it: "s" less the bands given after it.
        {"FrameWidth", [](const TFFmpeg& t) { return Text(ffe::AskedSize(t.AskedGeometry()).Width); }},
        {"FrameHeight", [](const TFFmpeg& t) { return Text(ffe::AskedSize(t.AskedGeometry()).Height); }},
        FIELD(FrameAspectRatio),
        {"FramePixFmt", [](const TFFmpeg& t) {
             // The library gives null for a format it has no name for, the unset one among them; a
             // null must not reach std::string.
             const char* name = ffe::lavu.av_get_pix_fmt_name(t.Options.FramePixFmt);
             return std::string(name ? name : "none");
         }},
        FIELD(CropTop), FIELD(CropBottom), FIELD(CropLeft), FIELD(CropRight),
        {"FrameRate", [](const TFFmpeg& t) { return Rational(t.Options.FrameRate); }},
        FIELD(VideoQScale), FIELD(VideoDisable), FIELD(VideoCodecName), FIELD(VideoStreamCopy),
        FIELD(VideoCodecTag), FIELD(VideoFilters), FIELD(AudioSampleRate), FIELD(AudioChannels),
        FIELD(AudioQScale), FIELD(AudioDisable), FIELD(AudioCodecName), FIELD(AudioStreamCopy),
        FIELD(AudioVolume), FIELD(SubtitleDisable), FIELD(SubtitleCodecName), FIELD(RecordingTime),
        FIELD(StartTime), FIELD(LimitFileSize), FIELD(MuxPreload), FIELD(MuxMaxDelay),
        FIELD(PassNumber), FIELD(Verbose), TASK_FIELD(TotalDuration), TASK_FIELD(InputFileCount()),
    };
    return fields;
}

#undef FIELD
#undef TASK_FIELD

void PrintDictionary(const char* name, const AVDictionary* dict) {
    const AVDictionaryEntry* e = nullptr;
    // An empty key with this flag matches every entry, and passing the last entry back continues
    // after it; null ends the walk.
    while ((e = ffe::lavu.av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        std::printf("%s.%s=%s\n", name, e->key, e->value);
}

} // namespace

// Applies the words to a fresh task in command-line order and prints what it then holds: the fixed
// fields, the names of the options set, then the private options. Returns 0 when printed, 2 for a
// fault in the words, and 1 when the libraries do not load or another step, such as adding the
// input, fails.
int RunPrintState(const std::vector<std::string>& args) {
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        std::fprintf(stderr, "%s\n", loader.GetLastLoadError().c_str());
        return 1;
    }
    TFFmpeg task;
    task.ResetState();
    try {
        // The words as a conversion reads them; output names and the
        // command line's own words (-y, -o DIR) change no option.
        for (const TaskArgument& step : ParseTaskArguments(args)) {
            // Order matters here: an option typed before -i is set before the input is added, one
            // typed after it later. File and Setting steps fall through both branches.
            if (step.kind == TaskArgument::Input) {
                task.AddInputFile(step.name);
            } else if (step.kind == TaskArgument::Option) {
                try {
                    task.SetOption(step.name, step.value);
                } catch (const std::exception& e) {
                    // Raised again as a UsageError, so that the message shows the option as typed
                    // and the exit code becomes 2 rather than 1.
                    throw UsageError(step.Typed() + ": " + e.what());
                }
            }
        }
    } catch (const UsageError& e) {
        // This handler has to stand before the one for std::exception, from which UsageError
        // descends.
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 1;
    }
    for (const auto& field : Fields())
        std::printf("%s=%s\n", field.Name, field.Value(task).c_str());
    std::vector<std::string> printed; // an option set in several contexts is listed once
    // The same name can occur with different contexts; the context is not printed, and names keep
    // the order in which they are first met.
    for (const auto& [name, context] : task.OptionContexts.SetOptionNames)
        if (std::find(printed.begin(), printed.end(), name) == printed.end()) {
            printed.push_back(name);
            std::printf("SetOption=%s\n", name.c_str());
        }
    PrintDictionary("VideoPrivOpts", task.Options.VideoPrivOpts.get());
    PrintDictionary("AudioPrivOpts", task.Options.AudioPrivOpts.get());
    PrintDictionary("SubtitlePrivOpts", task.Options.SubtitlePrivOpts.get());
    PrintDictionary("FormatPrivOpts", task.Options.FormatPrivOpts.get());
    return 0;
}

} // namespace cli
