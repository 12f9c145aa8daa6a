// Today's spellings of the engine's options ("-c:v", "-b:a", ...), which the
// engine's own table predates: one table, read by the parser and by --help.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

struct OptionAlias {
    std::string_view alias; // as typed, without "-": "c:v"
    std::string_view name;  // the engine's option: "vcodec"
};

std::span<const OptionAlias> OptionAliases();

// The engine's name for an option word's name; the name itself when it is
// no alias.
std::string EngineOptionName(const std::string& name);

} // namespace cli
