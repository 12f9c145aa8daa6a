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
    {"--info", "--info FILE...        print each file's information text", cli::RunInfo},
    {"--thumb", "--thumb OUT.png FILE  write the file's first picture as PNG", cli::RunThumb},
#ifdef RMCONV_HAVE_PROFILES
    {"--profiles", "--profiles [--check]  list the profile catalog; --check tests it against the libraries", cli::RunProfiles},
#endif
#ifdef RMCONV_HAVE_BUILDER
    {"--profile", "--profile ID [-o DIR] [--size WxH] [--vbitrate TEXT] [--abitrate TEXT]\n"
                  "          [--volume PCT] [--clip START DURATION] [--crop TOP BOTTOM LEFT RIGHT]\n"
                  "          [--watermark TEXT LEFT TOP] [-j N] FILE...\n"
                  "                        convert RealMedia files (or the ones below folders) with\n"
                  "                        a catalog profile, as the window does: -o the output folder\n"
                  "                        (default: Documents/Video Converter), --size/--vbitrate/\n"
                  "                        --abitrate/--volume the panels' values (768K, default, 50),\n"
                  "                        --clip in seconds or HH:MM:SS, --crop and the watermark's\n"
                  "                        place in percent; prints each finished output's name",
     cli::RunProfile},
#endif
    {"--batch", "--batch [-j N] [--interval MS] [--progress json[:FILE]] [--log-dir DIR]\n"
                "          [--tasks FILE] TASK [--next TASK]...\n"
                "                        convert several tasks at once (-j: how many at a time;\n"
                "                        --interval: between progress reports; a task file has\n"
                "                        one TASK a line); TASK: [input options] -i INPUT\n"
                "                        [output options] OUTPUT\n"
                "  --progress json       one JSON object a line per event on stdout (json:FILE:\n"
                "                        into FILE): \"task\" (position from 1), \"input\", \"output\",\n"
                "                        \"state\" (running, ended), \"percent\", \"time\" (seconds of\n"
                "                        output), \"fps\", \"size\" (bytes), \"eta\" and \"batch_eta\"\n"
                "                        (seconds), \"outcome\" (finished, warnings, failed, stopped,\n"
                "                        not_started), \"error\"; null where unknown or not ended\n"
                "  --log-dir DIR         one log file a task, DIR/N-NAME.log: its lines at the\n"
                "                        level asked, then its outcome\n"
                "  -loglevel LEVEL       quiet: only errors, no progress; verbose: also the\n"
                "                        set-up (stream mapping, file dumps, muxing overhead)",
     cli::RunBatch},
    {"--print-state", "--print-state [options] [-i INPUT]...  print the task's option state", cli::RunPrintState},
};

void printUsage(std::FILE* to) {
    std::fputs("usage: rmconv-cli [--libav DIR] COMMAND [ARGS...]\n"
               "       rmconv-cli [--libav DIR] [-j N] [--progress json[:FILE]] [--log-dir DIR]\n"
               "                  [--tasks FILE] [-loglevel LEVEL]\n"
               "                  [input options] -i INPUT [output options] OUTPUT [--next TASK]...\n\n",
               to);
    std::fputs("  --libav DIR           load the media libraries from DIR before the system's\n",
               to);
    std::fputs("  --help                this text\n", to);
    for (const auto& c : Commands)
        std::fprintf(to, "  %s\n", c.usage);
    std::fputs("\nexit status of a conversion:\n"
               "  0    every task finished\n"
               "  3    every task finished, some from a damaged or cut-short source: their\n"
               "       outputs hold what could be decoded (see the \"warnings\" lines)\n"
               "  1    a task failed or was stopped\n"
               "  2    the command line is wrong\n"
               "  130  interrupted (Ctrl+C): every task stopped, what was written plays\n",
               to);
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
        // Anything else is a batch of conversion tasks (most often one) in
        // the engine's option names.
        return cli::RunBatch(std::vector<std::string>(args.begin() + i, args.end()));
    }
    printUsage(stderr);
    return 2;
}
