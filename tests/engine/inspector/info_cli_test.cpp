// rmconv-cli --info and --thumb.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

using testsupport::Fixture;
using testsupport::Media;

namespace {

// exitCode is -1 when the pipe did not open or the command did not exit normally. out holds
// standard output only, because cli() sends the error stream to /dev/null.
struct CliResult {
    int exitCode;
    std::string out;
};

// Keeps a path with spaces or Chinese characters as one shell word. The text must not contain a
// single quote, which would end the quoting early.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

CliResult cli(const std::string& args) {
    // RMCONV_BIN names the directory of the program, not the program itself; without it the
    // current directory is used.
    const char* bin = std::getenv("RMCONV_BIN");
    const std::string command =
        quoted(std::string(bin ? bin : ".") + "/rmconv-cli") + " " + args + " 2>/dev/null";
    CliResult r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    // Reads to the end before pclose, so the command is never cut off while it still has output to
    // write.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    // A command killed by a signal gives -1, so a crash cannot pass for one of the expected codes
    // 0, 1 or 2.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(InfoCommand, PrintsEveryFileAndFailsWhenOneDoesNotOpen) {
    const CliResult good =
        cli("--info " + quoted(Fixture("rv20_ac3.rm")) + " " + quoted(Fixture("测试 视频.rm")));
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out.find('\r'), std::string::npos);
    EXPECT_NE(good.out.find("Format Name: rm\n"), std::string::npos);
    EXPECT_NE(good.out.find("File Name: " + Fixture("测试 视频.rm") + "\n"), std::string::npos);

    // The bad file comes first, which shows that a failure does not stop the files after it from
    // being printed.
    const CliResult mixed =
        cli("--info " + quoted(Media("Real.rm")) + " " + quoted(Fixture("rv20_ac3.rm")));
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_NE(mixed.out.find("Format Name: rm\n"), std::string::npos);
    EXPECT_EQ(cli("--info").exitCode, 2);
}

TEST(InfoCommand, ThumbWritesThePictureOrFails) {
    const auto png = std::filesystem::temp_directory_path() /
                     ("rmconv_thumb_" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(
        cli("--thumb " + quoted(png.string()) + " " + quoted(Fixture("rv20_ac3.rm"))).exitCode, 0);
    const CliResult info = cli("--info " + quoted(png.string()));
    EXPECT_NE(info.out.find("png, rgb24"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("320x240"), std::string::npos) << info.out;
    // Removed so that the last check proves the failing run left no picture of its own.
    std::filesystem::remove(png);
    EXPECT_EQ(cli("--thumb " + quoted(png.string()) + " " + quoted(Fixture("ac3_audio_only.rm")))
                  .exitCode,
              1);
    EXPECT_FALSE(std::filesystem::exists(png));
}
