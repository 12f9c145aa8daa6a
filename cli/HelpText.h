// What rmconv-cli says of itself: --help, and the same text as a manual
// page (--help-man), which the build installs.
#pragma once

#include <cstdio>

namespace cli {

void PrintHelp(std::FILE* to);
void PrintManPage(std::FILE* to);

} // namespace cli
