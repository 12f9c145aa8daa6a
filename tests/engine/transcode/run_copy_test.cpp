// Whole runs on stream copy and subtitles: what the output holds, limits,
// joining, progress, and the failures that must leave no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "support/MyUtils.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Probe;
using runtest::Steps;
using testsupport::Fixture;
using testsupport::ExtraMedia;
using testsupport::Media;

using CopyRun = runtest::RunFixture;

// Runs whole tasks from an option list to a file or stream and then judges the result by reading
// the output back. Probe supplies packet counts, codecs and times from the container, while
// avtest::Decode shows whether the copied pictures can really be decoded. The helpers build a
// fresh task per case, because a finished task does not start again; tests with a single run use
// the fixture's own task through RunTask. Option order matters throughout: an option affects the
// input or output named after it, so the output comes last.
struct CopyCase {
    std::string source, output;
    Steps options;
};

// The copy holds every packet of the copied streams and decodes to the very
// pictures of the source.
void ExpectExactCopy(const runtest::ScratchDir& dir, const CopyCase& c) {
    // Names the source in each failure below, since one test passes several cases through here.
    SCOPED_TRACE(c.source);
    ffe::TFFmpeg one;
    Steps steps{{"i", c.source}};
    steps.insert(steps.end(), c.options.begin(), c.options.end());
    steps.push_back({"o", dir.File(c.output)});
    runtest::Configure(one, steps);
    one.Start(false);
    EXPECT_TRUE(one.Completed()) << one.ErrorMessage();
    EXPECT_FALSE(one.ErrorOccurred()) << one.ErrorMessage();
    const auto in = Probe(c.source), out = Probe(dir.File(c.output));
    // Stops this case if the output cannot be read, because the at() calls below throw when a
    // stream type is absent.
    ASSERT_TRUE(out.opened);
    EXPECT_FALSE(out.readError);
    EXPECT_EQ(out.packets.at(AVMEDIA_TYPE_VIDEO), in.packets.at(AVMEDIA_TYPE_VIDEO));
    // The last option of a case decides the audio check: ending in acodec means the packet counts
    // must match, while ending in "an" means the output has no audio stream. A new case must
    // therefore put its audio option last.
    if (c.options.back().first == "acodec")
        EXPECT_EQ(out.packets.at(AVMEDIA_TYPE_AUDIO), in.packets.at(AVMEDIA_TYPE_AUDIO));
    else
        EXPECT_EQ(out.packets.count(AVMEDIA_TYPE_AUDIO), 0u);
    // The copy decodes to the very pictures of the source.
    const auto source = avtest::Decode(c.source), copy = avtest::Decode(dir.File(c.output));
    EXPECT_EQ(copy.at(AVMEDIA_TYPE_VIDEO).frames, source.at(AVMEDIA_TYPE_VIDEO).frames);
    // The frame count alone would miss pictures that decode to something else; the hash of the
    // luma compares their content.
    EXPECT_EQ(copy.at(AVMEDIA_TYPE_VIDEO).lumaHash, source.at(AVMEDIA_TYPE_VIDEO).lumaHash);
    // ... and at the source's times: each stream lasts as long as there.
    for (const auto& [type, stream] : copy)
        if (source.count(type)) {
            // The duration may differ by 50 ms. The loop runs over the copy's streams, so audio
            // left out by "an" is not compared.
            EXPECT_NEAR(stream.duration, source.at(type).duration, 0.05) << type;
        }
}

// A copied picture that does not decode is lost to the viewer: every video
// packet of the file gives a picture.
void ExpectEveryPictureDecodes(const std::string& file) {
    const int packets = Probe(file).packets[AVMEDIA_TYPE_VIDEO];
    const auto decoded = avtest::Decode(file);
    // Without this check a file with no video would pass, as 0 packets would equal 0 frames.
    ASSERT_GT(packets, 0) << file;
    ASSERT_TRUE(decoded.count(AVMEDIA_TYPE_VIDEO)) << file;
    EXPECT_EQ(decoded.at(AVMEDIA_TYPE_VIDEO).frames, packets) << file;
}

