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
};

} // namespace

std::span<const OptionAlias> OptionAliases() {
    return Aliases;
}

std::string EngineOptionName(const std::string& name) {
    for (const auto& a : Aliases)
        if (a.alias == name)
            return std::string(a.name);
    return name;
}

} // namespace cli
