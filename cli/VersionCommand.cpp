#include <cstdio>

#include "Commands.h"
#include "support/FFLoad.h"

namespace cli {

// Lists every library of the loader's table: file, state, version, origin.
// Exit 0 when the engine's set loaded, 1 with the loader's error otherwise.
int RunVersion(const std::vector<std::string>&) {
    auto& loader = ffe::TFFLoader::Instance();
    const bool ok = loader.LoadLibrarySet(ffe::EngineLibraries);
    const std::string error = ok ? "" : loader.GetLastLoadError();
    for (int i = 0; i < ffe::LibraryCount; ++i)
        if (!loader.IsLoaded(i))
            loader.LoadOne(i); // the rest only for the listing
    std::printf("rmconv-cli %s\n", RMCONV_VERSION);
    for (int i = 0; i < ffe::LibraryCount; ++i)
        std::printf("%-20s %-8s %-10s %s\n", loader.LibraryFileName(i).c_str(),
                    loader.IsLoaded(i) ? "loaded" : "missing", loader.VersionText(i).c_str(),
                    loader.LoadedFrom(i).c_str());
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace cli
