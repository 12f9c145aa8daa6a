/*
 * Splits the words of a task into typed steps and answers questions about single options.
 * ParseTaskArguments looks at each word in turn: the command line's own words come first, then
 * options, and what is left is a file name. Option names are translated to the engine's by
 * EngineOptionNames, then checked against the engine's table and, failing that, against the media
 * libraries, which are loaded at that point. Mistakes raise UsageError; libraries that do not load
 * raise a plain runtime_error.
 */
#include "TaskArguments.h"

#include <cstring>
#include <string_view>

#include "OptionAliases.h"
#include "support/FFLoad.h"
#include "transcode/FFmpeg.h"

namespace cli {

namespace {

// The command line's own words: whether each takes a value.
struct SettingWord {
    std::string_view word;
    bool takesValue;
};
constexpr SettingWord Settings[] = {
    {"-y", false},           {"-n", false}, {"-nostdin", false},
    {"-hide_banner", false}, {"-o", true},  {"--tree", false},
    {"-stats", false},
};

const SettingWord* FindSetting(std::string_view word) {
    for (const auto& s : Settings)
        if (s.word == word)
            return &s;
    return nullptr;
}

bool InClass(const AVClass* cls, const std::string& name, int flags) {
    // With the fake-object flag the library searches the class alone, without an instance, and
    // expects a pointer to the class pointer.
    return ffe::lavu.av_opt_find(&cls, name.c_str(), nullptr, 0, flags | AV_OPT_SEARCH_FAKE_OBJ) !=
           nullptr;
}

// Where the task looks for a name its table does not hold: the codec, format
// and scaler options, the codecs' and formats' own ones, and a codec option
// after "a", "v" or "s" for one kind of stream.
bool LibrariesKnow(const std::string& name) {
    // The calls below go through the loaded libraries, so loading has to come first.
    NeedEngineLibraries();
    const AVClass* codec = ffe::lavc.avcodec_get_class();
    if (InClass(codec, name, AV_OPT_SEARCH_CHILDREN) ||
        InClass(ffe::lavf.avformat_get_class(), name, AV_OPT_SEARCH_CHILDREN) ||
        InClass(ffe::lsws.sws_get_class(), name, 0))
        return true;
    // The letter is cut off and the rest sought among the general codec options only: "vb" is
    // looked up as "b".
    return name.size() > 1 && std::strchr("avs", name[0]) && InClass(codec, name.substr(1), 0);
}

bool IsKnownOption(const std::string& name) {
    // The table is asked first, so a name it holds does not need the libraries.
    return ffe::TCustomFFmpeg::FindOption(name) != nullptr || LibrariesKnow(name);
}

bool IsFlag(const std::string& word) {
    if (const SettingWord* s = FindSetting(word))
        return !s->takesValue;
    // Aliases that stand for several options are alike in taking a value, so the first one answers
    // for them.
    return word.size() > 1 && word[0] == '-' &&
           TakesNoValue(EngineOptionNames(word.substr(1)).front());
}

} // namespace

bool AsksForInformation(std::string_view name) {
    for (std::string_view n :
         {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "benchmark"})
        if (name == n)
            return true;
    return false;
}

bool TakesNoValue(const std::string& name) {
    const auto* entry = ffe::TCustomFFmpeg::FindOption(name);
    // False also for a name the table does not hold, so an option known only to the libraries is
    // expected to have a value.
    return entry && !entry->TakesValue;
}

bool AppliesToInputOnly(const std::string& name) {
    const auto* entry = ffe::TCustomFFmpeg::FindOption(name);
    return entry && entry->Scope == ffe::TCustomFFmpeg::scInput;
}

std::size_t SettingLength(const std::string& word) {
    const SettingWord* s = FindSetting(word);
    return s ? (s->takesValue ? 2 : 1) : 0;
}

void NeedEngineLibraries() {
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries))
        throw std::runtime_error(loader.GetLastLoadError());
}

std::vector<TaskArgument> ParseTaskArguments(const std::vector<std::string>& args) {
    std::vector<TaskArgument> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word and moves the index onto it, so the loop goes on after the value.
        // The word is taken whatever it looks like: in "-ss -2" the value is "-2".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError("option '" + a + "' needs a value");
            return args[++i];
        };
        if (a == "--") {
            if (i + 1 >= args.size())
                throw UsageError("'--' must be followed by a file name");
            steps.push_back({TaskArgument::File, args[++i], {}, a});
        } else if (const SettingWord* s = FindSetting(a)) {
            steps.push_back({TaskArgument::Setting, a, s->takesValue ? value() : std::string(), a});
        } else if (a.size() > 1 && a[0] == '-') {
            const std::vector<std::string> names = EngineOptionNames(a.substr(1));
            const std::string& name = names.front(); // an alias of several: alike
            // Catches "-an=1": the part before "=" is a flag. It runs before the unknown-option
            // check, which would give a less helpful message.
            if (const auto eq = a.find('='); eq != std::string::npos && IsFlag(a.substr(0, eq)))
                throw UsageError("option " + a.substr(0, eq) + " takes no value ('" + a + "')");
            if (AsksForInformation(name))
                throw UsageError("option " + a +
                                 " does nothing in a conversion (see --help and --version)");
            // The command line's own "--" words were matched above, so one that gets here is
            // refused even if the engine knows the name without its dashes.
            if (a.compare(0, 2, "--") == 0 || !IsKnownOption(name))
                throw UsageError("unknown option " + a);
            // The value is fetched once, in the loop's first part, and then given to each name the
            // alias stands for; fetching it per name would swallow further words.
            if (TakesNoValue(name))
                steps.push_back({TaskArgument::Option, name, {}, a});
            else if (name == "i")
                steps.push_back({TaskArgument::Input, value(), {}, a});
            else
                for (const std::string& v = value(); const auto& n : names)
                    steps.push_back({TaskArgument::Option, n, v, a});
        } else {
            // A lone "-" comes here too, being too short for an option.
            steps.push_back({TaskArgument::File, a, {}, a});
        }
    }
    return steps;
}

} // namespace cli
