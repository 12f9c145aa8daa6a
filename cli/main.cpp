// rmconv-cli: drives the engine from scripts, tests and benchmarks.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "support/FFLoad.h"
#include "support/MainThread.h"

namespace {

const cli::Command Commands[] = {
    {"--version", "--version             list the media libraries: file, state, version, origin",
     cli::RunVersion},
    {"--batch", "--batch [-j N] [--tasks FILE] TASK [--next TASK]...\n"
                "                        convert several tasks at once; TASK: [input options]\n"
                "                        -i INPUT [output options] OUTPUT",
     cli::RunBatch},
};

void printUsage(std::FILE* to) {
    std::fputs("usage: rmconv-cli [--libav DIR] COMMAND [ARGS...]\n\n", to);
    std::fputs("  --libav DIR           load the media libraries from DIR before the system's\n",
               to);
    std::fputs("  --help                this text\n", to);
    for (const auto& c : Commands)
        std::fprintf(to, "  %s\n", c.usage);
}

} // namespace

int main(int argc, char** argv) {
    ffe::MainThread::install(nullptr);
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return 0;
        }
        if (a == "--libav" && i + 1 < args.size()) {
            ffe::TFFLoader::Instance().SetLibraryFolder(args[++i]);
            continue;
        }
        for (const auto& c : Commands)
            if (a == c.flag)
                return c.run(std::vector<std::string>(args.begin() + i + 1, args.end()));
        std::fprintf(stderr, "rmconv-cli: unknown option '%s'\n", a.c_str());
        printUsage(stderr);
        return 2;
    }
    printUsage(stderr);
    return 2;
}