TEST_F(CopyRun, CopiesEveryPacketOfEveryStream) {
    const CopyCase cases[] = {
        {Fixture("rv20_ac3.rm"), "copy.rm", {{"vcodec", "copy"}, {"acodec", "copy"}}},
        {Media("rmvb.rmvb"), "rv10_ac3.rm", {{"vcodec", "copy"}, {"acodec", "copy"}}},
        // Matroska wants RealVideo's header in front of the codec's own bytes.
        {Media("test.rm"), "rv30.mkv", {{"vcodec", "copy"}, {"an", ""}}},
    };
    for (const auto& c : cases)
        ExpectExactCopy(dir, c);
}

TEST_F(CopyRun, CopiesEveryPacketOfRealVideo4) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    ExpectExactCopy(dir, {ExtraMedia("Producer11-02.rv"), "rv40.mkv", {{"vcodec", "copy"}, {"an", ""}}});
}

TEST_F(CopyRun, StreamChoiceAndFrameLimits) {
    struct Case {
        const char* what;
        Steps steps;
        // An audio value of -1 means the count is not compared.
        int video, audio; // packets expected in the output
    };
    // The expected counts are taken from the sources, so replacing a fixture needs no new numbers
    // here.
    const int videoOnly = Probe(Fixture("rv20_video_only.rm")).packets[AVMEDIA_TYPE_VIDEO];
    const int audioOnly = Probe(Fixture("ac3_audio_only.rm")).packets[AVMEDIA_TYPE_AUDIO];
    const Case cases[] = {
        {"two inputs read side by side",
         {{"i", Fixture("rv20_video_only.rm")}, {"i", Fixture("ac3_audio_only.rm")}},
         videoOnly, audioOnly},
        {"a frame limit ends the whole run",
         {{"i", Fixture("rv20_long.rm")}, {"vframes", "10"}}, 10, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ffe::TFFmpeg one;
        Steps steps = c.steps;
        // Each case writes the same out.rm, so its checks have to run before the next case
        // replaces the file.
        steps.insert(steps.end(), {{"vcodec", "copy"}, {"acodec", "copy"}, {"o", dir.File("out.rm")}});
        runtest::Configure(one, steps);
        one.Start(false);
        EXPECT_TRUE(one.Completed()) << one.ErrorMessage();
        auto probe = Probe(dir.File("out.rm"));
        EXPECT_EQ(probe.packets[AVMEDIA_TYPE_VIDEO], c.video);
        ExpectEveryPictureDecodes(dir.File("out.rm"));
        // With vframes 10 the video count is exact, but how many audio packets were written by
        // then depends on the interleaving, so that case passes -1.
        if (c.audio >= 0) {
            EXPECT_EQ(probe.packets[AVMEDIA_TYPE_AUDIO], c.audio);
        }
    }
}

TEST_F(CopyRun, SeekAndDurationGiveAPieceStartingNearZero) {
    const std::string out = dir.File("part.rm");
    // Here ss stands before the input and seeks in it, while t stands after it and limits the
    // output: reading begins about 2 s in and 3 s are kept.
    RunTask({{"ss", "2"}, {"i", Fixture("rv20_long.rm")}, {"t", "3"}, {"vcodec", "copy"},
             {"acodec", "copy"}, {"o", out}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    auto probe = Probe(out);
    EXPECT_NEAR(probe.duration, 3.0, 0.1);
    // The output's clock restarts: the first picture is stamped near 0, not near the 2 s it had in
    // the source.
    EXPECT_NEAR(probe.firstVideoPts, 0.0, 0.05);
    ExpectEveryPictureDecodes(out);
}

TEST_F(CopyRun, FileSizeLimitEndsWithAReadableFile) {
    const std::string out = dir.File("limited.rm");
    RunTask({{"i", Fixture("rv20_long.rm")}, {"vcodec", "copy"}, {"acodec", "copy"},
             {"fs", "100000"}, {"o", out}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    // The run ends after the limit is passed, not before, so the file is slightly larger than
    // 100000 bytes. The upper bound of half the source shows that the limit did cut the run short.
    EXPECT_GT(ffe::FileSizeW(out), 100000);
    EXPECT_LT(ffe::FileSizeW(out), ffe::FileSizeW(Fixture("rv20_long.rm")) / 2);
    auto probe = Probe(out);
    EXPECT_TRUE(probe.opened);
    EXPECT_FALSE(probe.readError);
    ExpectEveryPictureDecodes(out);
}

TEST_F(CopyRun, LeadingNonKeyPacketsAreSkippedUnlessAsked) {
    // Starting the output mid-GOP leaves non-key packets at its head.
    int packets[2] = {0, 0};
    // The loop index doubles as the copyinkf value: 0 drops the non-key packets at the head, 1
    // keeps them.
    for (int keep = 0; keep < 2; ++keep) {
        ffe::TFFmpeg one;
        const std::string out = dir.File("cut" + std::to_string(keep) + ".rm");
        // In this test ss follows the input, so it applies to the output and the cut at 1.1 s can
        // fall between two key frames.
        runtest::Configure(one, {{"i", Fixture("rv20_long.rm")}, {"ss", "1.1"}, {"an", ""},
                                 {"vcodec", "copy"}, {"copyinkf", std::to_string(keep)},
                                 {"o", out}});
        one.Start(false);
        ASSERT_TRUE(one.Completed()) << one.ErrorMessage();
        packets[keep] = Probe(out).packets[AVMEDIA_TYPE_VIDEO];
        // Checked only for the run that drops them: pictures kept without the key frame they refer
        // to need not decode.
        if (!keep)
            ExpectEveryPictureDecodes(out);
    }
    EXPECT_GT(packets[0], 0);
    // The difference is the packets ahead of the first key frame; equal counts would mean the
    // option had no effect or the cut hit a key frame.
    EXPECT_GT(packets[1], packets[0]);
}

TEST_F(CopyRun, SubtitlesAreConvertedToAss) {
    const std::string out = dir.File("sub.mkv");
    RunTask({{"i", Fixture("sub_srt.mkv")}, {"scodec", "ass"}, {"o", out}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    auto probe = Probe(out);
    EXPECT_EQ(probe.codecs[AVMEDIA_TYPE_SUBTITLE], "ass");
    // The fixture's one subtitle must arrive exactly once, neither lost nor repeated by the
    // conversion.
    EXPECT_EQ(probe.packets[AVMEDIA_TYPE_SUBTITLE], 1);
}

TEST_F(CopyRun, JoinedInputsFollowEachOther) {
    const std::string out = dir.File("joined.rm");
    // The output is given with "join" instead of "o", which makes the second input continue after
    // the first rather than being read beside it.
    RunTask({{"i", Fixture("rv20_ac3.rm")}, {"i", Fixture("rv20_ac3_2s.rm")}, {"vcodec", "copy"},
             {"acodec", "copy"}, {"join", out}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    auto probe = Probe(out);
    auto a = Probe(Fixture("rv20_ac3.rm")), b = Probe(Fixture("rv20_ac3_2s.rm"));
    // About 3 s from the first input plus 2 s from the second; if the second were not shifted, the
    // two would overlap and the file would be shorter.
    EXPECT_NEAR(probe.duration, 5.0, 0.1);
    EXPECT_EQ(probe.packets[AVMEDIA_TYPE_VIDEO],
              a.packets[AVMEDIA_TYPE_VIDEO] + b.packets[AVMEDIA_TYPE_VIDEO]);
    ExpectEveryPictureDecodes(out);
}

TEST_F(CopyRun, ProgressReportsFiguresAndEndsWithTheFinalOne) {
    // Must come before the run, or the reports are not collected.
    RecordProgress();
    RunTask({{"i", Fixture("rv20_ac3.rm")}, {"vn", ""}, {"acodec", "copy"},
             {"o", dir.File("audio.rm")}});
    ASSERT_TRUE(task.Completed()) << task.ErrorMessage();
    // At least three reports, so that there is one in between besides the first and the final one.
    ASSERT_GT(reports.size(), 2u);
    for (const auto& p : reports) {
        EXPECT_EQ(p.Frame, -1); // no video
        EXPECT_EQ(p.Fps, -1);
        EXPECT_FLOAT_EQ(p.Quality, -1.0f);
        EXPECT_EQ(p.Duration, task.TotalDuration);
    }
    EXPECT_EQ(reports.front().InputIndex, 0);
    const auto& last = reports.back();
    // An index of -1 marks the final report, which belongs to no input.
    EXPECT_EQ(last.InputIndex, -1);
    // Equality with the size on disk holds only if the final figure is taken once everything, the
    // container's end included, has been written.
    EXPECT_EQ(last.OutputSize, ffe::FileSizeW(dir.File("audio.rm")));
    // OutputTime is in microseconds, so 3000000 reads as 3.0 s.
    EXPECT_NEAR(last.OutputTime / 1e6, 3.0, 0.1);
    // The copied AC-3 runs at 96 kbit/s; the container's headers add a few.
    EXPECT_GE(last.BitRate, 96.0f);
    // Over 3 s, 96 kbit/s makes 36000 bytes and 105 kbit/s makes 39375, which leaves roughly 3300
    // bytes for the container.
    EXPECT_LE(last.BitRate, 105.0f);
}

TEST_F(CopyRun, RtpOutputsAreAnnouncedWithTheirSessionDescription) {
    // Created before the run so that the description, logged while the task runs, is caught.
    avtest::LogCapture log;
    // Nothing listens there; RTP goes out over UDP all the same.
    const std::string url = "rtp://127.0.0.1:" + std::to_string(40000 + getpid() % 20000);
    RunTask({{"i", Fixture("rv20_ac3.rm")}, {"an", ""}, {"vcodec", "mpeg4"}, {"t", "1"},
             {"f", "rtp"}, {"o", url}});
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    EXPECT_TRUE(log.Contains("SDP:\r\nv=0"));
    // 96 is the first of RTP's dynamic payload types, which is why the description has to map it
    // to a codec; 90000 is the clock rate used for video.
    EXPECT_TRUE(log.Contains("a=rtpmap:96 MP4V-ES/90000"));
}

// The message is a part of the expected error text, not necessarily all of it.
struct FailureCase {
    Steps steps;
    std::string message;
};

// The task fails with the message and leaves neither of the outputs the cases write.
void ExpectFailureWithoutFile(const runtest::ScratchDir& dir, const FailureCase& c) {
    SCOPED_TRACE(c.message);
    ffe::TFFmpeg one;
    runtest::Configure(one, c.steps);
    one.Start(false);
    // A failed task still counts as finished; only Completed tells success from failure.
    EXPECT_TRUE(one.Finished());
    EXPECT_FALSE(one.Completed());
    EXPECT_TRUE(one.ErrorOccurred());
    EXPECT_NE(one.ErrorMessage().find(c.message), std::string::npos) << one.ErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.rm")));
    // Both names are checked whichever one the case wrote, so a new case must write to out.rm or
    // out.mkv for this check to mean anything.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.mkv")));
}

TEST_F(CopyRun, FailuresEndWithTheirMessageAndLeaveNoFile) {
    const std::string out = dir.File("out.rm");
    // The cases fail at different stages: some on options or stream maps that do not fit together,
    // some on a codec the container cannot take, and others on reading the input or at the end
    // when nothing was written. Each stage has to clean up after itself.
    const FailureCase cases[] = {
        {{{"i", Fixture("rv20_ac3.rm")}, {"vcodec", "copy"}, {"acodec", "copy"}, {"vol", "512"},
          {"o", out}},
         "-acodec copy and -vol are incompatible (frames are not decoded)"},
        {{{"i", Media("test.rm")}, {"vn", ""}, {"acodec", "copy"}, {"o", out}},
         "-acodec copy of cook audio into rm is not supported (the file would not be readable)"},
        // The rm writer labels these as RV20 and writes its own codec header.
        {{{"i", Media("test.rm")}, {"vcodec", "copy"}, {"an", ""}, {"o", out}},
         "-vcodec copy of rv30 video into rm is not supported (the file would not be readable)"},
        {{{"i", Media("test.rm")}, {"vcodec", "copy"}, {"acodec", "copy"},
          {"o", dir.File("out.mkv")}},
         "Could not write header for output file #0 (incorrect codec parameters ?)"},
        {{{"i", Media("rmvb_truncated-8192.rmvb")}, {"vcodec", "copy"}, {"acodec", "copy"},
          {"o", out}},
         "rmvb_truncated-8192.rmvb: Invalid data found when processing input"},
        {{{"i", Media("Real.ra")}, {"acodec", "copy"}, {"o", out}},
         "Output file #0 is empty, nothing was encoded"},
        {{{"i", Fixture("rv20_ac3.rm")}, {"vcodec", "copy"}, {"acodec", "copy"}, {"map", "0.5"},
          {"map", "0.0"}, {"o", out}},
         "Could not find input stream #0.5"},
        {{{"i", Fixture("rv20_ac3.rm")}, {"vcodec", "copy"}, {"acodec", "copy"}, {"map", "0.1"},
          {"map", "0.0"}, {"o", out}},
         "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"},
        {{{"i", Fixture("rv20_ac3.rm")}, {"vcodec", "copy"}, {"acodec", "copy"}, {"map", "0.0"},
          {"o", out}},
         "Number of stream maps must match number of output streams"},
        {{{"i", Fixture("rv20_ac3.rm")}, {"vn", ""}, {"an", ""}, {"o", out}},
         "Output file #0 does not contain any stream"},
        {{{"i", Fixture("rv20_ac3.rm")}, {"i", Fixture("rv10_144.rm")}, {"vcodec", "copy"},
          {"acodec", "copy"}, {"join", out}},
         "Cannot join rv10 into a copy of rv20: input #1 differs from the first (the file would not be "
         "readable)"},
    };
    for (const auto& c : cases)
        ExpectFailureWithoutFile(dir, c);
}

// The rm writer stamps pictures by their count at the stream's rate: a
// copy whose pictures keep other times is refused, not written wrong.
TEST_F(CopyRun, RealVideoCopiedIntoRmAtOtherTimesThanItsRateIsRefused) {
    // The value 0:2 doubles the times of stream 0 while its declared rate stays: pictures due
    // every 40 ms would come every 80 ms. Stamped by count they would play at twice the intended
    // speed.
    RunTask({{"itsscale", "0:2"}, {"i", Fixture("rv20_ac3.rm")}, {"vcodec", "copy"}, {"an", ""},
             {"o", dir.File("out.rm")}});
    EXPECT_TRUE(task.ErrorOccurred());
    EXPECT_NE(task.ErrorMessage().find("-vcodec copy of rv20 video into rm is not supported for "
                                       "pictures that do not follow its frame rate"),
              std::string::npos)
        << task.ErrorMessage();
}

TEST_F(CopyRun, RealVideo4AndSlicedRealVideo1CopiesIntoRmAreRefused) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    const std::string out = dir.File("out.rm");
    const FailureCase cases[] = {
        {{{"i", ExtraMedia("Producer11-02.rv")}, {"vcodec", "copy"}, {"acodec", "copy"}, {"o", out}},
         "-vcodec copy of rv40 video into rm is not supported (the file would not be readable)"},
        // RealVideo 1 in several slices per picture, as an encoder of the
        // format's own writes it (the first picture already has three).
        {{{"i", ExtraMedia("test60.rm")}, {"vcodec", "copy"}, {"an", ""}, {"o", out}},
         "-vcodec copy of rv10 video into rm is not supported for pictures in several slices"},
    };
    for (const auto& c : cases)
        ExpectFailureWithoutFile(dir, c);
}

} // namespace
