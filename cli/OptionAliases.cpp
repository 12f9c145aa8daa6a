#include "OptionAliases.h"

namespace cli {

namespace {

// "b" is the video's bit rate in the engine, "ab" the audio's.
constexpr OptionAlias Aliases[] = {
    {"c:v", "vcodec"},
    {"codec:v", "vcodec"},
    {"c:a", "acodec"},
    {"codec:a", "acodec"},
    {"c:s", "scodec"},
    {"codec:s", "scodec"},
    {"b:v", "b"},
    {"b:a", "ab"},
    {"filter:v", "vf"},
    {"frames:v", "vframes"},
    {"frames:a", "aframes"},
    {"q:v", "qscale"},
    {"q:a", "aq"},
    {"c", "vcodec"},
    {"c", "acodec"},
    {"c", "scodec"},
    {"codec", "vcodec"},
    {"codec", "acodec"},
    {"codec", "scodec"},
};

} // namespace

std::span<const OptionAlias> OptionAliases() {
    return Aliases;
}

std::vector<std::string> EngineOptionNames(const std::string& name) {
    std::vector<std::string> names;
    for (const auto& a : Aliases)
        if (a.alias == name)
            names.emplace_back(a.name);
    if (names.empty())
        names.push_back(name);
    return names;
}

} // namespace cli
