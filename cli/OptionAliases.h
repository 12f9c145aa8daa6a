// Today's spellings of the engine's options ("-c:v", "-b:a", ...), which the
// engine's own table predates: one table, read by the parser and by --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// An alias of several options ("-c": every stream's codec) stands once
// for each.
struct OptionAlias {
    std::string_view alias; // as typed, without "-": "c:v"
    std::string_view name;  // the engine's option: "vcodec"
};

std::span<const OptionAlias> OptionAliases();

// The engine's names for an option word's name, in table order; the name
// itself when it is no alias.
std::vector<std::string> EngineOptionNames(const std::string& name);

} // namespace cli
