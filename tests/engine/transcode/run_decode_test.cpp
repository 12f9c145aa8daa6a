// Whole runs with the engine's log in view: damaged packets, "xerror", the
// per-frame statistics file, two passes (and a second one that fails), a video progress report, and a
// bitstream filter that fails.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "support/FFLog.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Steps;
using testsupport::Fixture;
using testsupport::ExtraMedia;

// The first bytes of a file, copied into the scratch folder.
std::string CutCopy(const runtest::ScratchDir& dir, const std::string& source, std::size_t bytes) {
    std::ifstream in(source, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(bytes));
    const std::string cut = dir.File(std::filesystem::path(source).filename().string() + ".cut");
    std::ofstream(cut, std::ios::binary).write(head.data(), in.gcount());
    return cut;
}

class DecodeRun : public runtest::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        auto& logger = ffe::GetLogger();
        logger.TriggerEventInMainThread = false;
        logger.SetOnLog([this](const void*, unsigned, ffe::TLogLevel, const std::string& text) {
            std::lock_guard lock(mutex);
            log += text + "\n";
        });
    }
    void TearDown() override { ffe::GetLogger().SetOnLog(nullptr); }

    int Count(const std::string& text) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    std::mutex mutex;
    std::string log;
};

const char* const DecodeError = "Error while decoding stream #0.0 (Video)";

