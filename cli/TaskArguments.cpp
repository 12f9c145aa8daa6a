#include "TaskArguments.h"

#include <algorithm>
#include <iterator>

namespace cli {

bool TakesNoValue(const std::string& name) {
    static const char* const names[] = {
        "L",        "h",           "version",  "formats", "codecs",      "bsfs",      "protocols",
        "filters",  "y",           "benchmark", "dump",   "hex",         "re",        "loop_input",
        "copyts",   "shortest",    "xerror",   "intra",   "vn",          "sameq",     "deinterlace",
        "psnr",     "vstats",      "newvideo", "qphist",  "force_fps",   "an",        "newaudio",
        "sn",       "newsubtitle", "isync",
    };
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::vector<TaskArgument> ParseTaskArguments(const std::vector<std::string>& args) {
    std::vector<TaskArgument> steps;
    bool haveInput = false, haveOutput = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            if (i + 1 >= args.size())
                throw UsageError("'--' must be followed by a file name");
            steps.push_back({TaskArgument::Output, args[++i], {}});
            haveOutput = true;
        } else if (a.size() > 1 && a[0] == '-') {
            const std::string name = a.substr(1);
            if (TakesNoValue(name)) {
                steps.push_back({TaskArgument::Option, name, {}});
                continue;
            }
            if (i + 1 >= args.size())
                throw UsageError("option '" + a + "' needs a value");
            const std::string& value = args[++i];
            if (name == "i") {
                if (haveOutput)
                    throw UsageError("input '" + value + "' comes after an output");
                steps.push_back({TaskArgument::Input, value, {}});
                haveInput = true;
            } else {
                steps.push_back({TaskArgument::Option, name, value});
            }
        } else {
            steps.push_back({TaskArgument::Output, a, {}});
            haveOutput = true;
        }
    }
    if (!haveInput)
        throw UsageError("no input file (-i INPUT)");
    if (!haveOutput)
        throw UsageError("no output file");
    return steps;
}

} // namespace cli
