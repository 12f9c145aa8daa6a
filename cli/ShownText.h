// File names are bytes: those that are no UTF-8 are shown with escapes,
// never dropped or replaced.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// The length of the UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t Utf8Length(const std::string& text, std::size_t at);

// text for a terminal or a log: each byte that is no UTF-8 as "\xff".
std::string ShownText(const std::string& text);

} // namespace cli
