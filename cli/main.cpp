// rmconv-cli: drives the engine from scripts, tests and benchmarks.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "HelpText.h"
#include "support/FFLoad.h"
#include "support/MainThread.h"

namespace {

// The spellings of the ffmpeg command ("-version", "-h") are the same commands.
const cli::Command Commands[] = {
    {"--version", cli::RunVersion},
    {"-version", cli::RunVersion},
    {"--info", cli::RunInfo},
    {"--thumb", cli::RunThumb},
#ifdef RMCONV_HAVE_PROFILES
    {"--profiles", cli::RunProfiles},
#endif
#ifdef RMCONV_HAVE_BUILDER
    {"--profile", cli::RunProfile},
#endif
    {"--batch", cli::RunBatch},
    {"--print-state", cli::RunPrintState},
};

} // namespace

int main(int argc, char** argv) {
    ffe::MainThread::install(nullptr);
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h" || a == "-help") {
            cli::PrintHelp(stdout);
            return 0;
        }
        if (a == "--help-man") {
            cli::PrintManPage(stdout);
            return 0;
        }
        if (a == "--libav" && i + 1 < args.size()) {
            ffe::TFFLoader::Instance().SetLibraryFolder(args[++i]);
            continue;
        }
        for (const auto& c : Commands)
            if (a == c.flag)
                return c.run(std::vector<std::string>(args.begin() + i + 1, args.end()));
        // Anything else is a batch of conversion tasks (most often one) in
        // the engine's option names.
        return cli::RunBatch(std::vector<std::string>(args.begin() + i, args.end()));
    }
    std::fputs("rmconv-cli: nothing to do (see rmconv-cli --help)\n", stderr);
    return 2;
}