TEST_F(DecodeRun, DamagedPacketsAreLoggedAndSkipped) {
    const std::string out = dir.File("out.avi");
    RunTask({{"i", Fixture("corrupt_rv20.rm")}, {"vcodec", "mpeg4"}, {"an", ""}, {"o", out}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    EXPECT_FALSE(task.ErrorOccurred());
    EXPECT_GT(Count(DecodeError), 0);
    EXPECT_GT(runtest::Probe(out).packets[AVMEDIA_TYPE_VIDEO], 40);
}

// A picture that fails while the decoder is drained at the end of the input
// must not cost the pictures decoded before it: they are still in the
// encoder, which is flushed whatever the drain answered.
TEST_F(DecodeRun, AnErrorWhileDrainingKeepsWhatWasDecoded) {
    const auto convert = [&](const std::string& source) {
        SCOPED_TRACE(source);
        const int decodable = avtest::Decode(source)[AVMEDIA_TYPE_VIDEO].frames;
        ASSERT_GT(decodable, 0);
        // A variable-rate output holds exactly the pictures decoded (a
        // constant rate would add the ones that fill the source's gaps).
        const std::string out = dir.File("out.mkv");
        ffe::TFFmpeg one;
        runtest::Configure(one, {{"i", source}, {"vcodec", "libx264"}, {"acodec", "aac"}, {"o", out}});
        one.Start(false);
        EXPECT_EQ(avtest::Decode(out)[AVMEDIA_TYPE_VIDEO].frames, decodable) << one.ErrorMessage();
    };
    // The last picture's header is damaged (24 of 25 pictures decode).
    convert(Fixture("mpeg4_bad_end.avi"));
    // Cut inside a picture of a real RealVideo 4 file (13 pictures decode).
    SKIP_WITHOUT_EXTRA_MEDIA();
    convert(CutCopy(dir, ExtraMedia("Producer11-02.rv"), 44656));
}

// A damaged or cut-short source converts as far as it decodes and finishes
// with a warning naming the damage and how far the output got.
TEST_F(DecodeRun, ADamagedSourceFinishesWithWarnings) {
    struct Case {
        std::string source;
        std::string warning; // empty: no warning
    };
    std::vector<Case> cases = {
        {Fixture("rv20_ac3.rm"), ""},
        {Fixture("truncated.rm"), "truncated.rm: Invalid data found when processing input"},
        {Fixture("corrupt_rv20.rm"), "packets did not decode"},
        {Fixture("mpeg4_bad_end.avi"), "1 packet did not decode"},
        // Cut between two packets: no read error, only the declared duration tells.
        {CutCopy(dir, Fixture("rv20_ac3.rm"), std::filesystem::file_size(Fixture("rv20_ac3.rm")) * 3 / 10),
         "the source ends at 00:00:00.9"},
    };
    const std::string missing = testsupport::ExtraMediaMissing();
    if (missing.empty())
        cases.push_back({CutCopy(dir, ExtraMedia("Producer11-02.rv"), 44656),
                         "Invalid data found when processing input; 1 packet did not decode"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = dir.File("out.mkv");
        ffe::TFFmpeg one;
        runtest::Configure(one, {{"i", c.source}, {"vcodec", "libx264"}, {"acodec", "aac"}, {"o", out}});
        one.Start(false);
        EXPECT_TRUE(one.Completed()) << one.ErrorMessage();
        EXPECT_FALSE(one.ErrorOccurred()) << one.ErrorMessage();
        if (c.warning.empty())
            EXPECT_EQ(one.WarningMessage(), "");
        else
            EXPECT_NE(one.WarningMessage().find(c.warning), std::string::npos) << one.WarningMessage();
        const auto video = avtest::Decode(out)[AVMEDIA_TYPE_VIDEO];
        EXPECT_GT(video.frames, 0);
        EXPECT_NEAR(one.TimeReached() / 1e6, video.start + video.duration, 0.1);
    }
    if (!missing.empty())
        GTEST_SKIP() << missing;
}

// Writes fail past a size, as on a full disk, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// After a failure an output without its end (or without a packet) does not
// play and goes; one that plays stays and the failure names it.
TEST_F(DecodeRun, AFailedRunRemovesWhatDoesNotPlayAndNamesWhatIsKept) {
    const std::string audio = dir.File("audio.mka"), video = dir.File("video.mp4");
    {
        const FileSizeLimit limit(64 * 1024);
        // Ten seconds of 32 kbit/s audio fit; the video does not.
        RunTask({{"i", Fixture("rv20_long.rm")}, {"vn", ""}, {"acodec", "mp2"}, {"ab", "32000"},
                 {"o", audio}, {"vcodec", "mpeg4"}, {"b", "2000000"}, {"an", ""}, {"o", video}});
    }
    EXPECT_TRUE(task.ErrorOccurred());
    const std::string message = task.ErrorMessage();
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_NE(message.find("partial output kept, up to 00:00:0"), std::string::npos) << message;
    EXPECT_NE(message.find(audio), std::string::npos) << message;
    EXPECT_EQ(message.find(video), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_GT(avtest::Decode(audio)[AVMEDIA_TYPE_AUDIO].frames, 0);
    EXPECT_GT(task.TimeReached(), 0);

    // Alone, the output that did not end leaves nothing, and nothing is named.
    ffe::TFFmpeg alone;
    {
        const FileSizeLimit limit(64 * 1024);
        runtest::Configure(alone, {{"i", Fixture("rv20_long.rm")}, {"vcodec", "mpeg4"}, {"b", "2000000"},
                                   {"an", ""}, {"o", video}});
        alone.Start(false);
    }
    EXPECT_TRUE(alone.ErrorOccurred());
    EXPECT_EQ(alone.ErrorMessage().find("partial output kept"), std::string::npos) << alone.ErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_EQ(alone.TimeReached(), -1);
}

TEST_F(DecodeRun, ExitOnErrorEndsTheTaskAtTheFirstDamagedPacket) {
    RunTask({{"xerror", ""}, {"i", Fixture("corrupt_rv20.rm")}, {"vcodec", "mpeg4"}, {"an", ""},
             {"o", dir.File("out.avi")}});
    EXPECT_FALSE(task.Completed());
    EXPECT_TRUE(task.ErrorOccurred());
    // What was written before plays and stays: the failure says so.
    EXPECT_EQ(task.ErrorMessage().rfind(std::string(DecodeError) + " (partial output kept, up to 00:00:0", 0), 0u)
        << task.ErrorMessage();
    EXPECT_NE(task.ErrorMessage().find(dir.File("out.avi")), std::string::npos) << task.ErrorMessage();
}

TEST_F(DecodeRun, StatisticsFileHasOneLinePerFrame) {
    const std::string stats = dir.File("vstats.log");
    RunTask({{"i", Fixture("rv20_ac3.rm")}, {"vcodec", "mpeg4"}, {"an", ""},
             {"vstats_file", stats}, {"o", dir.File("out.avi")}});
    ASSERT_TRUE(task.Completed()) << task.ErrorMessage();
    std::ifstream in(stats);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
        EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
        EXPECT_NE(line.find(" type= "), std::string::npos) << line;
    }
    EXPECT_EQ(lines, runtest::Probe(Fixture("rv20_ac3.rm")).packets[AVMEDIA_TYPE_VIDEO]);
}

TEST_F(DecodeRun, VideoProgressCountsFramesAndEndsWithTheSummary) {
    RecordProgress();
    RunTask({{"i", Fixture("rv20_ac3.rm")}, {"vcodec", "mpeg4"}, {"acodec", "mp2"},
             {"o", dir.File("out.avi")}});
    ASSERT_TRUE(task.Completed()) << task.ErrorMessage();
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].Frame, reports[i - 1].Frame);
    const auto& last = reports.back();
    EXPECT_EQ(last.InputIndex, -1);
    EXPECT_EQ(last.Frame, runtest::Probe(dir.File("out.avi")).packets[AVMEDIA_TYPE_VIDEO]);
    EXPECT_GE(last.Fps, 0);
    EXPECT_GT(last.Quality, 0.0f); // the encoder's quantizer, not a copy's -1
    EXPECT_EQ(Count("video:"), 1);
    EXPECT_EQ(Count("muxing overhead"), 1);
    EXPECT_EQ(Count("Stream mapping:\n  Stream #0.0 -> #0.0 (Video)\n  Stream #0.1 -> #0.1 (Audio)\n"), 1);
}

TEST_F(DecodeRun, TwoPassesShareTheStatisticsOfTheVideoStream) {
    const std::string prefix = dir.File("passes");
    for (const char* pass : {"1", "2"}) {
        SCOPED_TRACE(pass);
        ffe::TFFmpeg one;
        runtest::Configure(one, {{"i", Fixture("rv20_ac3.rm")}, {"acodec", "mp2"},
                                 {"vcodec", "mpeg4"}, {"pass", pass},
                                 {"passlogfile", prefix}, {"o", dir.File(std::string(pass) + ".avi")}});
        one.Start(false);
        EXPECT_TRUE(one.Completed()) << one.ErrorMessage();
        // Output stream 0 is the video stream: its statistics, and only its.
        EXPECT_GT(std::filesystem::file_size(prefix + "-0.log"), 0u);
        EXPECT_FALSE(std::filesystem::exists(prefix + "-1.log"));
    }
}

// A first pass that does not run to its end leaves no log that a second
// pass would take for a whole one, and no working file either.
TEST_F(DecodeRun, AFirstPassThatFailsLeavesNoLog) {
    const std::string prefix = dir.File("cut");
    {
        const FileSizeLimit limit(64 * 1024);
        RunTask({{"i", Fixture("rv20_long.rm")}, {"an", ""}, {"vcodec", "mpeg4"}, {"b", "2000000"},
                 {"pass", "1"}, {"passlogfile", prefix}, {"o", dir.File("out.avi")}});
    }
    EXPECT_TRUE(task.ErrorOccurred());
    EXPECT_FALSE(std::filesystem::exists(prefix + "-0.log"));
    EXPECT_TRUE(testsupport::WorkingFiles(prefix + "-0.log").empty());
    EXPECT_TRUE(testsupport::WorkingFiles(dir.File("out.avi")).empty());
}

TEST_F(DecodeRun, SecondPassWithoutTheFirstFailsWithTheFileName) {
    const std::string prefix = dir.File("none");
    RunTask({{"i", Fixture("rv20_ac3.rm")}, {"an", ""}, {"vcodec", "mpeg4"}, {"pass", "2"},
             {"passlogfile", prefix}, {"o", dir.File("out.avi")}});
    EXPECT_TRUE(task.ErrorOccurred());
    EXPECT_EQ(task.ErrorMessage(),
              "Cannot read file: Error reading log file \"" + prefix + "-0.log\" for pass-2 encoding");
}

// The bytes the process's allocator has handed out and not taken back.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_F(DecodeRun, ASecondPassWhoseEncoderDoesNotOpenFreesItsStatistics) {
    const std::string prefix = dir.File("damaged");
    constexpr std::size_t logSize = 8 << 20;
    std::ofstream(prefix + "-0.log", std::ios::binary) << std::string(logSize, 'x');
    const auto failingRun = [&] {
        ffe::TFFmpeg second;
        runtest::Configure(second, {{"i", Fixture("rv20_ac3.rm")}, {"an", ""}, {"vcodec", "mpeg4"},
                                    {"pass", "2"}, {"passlogfile", prefix}, {"o", dir.File("out.avi")}});
        second.Start(false);
        EXPECT_TRUE(second.ErrorOccurred());
        EXPECT_NE(second.ErrorMessage().find("Error while opening encoder"), std::string::npos)
            << second.ErrorMessage();
    };
    failingRun(); // what the libraries set up once
    const std::size_t before = HeapInUse();
    for (int run = 0; run < 4; ++run)
        failingRun();
    // Each run read the whole log into the encoder: kept, four runs hold 32 MiB.
    EXPECT_LT(HeapInUse(), before + logSize);
}

TEST_F(DecodeRun, AFailingBitstreamFilterLogsAndLetsThePacketThrough) {
    const std::string text = "mov2textsub failed for stream 0, codec copy";
    const std::string out = dir.File("sub.mkv");
    RunTask({{"i", Fixture("sub_short.mkv")}, {"scodec", "copy"}, {"sbsf", "mov2textsub"},
             {"o", out}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    EXPECT_EQ(Count(text), 1);
    EXPECT_EQ(runtest::Probe(out).packets[AVMEDIA_TYPE_SUBTITLE], 1);

    ffe::TFFmpeg strict;
    runtest::Configure(strict, {{"xerror", ""}, {"i", Fixture("sub_short.mkv")}, {"scodec", "copy"},
                                {"sbsf", "mov2textsub"}, {"o", dir.File("strict.mkv")}});
    strict.Start(false);
    EXPECT_TRUE(strict.ErrorOccurred());
    EXPECT_EQ(strict.ErrorMessage().rfind(text, 0), 0u) << strict.ErrorMessage();
}

} // namespace
