// The commands of rmconv-cli. Each command lives in a file of its own and is
// listed in the table of main.cpp.
#pragma once

#include <string>
#include <vector>

namespace cli {

// args: everything after the command's own flag. Returns the exit code.
using CommandProc = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* flag;  // "--version"
    const char* usage; // one line for --help
    CommandProc run;
};

int RunVersion(const std::vector<std::string>& args);
int RunBatch(const std::vector<std::string>& args);

} // namespace cli
