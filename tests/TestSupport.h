// Shared by the tests: where the fixtures are, and the engine libraries bound once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/FFLoad.h"
#include "support/MainThread.h"
#include "support/WorkingFile.h"

namespace testsupport {

// A generated fixture (tests/fixtures/make_fixtures.sh).
inline std::string Fixture(const std::string& name) {
    const char* dir = std::getenv("RMCONV_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/" + name;
}

// A real file kept with the tests (tests/media).
inline std::string Media(const std::string& name) {
    const char* dir = std::getenv("RMCONV_MEDIA");
    return std::string(dir ? dir : "media") + "/" + name;
}

// A real file of the extra set, kept outside the repository
// (tests/media/README.md); tests that use one begin with SKIP_WITHOUT_EXTRA_MEDIA().
inline std::string ExtraMediaDir() {
    const char* dir = std::getenv("RMCONV_EXTRA_MEDIA");
    return dir ? dir : "../shared/media";
}
inline std::string ExtraMedia(const std::string& name) { return ExtraMediaDir() + "/" + name; }

// Empty when the extra set's folder is there, else the line a test skips with.
inline std::string ExtraMediaMissing() {
    const std::string dir = ExtraMediaDir();
    return std::filesystem::is_directory(dir) ? std::string()
                                              : "extra media folder missing: " + dir;
}
// Every real sample: those kept with the tests, then those of the extra set
// (when its folder is there) that are not among them.
inline std::vector<std::string> RealSamples() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::set<std::string> names;
    for (const std::string& dir : {Media(""), ExtraMediaDir()}) {
        if (!fs::is_directory(dir))
            continue;
        std::vector<fs::path> here;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".md" &&
                !names.count(e.path().filename().string()))
                here.push_back(e.path());
        std::sort(here.begin(), here.end());
        for (const auto& file : here) {
            names.insert(file.filename().string());
            files.push_back(file.string());
        }
    }
    return files;
}

// Binds the engine's libraries (and SDL with `player`); the test's thread
// becomes the main thread.
inline void LoadEngine(bool player = false) {
    ffe::MainThread::ensureInstalled();
    auto& loader = ffe::TFFLoader::Instance();
    ASSERT_TRUE(loader.LoadLibrarySet(player ? ffe::PlayerLibraries : ffe::EngineLibraries))
        << loader.GetLastLoadError();
}

// The working files (unfinished outputs) of the output file in its folder.
inline std::vector<std::filesystem::path> WorkingFiles(const std::filesystem::path& output) {
    namespace fs = std::filesystem;
    const std::string prefix = ffe::TWorkingFile::WorkingPrefix(output.filename().string());
    std::vector<fs::path> found;
    std::error_code error;
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

} // namespace testsupport

#define SKIP_WITHOUT_EXTRA_MEDIA()                                                          \
    if (const std::string missing_ = testsupport::ExtraMediaMissing(); !missing_.empty()) \
    GTEST_SKIP() << missing_
