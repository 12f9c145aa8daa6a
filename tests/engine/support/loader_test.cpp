/*
 * Checks which library files get bound at run time and what is reported when that fails. The
 * folder tests start the command line program as a child process with a temporary library folder
 * and search its output for paths and messages, so each begins with nothing loaded. The other
 * tests call the loader inside this process. They share its single instance and the function
 * tables it fills, so a test that points a library at a stub has to undo that before it ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "support/FFLoad.h"

namespace fs = std::filesystem;
using namespace ffe;

namespace {

// An exitCode of -1 means that the command could not be started or did not exit normally, so it
// equals neither the 0 nor the 1 the tests expect.
struct CliResult {
    int exitCode;
    std::string output; // stdout and stderr
};

// The command goes through the shell. Only the program's path is quoted here, so callers quote the
// folders in args themselves. Errors are merged into the same pipe, since the failure tests look
// for their text in output.
CliResult runCli(const std::string& args) {
    const std::string cmd = std::string("'") + RMCONV_CLI + "' " + args + " 2>&1";
    CliResult r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    // A line longer than the buffer arrives in pieces that are simply joined. Reading to the end
    // before pclose keeps the child from being stuck on a full pipe.
    while (std::fgets(buf.data(), buf.size(), p))
        r.output += buf.data();
    const int status = pclose(p);
    // pclose returns a wait status, not the exit code, so it has to be unpacked first.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The first folder that has the name wins, and an empty string means that neither has it. Links
// are resolved, so the result names the real, fully versioned file.
std::string systemLibrary(const std::string& soname) {
    for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"}) {
        const fs::path p = fs::path(dir) / soname;
        if (fs::exists(p))
            return fs::canonical(p).string();
    }
    return {};
}

// A library folder holding real copies (other inodes than the system's) of
// the given libraries.
class LibraryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders. What an aborted run may have left under the same name is removed before
        // the folder is created.
        dir_ = fs::temp_directory_path() /
               ("rmconv-libav-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The copy is stored under the plain soname, the name looked for in the folder. A failed
    // assertion leaves only this helper, not the test that called it.
    void copySystem(const std::string& soname) {
        const auto from = systemLibrary(soname);
        ASSERT_FALSE(from.empty()) << soname;
        fs::copy_file(from, dir_ / soname);
    }
    std::string dir() const { return dir_.string(); }
    fs::path dir_;
};

// The folder holds one library only, so a single run shows both sides of the search: the folder
// comes first, and the system fills the gaps.
TEST_F(LibraryFolder, LibraryInFolderWinsOverTheSystemCopy) {
    copySystem("libavutil.so.57");
    const auto r = runCli("--libav '" + dir() + "' --version");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(dir() + "/libavutil.so.57"), std::string::npos) << r.output;
    // Its siblings not in the folder still come from the system.
    EXPECT_NE(r.output.find("/x86_64-linux-gnu/libavcodec.so.59"), std::string::npos) << r.output;
}

// An empty file has the right name but cannot be loaded. The good libavutil beside it does not
// save the run, and there is no falling back to the system's libavfilter.
TEST_F(LibraryFolder, BrokenLibraryFailsTheSetWithItsPath) {
    copySystem("libavutil.so.57");
    { std::FILE* f = std::fopen((dir_ / "libavfilter.so.8").c_str(), "w"); std::fclose(f); }
    const auto r = runCli("--libav '" + dir() + "' --version");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Load library " + dir() + "/libavfilter.so.8 error: "),
              std::string::npos)
        << r.output;
}

// The stub can be loaded but lacks avfilter_version, so the failure comes one step later than with
// a broken file, and the message names the function as well as the path.
TEST_F(LibraryFolder, MissingEntryPointNamesFunctionAndFile) {
    fs::copy_file(STUB_LIBRARY, dir_ / "libavfilter.so.8");
    const auto r = runCli("--libav '" + dir() + "' --version");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Load function avfilter_version@" + dir() +
                            "/libavfilter.so.8 error: "),
              std::string::npos)
        << r.output;
}

// The versions come from the headers this test is built with, so the expected names follow them.
// SDL and the C library have fixed names.
TEST(Loader, FileNamesAreTheSonamesOfTheHeaders) {
    auto& loader = TFFLoader::Instance();
    EXPECT_EQ(loader.LibraryFileName(libAVCodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(loader.LibraryFileName(libAVUtil), "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
    EXPECT_EQ(loader.LibraryFileName(libSwResample), "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
    EXPECT_EQ(loader.LibraryFileName(libSDL), "libSDL2-2.0.so.0");
    EXPECT_EQ(loader.LibraryFileName(libMSVCRT), "libc.so.6");
}

TEST(Loader, LoadingTwiceKeepsTheFirstBinding) {
    testsupport::LoadEngine();
    auto& loader = TFFLoader::Instance();
    const auto from = loader.LoadedFrom(libAVCodec);
    // Holding on to the function's address shows that the second load did not bind it anew, which
    // the file's path alone would not.
    const auto open = lavc.avcodec_open2;
    ASSERT_TRUE(loader.LoadLibrarySet(EngineLibraries));
    EXPECT_EQ(loader.LoadedFrom(libAVCodec), from);
    EXPECT_EQ(lavc.avcodec_open2, open);
    EXPECT_EQ(AV_VERSION_MAJOR(lavc.avcodec_version()), LIBAVCODEC_VERSION_MAJOR);
}

// The stub gives its version as 58.0.0. The refusal comes after its functions were looked up, so
// they must be cleared again, or avdevice_version would point into an unloaded library.
TEST(Loader, OtherMajorVersionIsRefusedAndUnloaded) {
    auto& loader = TFFLoader::Instance();
    loader.SetLibraryFile(libAVDevice, STUB_AVDEVICE);
    EXPECT_FALSE(loader.LoadOne(libAVDevice));
    EXPECT_NE(loader.GetLastLoadError().find("version 58.0.0, expected " +
                                             std::to_string(LIBAVDEVICE_VERSION_MAJOR)),
              std::string::npos)
        << loader.GetLastLoadError();
    EXPECT_FALSE(loader.IsLoaded(libAVDevice));
    EXPECT_EQ(lavd.avdevice_version, nullptr);
    // The loader outlives this test, and the stub's path would otherwise stay set for tests that
    // run later in the process.
    loader.SetLibraryFile(libAVDevice, "");
}

// The engine's libraries are bound first, then the larger set fails at avdevice, whose stub lacks
// the entry point. Undoing the failed set must stop at what that call itself loaded.
TEST(Loader, FailedSetKeepsLibrariesBoundBefore) {
    testsupport::LoadEngine();
    auto& loader = TFFLoader::Instance();
    loader.SetLibraryFile(libAVDevice, STUB_LIBRARY);
    EXPECT_FALSE(loader.LoadLibrarySet(AllLibraries));
    EXPECT_NE(loader.GetLastLoadError().find("Load function avdevice_version@"), std::string::npos);
    // What other components were using stays bound.
    EXPECT_TRUE(loader.AllLoaded(EngineLibraries));
    EXPECT_NE(lavc.avcodec_open2, nullptr);
    loader.SetLibraryFile(libAVDevice, "");
}

} // namespace
