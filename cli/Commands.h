// The commands of rmconv-cli. Each command lives in a file of its own, is
// listed in the table of main.cpp and described in HelpText.cpp.
#pragma once

#include <string>
#include <vector>

namespace cli {

// args: everything after the command's own flag. Returns the exit code.
using CommandProc = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* flag; // "--version"
    CommandProc run;
};

int RunVersion(const std::vector<std::string>& args);
// The inspector: --info FILE..., --thumb OUT.png FILE.
int RunInfo(const std::vector<std::string>& args);
int RunThumb(const std::vector<std::string>& args);
int RunProfiles(const std::vector<std::string>& args);
// Converts files with a catalog profile, as the window's rows do.
int RunProfile(const std::vector<std::string>& args);
int RunBatch(const std::vector<std::string>& args);
// The option state reached by [options] [-i INPUT]..., printed as Name=Value lines.
int RunPrintState(const std::vector<std::string>& args);

} // namespace cli
