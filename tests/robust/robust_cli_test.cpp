// rmconv-cli against damaged input, interrupts, a full disk and awkward
// names: every run ends by itself within its bound, with success or a clear
// error, and what it leaves behind plays.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>

#include "RobustSupport.h"
#include "TestSupport.h"
#include "inspector/FFDecode.h"

namespace {

using namespace robust;

// Every test here needs the rmconv-cli binary. A skip in SetUp keeps the test body from running at
// all, so the bodies can start the command without checking for it again.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        if (!fs::exists(CliPath()))
            GTEST_SKIP() << CliPath() << " is not built";
    }
    void NeedCommand(const std::string& flag) {
        if (!CliHasCommand(flag))
            GTEST_SKIP() << "rmconv-cli has no " << flag << " yet";
    }
    // The failure recorded for an empty list does not stop the caller. Without it a missing sample
    // folder would make the loops below run zero times and the tests pass having checked nothing.
    std::vector<MediaVariant> Variants(const fs::path& dir) {
        auto v = MediaVariants(dir);
        if (v.empty())
            ADD_FAILURE() << "no real samples in " << testsupport::Media("");
        return v;
    }
};

// A macro and not a method, because GTEST_SKIP returns only from the function it is written in:
// expanded in the test body, it ends the test. The caller supplies the closing semicolon.
#define SKIP_WITHOUT_CONVERSION()                                                                  \
    if (const std::string why = ConversionUnavailable(); !why.empty())                            \
    GTEST_SKIP() << why

// Compares the eight bytes of the PNG signature and nothing after them, so a picture cut off later
// still passes. A missing file or one shorter than eight bytes puts the stream in a failed state
// and gives false.
bool IsPng(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[8] = {};
    in.read(magic, sizeof magic);
    return in && std::string(magic, 8) == "\x89PNG\r\n\x1a\n";
}

TEST_F(Cli, InfoOnEveryFileAndItsCuts) {
    NeedCommand("--info");
    const auto variants = Variants(ScratchDir("info"));
    ParallelFor(variants.size(), [&](std::size_t i) {
        const auto& v = variants[i];
        const auto r = RunCli({"--info", v.path.string()}, Within(20s));
        EXPECT_TRUE(EndedCleanly(r)) << v.name;
        // A cut file may be refused or reported on, as long as the run ends cleanly. Success is
        // demanded only of whole samples that are known to open.
        if (v.whole && OpensWhole(v.name)) {
            EXPECT_EQ(r.exitCode, 0) << v.name << ": " << r.describe();
        }
        if (r.exitCode == 0) {
            EXPECT_NE(r.out.find("Format Name:"), std::string::npos) << v.name;
        }
    });
}

TEST_F(Cli, ThumbnailOfEveryFileAndItsCuts) {
    NeedCommand("--thumb");
    const auto dir = ScratchDir("thumb");
    const auto variants = Variants(dir);
    ParallelFor(variants.size(), [&](std::size_t i) {
        const auto& v = variants[i];
        // The picture's name keeps the source's extension (x.rm gives x.rm.png), so that samples
        // differing only in extension do not write to the same file while they run in parallel.
        const fs::path png = dir / (v.path.filename().string() + ".png");
        const auto r = RunCli({"--thumb", png.string(), v.path.string()}, Within(20s));
        EXPECT_TRUE(EndedCleanly(r)) << v.name;
        if (r.exitCode == 0) {
            EXPECT_TRUE(IsPng(png)) << v.name << ": reported done without a picture";
        } else {
            EXPECT_FALSE(fs::exists(png)) << v.name << ": failed but left " << png;
        }
    });
}

