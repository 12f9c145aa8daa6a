// The inspector from the command line:
//   rmconv-cli --info FILE...        the information text of each file
//   rmconv-cli --thumb OUT.png FILE  the file's first picture as PNG
// Exit 0 on success, 1 when a file could not be opened (or no picture was
// written), 2 on a usage error.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "inspector/FFDecode.h"
#include "support/FFLoad.h"

namespace cli {

namespace {

bool loadLibraries() {
    auto& loader = ffe::TFFLoader::Instance();
    if (loader.LoadLibrarySet(ffe::EngineLibraries))
        return true;
    std::fprintf(stderr, "%s\n", loader.GetLastLoadError().c_str());
    return false;
}

// The inspector's lines end in CR LF; a terminal and the scripts want LF.
std::string withLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

void reportFailure(const std::string& fileName, const std::string& error) {
    std::fprintf(stderr, "rmconv-cli: %s\n", error.empty() ? fileName.c_str() : error.c_str());
}

} // namespace

int RunInfo(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs("usage: rmconv-cli --info FILE...\n", stderr);
        return 2;
    }
    if (!loadLibraries())
        return 1;
    int result = 0;
    bool first = true;
    for (const auto& fileName : args) {
        ffe::TFFDecoder decoder;
        if (!decoder.OpenFile(fileName)) {
            reportFailure(fileName, decoder.LastError());
            result = 1;
            continue;
        }
        std::fputs((first ? "" : "\n"), stdout);
        std::fputs(withLineFeeds(decoder.GetFileInfoText()).c_str(), stdout);
        first = false;
    }
    return std::fflush(stdout) == 0 ? result : 1;
}

int RunThumb(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fputs("usage: rmconv-cli --thumb OUT.png FILE\n", stderr);
        return 2;
    }
    if (!loadLibraries())
        return 1;
    const std::string& out = args[0];
    const std::string& fileName = args[1];
    ffe::TFFDecoder decoder;
    try {
        if (decoder.OpenFile(fileName) && decoder.DecodeNextFrame(-1) &&
            decoder.SavePictureAsPNG(out))
            return 0;
    } catch (const std::exception& e) {
        reportFailure(fileName, e.what());
        return 1;
    }
    reportFailure(fileName, decoder.LastError());
    return 1;
}

} // namespace cli
