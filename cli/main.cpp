// rmconv-cli: drives the engine from scripts, tests and benchmarks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MainThread.h"

namespace {

constexpr const char* Usage =
    "usage: rmconv-cli [--libav DIR] --version\n"
    "       rmconv-cli --help\n"
    "\n"
    "  --version     list the media libraries, where each was loaded from and its version\n"
    "  --libav DIR   load the media libraries from DIR before the system's\n";

int printVersion() {
    auto& loader = ffe::TFFLoader::Instance();
    const bool ok = loader.LoadLibrarySet(ffe::EngineLibraries);
    const std::string error = ok ? "" : loader.GetLastLoadError();
    for (int i = 0; i < ffe::LibraryCount; ++i)
        if (!loader.IsLoaded(i))
            loader.LoadOne(i); // the rest only for the listing
    std::printf("rmconv-cli %s\n", RMCONV_VERSION);
    for (int i = 0; i < ffe::LibraryCount; ++i) {
        const bool loaded = loader.IsLoaded(i);
        const std::string from = loader.LoadedFrom(i);
        std::printf("%-20s %-10s %-10s %s\n", loader.LibraryFileName(i).c_str(),
                    loaded ? "loaded" : "missing", loader.VersionText(i).c_str(),
                    from.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ffe::MainThread::install(nullptr);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--libav" && i + 1 < args.size()) {
            ffe::TFFLoader::Instance().SetLibraryFolder(args[++i]);
        } else {
            std::fprintf(stderr, "rmconv-cli: unknown option '%s'\n%s", a.c_str(), Usage);
            return 2;
        }
    }
    if (version)
        return printVersion();
    std::fputs(Usage, stderr);
    return 2;
}
