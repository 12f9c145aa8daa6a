#include "TaskArguments.h"

#include "transcode/FFmpeg.h"

namespace cli {

bool TakesNoValue(const std::string& name) {
    const auto* entry = ffe::TCustomFFmpeg::FindOption(name);
    return entry && !entry->TakesValue;
}

bool AppliesToInputOnly(const std::string& name) {
    const auto* entry = ffe::TCustomFFmpeg::FindOption(name);
    return entry && entry->Scope == ffe::TCustomFFmpeg::scInput;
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
            if (haveInput && name != "i" && AppliesToInputOnly(name))
                throw UsageError("option '" + a + "' applies to the input: give it before -i");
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
