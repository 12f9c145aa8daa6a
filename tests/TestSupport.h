// Shared by the tests: where the fixtures are, and the engine libraries bound once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/FFLoad.h"
#include "support/MainThread.h"

namespace testsupport {

// A generated fixture (tests/fixtures/make_fixtures.sh).
inline std::string Fixture(const std::string& name) {
    const char* dir = std::getenv("RMCONV_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/" + name;
}

// A real file of the shared media set.
inline std::string Media(const std::string& name) {
    const char* dir = std::getenv("RMCONV_MEDIA");
    return std::string(dir ? dir : "../shared/media") + "/" + name;
}

// Binds the engine's libraries (and SDL with `player`); the test's thread
// becomes the main thread.
inline void LoadEngine(bool player = false) {
    ffe::MainThread::ensureInstalled();
    auto& loader = ffe::TFFLoader::Instance();
    ASSERT_TRUE(loader.LoadLibrarySet(player ? ffe::PlayerLibraries : ffe::EngineLibraries))
        << loader.GetLastLoadError();
}

} // namespace testsupport