TEST_F(Cli, ConversionToMp4OfEveryFileAndItsCuts) {
    SKIP_WITHOUT_CONVERSION();
    const auto dir = ScratchDir("convert");
    const auto variants = Variants(dir);
    ParallelFor(variants.size(), [&](std::size_t i) {
        const auto& v = variants[i];
        const fs::path out = dir / (v.path.filename().string() + ".mp4");
        const auto r = RunCli({"-i", v.path.string(), out.string()}, Within(120s));
        EXPECT_TRUE(EndedCleanly(r)) << v.name;
        // Asks for more than the --info test does: the sample has to decode, not merely open,
        // before a failed conversion counts against the command.
        if (v.whole && DecodesWhole(v.name)) {
            EXPECT_EQ(r.exitCode, 0) << v.name << ": " << r.describe();
        }
        if (r.exitCode == 0) {
            EXPECT_TRUE(fs::exists(out)) << v.name << ": reported done without an output";
        }
        // Checked whatever the exit code was: a failed conversion may leave an output, but then it
        // has to play. The thumbnail test is stricter and allows no file after a failure.
        if (fs::exists(out)) {
            EXPECT_TRUE(Playable(out)) << v.name << " (exit " << r.exitCode << ")";
        }
    });
}

TEST_F(Cli, AOneFrameSourceConvertsToAPlayablePicture) {
    SKIP_WITHOUT_CONVERSION();
    const auto dir = ScratchDir("one-frame");
    const fs::path input = dir / "test.rm";
    {
        // Writes only as many bytes as were read, so a shorter source is not padded with zeros.
        // Both streams are closed by the end of the block, which puts the bytes on disk before the
        // command opens the file.
        std::ifstream in(testsupport::Media("test.rm"), std::ios::binary);
        std::string head(3832, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(input, std::ios::binary).write(head.data(), in.gcount());
    }
    const fs::path out = dir / "out.mp4";
    const auto r = RunCli({"-i", input.string(), out.string()}, Within(60s));
    // The cut source's header declares 5 s of video: the output is complete
    // as far as it goes, and says that the source was cut short.
    ASSERT_EQ(r.exitCode, 3) << r.describe();
    // The text stops after "04.9" on purpose, so the remaining digits of the declared duration are
    // left open.
    EXPECT_NE(r.err.find("the source ends at 00:00:00.066 of its 00:00:04.9"), std::string::npos) << r.err;
    EXPECT_TRUE(Playable(out));
}

TEST_F(Cli, AnInterruptAtAnyMomentEndsTheOutputCleanly) {
    SKIP_WITHOUT_CONVERSION();
    const auto dir = ScratchDir("interrupt");
    std::vector<std::string> inputs = {testsupport::Fixture("rv20_long.rm")};
    if (testsupport::ExtraMediaMissing().empty())
        inputs.push_back(testsupport::ExtraMedia("Producer11-04.rmvb"));
    // The fixed seed gives the same moments in each run of the test, from 0 to 1499 ms. They are
    // all drawn before the parallel part, so the threads never share the generator.
    std::mt19937 random(20261218);
    struct Run {
        std::string input;
        std::chrono::milliseconds after;
    };
    std::vector<Run> runs;
    for (const auto& input : inputs)
        for (int k = 0; k < 5; ++k) // from the probe to the end of encoding
            runs.push_back({input, std::chrono::milliseconds(random() % 1500)});
    ParallelFor(runs.size(), [&](std::size_t i) {
        const fs::path out = dir / ("run" + std::to_string(i) + ".mp4");
        const auto r = RunCli({"-i", runs[i].input, out.string()}, Within(60s).InterruptAfter(runs[i].after));
        const std::string what = runs[i].input + " stopped after " +
                                 std::to_string(runs[i].after.count()) + " ms";
        // Before the command has set up its handler the interrupt ends it as
        // for any program; nothing may have been written by then.
        const bool killedEarly = r.signal == SIGINT && !fs::exists(out);
        EXPECT_TRUE(killedEarly || EndedCleanly(r)) << what;
        // No output at all is a valid end too, for example when the interrupt comes before
        // anything was written. Only a file that exists has to play.
        if (fs::exists(out)) {
            EXPECT_TRUE(Playable(out)) << what;
        }
    });
}

TEST_F(Cli, AFullDiskGivesAClearErrorAndNoOutputReportedDone) {
    const auto dir = ScratchDir("fulldisk");
    if (CliHasCommand("--thumb")) {
        const fs::path png = dir / "thumb.png";
        // The picture needs more than the 512 bytes allowed here, so writing it has to fail part
        // of the way through, and the partial file must be gone afterwards.
        const auto r = RunCli({"--thumb", png.string(), testsupport::Fixture("rv20_ac3.rm")},
                              Within(20s).LimitFileSize(512));
        EXPECT_TRUE(FailedClearly(r));
        EXPECT_FALSE(fs::exists(png)) << "a partial picture was left";
    }
    // Comes after the thumbnail part, so that part still runs where no conversion is possible.
    SKIP_WITHOUT_CONVERSION();
    const std::string input = testsupport::Fixture("rv20_long.rm");
    // A file that may not grow past a limit: the header, the first packets, later.
    for (const uint64_t limit : {1, 4096, 65536}) {
        const fs::path out = dir / ("out" + std::to_string(limit) + ".mp4");
        EXPECT_TRUE(FailedClearly(RunCli({"-i", input, out.string()},
                                         Within(60s).LimitFileSize(limit))))
            << "limit " << limit;
    }

    // A small file system that fills up during the conversion.
    const std::string mountThenRun =
        "mount -t tmpfs -o size=96k none \"$0\" 2>/dev/null || exit 99; cd \"$0\" && exec \"$@\"";
    // The folder becomes $0 of the inner shell and the command with its arguments becomes "$@".
    // The relative out.mp4 therefore lands in the 96 KiB file system after the cd, and exec makes
    // the exit code the command's own. The mount lives in a private namespace, so other processes
    // do not see it and it goes away with the run.
    const auto tmpfs = RunCli({"-i", input, "out.mp4"},
                              Within(60s).Through({"unshare", "-m", "sh", "-c", mountThenRun,
                                                   dir.string()}));
    // 99 comes from the shell line when the mount fails, before the command has started, so it
    // says nothing about the conversion.
    if (tmpfs.exitCode == 99)
        GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_TRUE(FailedClearly(tmpfs));
    EXPECT_NE(tmpfs.err.find("No space left on device"), std::string::npos) << tmpfs.describe();
}

TEST_F(Cli, AwkwardNamesArePlainNames) {
    NeedCommand("--info");
    const auto dir = ScratchDir("names");
    // Each name holds something that a parser could misread: blanks and quotes, bytes outside
    // ASCII, an option's dash, a colon as after a protocol name, and printf conversions.
    const std::string stems[] = {"with space", "quote's \"double\"", "测试 视频", "-leading dash",
                                 "a:b", "100%s%n"};
    // Kept as a flag instead of skipping the test, so the information and thumbnail checks still
    // run for each name where conversion is unavailable.
    const bool convert = ConversionUnavailable().empty();
    // Relative names in the folder, so that a leading "-" reaches the parser.
    const RunLimits there = Within(60s).In(dir);
    for (const auto& stem : stems) {
        const std::string input = stem + ".rm";
        fs::copy_file(testsupport::Fixture("rv20_ac3.rm"), dir / input);
        const auto info = RunCli({"--info", input}, there);
        EXPECT_EQ(info.exitCode, 0) << stem << ": " << info.describe();
        EXPECT_NE(info.out.find("File Name: " + input), std::string::npos) << info.out;
        if (CliHasCommand("--thumb")) {
            const std::string png = stem + ".png";
            const auto thumb = RunCli({"--thumb", png, input}, there);
            EXPECT_EQ(thumb.exitCode, 0) << stem << ": " << thumb.describe();
            EXPECT_TRUE(IsPng(dir / png)) << stem;
        }
        if (convert) {
            const std::string out = stem + ".mp4";
            // The "--" ends the options, so "-leading dash.mp4" is taken as the output's name. The
            // input needs no such mark because it follows -i as its value.
            const auto run = RunCli({"-i", input, "-t", "1", "--", out}, there);
            EXPECT_EQ(run.exitCode, 0) << stem << ": " << run.describe();
            EXPECT_TRUE(Playable(dir / out)) << stem;
        }
    }
}

} // namespace
