// Whole re-encoding runs: what the outputs hold once decoded (codecs, sizes,
// rates, durations, start times, loudness, pictures), the frame-rate rules,
// size changes and the host hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using avtest::Decode;
using avtest::LogCapture;
using runtest::Steps;
using testsupport::Fixture;
using testsupport::Media;

class AvRun : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }

    // Configures `task` from the steps and runs it on the caller.
    void Run(ffe::TFFmpeg& task, const Steps& steps) {
        runtest::Configure(task, steps);
        if (HasFatalFailure())
            return;
        task.Start(false);
        ASSERT_TRUE(task.Finished());
    }
    void RunOk(ffe::TFFmpeg& task, const Steps& steps) {
        Run(task, steps);
        EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
        EXPECT_FALSE(task.ErrorOccurred()) << task.ErrorMessage();
    }

    // Source steps, options, then the output.
    Steps Job(const std::string& source, Steps options, const std::string& output) {
        Steps steps{{"i", source}};
        steps.insert(steps.end(), options.begin(), options.end());
        steps.push_back({"o", dir.File(output)});
        return steps;
    }

    runtest::ScratchDir dir;
};

TEST_F(AvRun, OutputsCarryTheAskedCodecsSizesRatesAndTiming) {
    struct Case {
        std::string source, output;
        Steps options;
        std::string vcodec;
        int width, height;
        AVRational rate;
        std::string acodec;
        int sampleRate, channels;
    };
    const Case cases[] = {
        {Fixture("rv20_ac3.rm"), "x264.mp4",
         {{"vcodec", "libx264"}, {"vpre", "default"}, {"r", "30"}, {"s", "320x240"}, {"b", "800000"},
          {"acodec", "aac"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}},
         "h264", 320, 240, {30, 1}, "aac", 44100, 2},
        {Media("Producer11-02.rv"), "rv40.mp4",
         {{"vcodec", "libx264"}, {"vpre", "default"}, {"r", "30"}, {"s", "320x240"}, {"b", "800000"},
          {"acodec", "aac"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}},
         "h264", 320, 240, {30, 1}, "aac", 44100, 2},
        {Media("test.rm"), "divx.avi",
         {{"vcodec", "mpeg4"}, {"vtag", "DIVX"}, {"acodec", "libmp3lame"}, {"ab", "128000"}},
         "mpeg4", 176, 144, {15, 1}, "mp3", 22050, 1},
        {Fixture("rv20_ac3.rm"), "crop.webm",
         {{"croptop", "10"}, {"cropbottom", "10"}, {"vf", "hflip"}, {"vcodec", "libvpx"},
          {"acodec", "libvorbis"}},
         "vp8", 320, 220, {25, 1}, "vorbis", 44100, 2},
        {Fixture("rv10_144.rm"), "h263.3gp",
         {{"vol", "512"}, {"s", "176x144"}, {"vcodec", "h263"}, {"acodec", "aac"}, {"ar", "8000"},
          {"ac", "1"}},
         "h263", 176, 144, {25, 1}, "aac", 8000, 1},
        // Stereo down to mono.
        {Fixture("rv20_ac3.rm"), "mono.avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"ac", "1"}},
         "mpeg4", 320, 240, {25, 1}, "mp3", 44100, 1},
        // The streams that carry data, among twelve (RV10 and sipr).
        {Media("test60.rm"), "surestream.flv",
         {{"map", "0.8"}, {"map", "0.6"}, {"s", "640x416"}, {"r", "15"}, {"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "22050"}},
         "flv1", 640, 416, {15, 1}, "mp3", 22050, 1},
        {Media("Producer11-04.rmvb"), "dvd.mpg", {{"target", "pal-dvd"}},
         "mpeg2video", 720, 576, {25, 1}, "", 0, 0},
        {Media("firstrun.rm"), "audio.mp3", {{"vn", ""}, {"acodec", "libmp3lame"}},
         "", 0, 0, {0, 0}, "mp3", 44100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ffe::TFFmpeg task;
        RunOk(task, Job(c.source, c.options, c.output));
        const auto in = Decode(c.source), out = Decode(dir.File(c.output));
        ASSERT_EQ(out.count(AVMEDIA_TYPE_VIDEO), c.vcodec.empty() ? 0u : 1u);
        ASSERT_EQ(out.count(AVMEDIA_TYPE_AUDIO), c.acodec.empty() ? 0u : 1u);
        if (!c.vcodec.empty()) {
            const auto& v = out.at(AVMEDIA_TYPE_VIDEO);
            EXPECT_EQ(v.codec, c.vcodec);
            EXPECT_EQ(v.width, c.width);
            EXPECT_EQ(v.height, c.height);
            EXPECT_EQ(av_cmp_q(v.frameRate, c.rate), 0) << v.frameRate.num << "/" << v.frameRate.den;
            EXPECT_NEAR(v.duration, in.at(AVMEDIA_TYPE_VIDEO).duration, 0.3);
        }
        if (!c.acodec.empty()) {
            const auto& a = out.at(AVMEDIA_TYPE_AUDIO);
            EXPECT_EQ(a.codec, c.acodec);
            EXPECT_EQ(a.sampleRate, c.sampleRate);
            EXPECT_EQ(a.channels, c.channels);
            EXPECT_TRUE(a.ptsContinuous);
            EXPECT_NEAR(a.duration, in.at(AVMEDIA_TYPE_AUDIO).duration, 0.3);
        }
        if (!c.vcodec.empty() && !c.acodec.empty()) {
            // Audio and video start together, as in the source. An MP3
            // encoder's priming (1105 samples: 50 ms at 22.05 kHz) plays
            // where the container cannot say to skip it.
            const double lead = out.at(AVMEDIA_TYPE_AUDIO).start - out.at(AVMEDIA_TYPE_VIDEO).start;
            const double priming = c.acodec == "mp3" ? 1105.0 / c.sampleRate : 0.0;
            EXPECT_NEAR(lead, in.at(AVMEDIA_TYPE_AUDIO).start - in.at(AVMEDIA_TYPE_VIDEO).start,
                        0.05 + priming);
        }
    }
}

TEST_F(AvRun, FrameRateChangeDuplicatesAndFrameLimitIsExact) {
    ffe::TFFmpeg up;
    RunOk(up, Job(Fixture("rv20_ac3.rm"), {{"vcodec", "mpeg4"}, {"r", "30"}, {"an", ""}}, "up.avi"));
    // 3 s at 25 fps to 30 fps: 5 duplicates a second.
    EXPECT_NEAR(up.FramesDup, 15, 1);
    EXPECT_EQ(up.FramesDrop, 0);
    EXPECT_NEAR(Decode(dir.File("up.avi")).at(AVMEDIA_TYPE_VIDEO).frames, 90, 1);

    ffe::TFFmpeg down;
    RunOk(down, Job(Fixture("rv20_ac3.rm"), {{"vcodec", "mpeg4"}, {"r", "10"}, {"an", ""}}, "down.avi"));
    EXPECT_NEAR(down.FramesDrop, 45, 1);
    EXPECT_NEAR(Decode(dir.File("down.avi")).at(AVMEDIA_TYPE_VIDEO).frames, 30, 1);

    ffe::TFFmpeg limited;
    RunOk(limited, Job(Fixture("rv20_long.rm"), {{"vcodec", "mpeg4"}, {"r", "30"}, {"vframes", "100"}},
                       "limited.avi"));
    EXPECT_EQ(Decode(dir.File("limited.avi")).at(AVMEDIA_TYPE_VIDEO).frames, 100);
}

TEST_F(AvRun, MidStreamSizeChangeIsScaledOrRefused) {
    {
        LogCapture log;
        ffe::TFFmpeg task;
        RunOk(task, Job(Fixture("size_change.ts"), {{"s", "320x240"}, {"vcodec", "mpeg4"}}, "scaled.avi"));
        EXPECT_TRUE(log.Contains("Input Stream #0.0 frame size changed to 320x240, yuv420p"));
        const auto out = Decode(dir.File("scaled.avi"));
        EXPECT_EQ(out.at(AVMEDIA_TYPE_VIDEO).width, 320);
        EXPECT_NEAR(out.at(AVMEDIA_TYPE_VIDEO).frames, 50, 2);
    }
    ffe::TFFmpeg task;
    Run(task, Job(Fixture("size_change.ts"), {{"vcodec", "mpeg4"}}, "unscaled.avi"));
    EXPECT_FALSE(task.Completed());
    EXPECT_TRUE(task.ErrorOccurred());
    EXPECT_EQ(task.ErrorMessage().rfind("Assertion failure", 0), 0u) << task.ErrorMessage();
}

TEST_F(AvRun, VolumeScalesTheLoudnessOfEverySampleFormat) {
    // real_144 decodes to 16-bit samples, AC-3 to planar float.
    for (const std::string source : {"rv10_144.rm", "rv20_ac3.rm"}) {
        SCOPED_TRACE(source);
        double rms[3]{};
        const char* volumes[3] = {"256", "512", "128"};
        for (int k = 0; k < 3; ++k) {
            ffe::TFFmpeg task;
            const std::string out = source + volumes[k] + ".wav";
            RunOk(task, Job(Fixture(source), {{"vn", ""}, {"acodec", "pcm_s16le"}, {"vol", volumes[k]}}, out));
            rms[k] = Decode(dir.File(out)).at(AVMEDIA_TYPE_AUDIO).rms;
        }
        ASSERT_GT(rms[0], 0.01);
        EXPECT_NEAR(rms[1] / rms[0], 2.0, 0.1);
        EXPECT_NEAR(rms[2] / rms[0], 0.5, 0.03);
    }
}

TEST_F(AvRun, LateAudioStartsWithSilenceWhenSynchronised) {
    LogCapture log;
    ffe::TFFmpeg task;
    RunOk(task, Job(Fixture("audio_late.mkv"),
                    {{"async", "1"}, {"v", "3"}, {"vcodec", "mpeg4"}, {"acodec", "pcm_s16le"}}, "late.avi"));
    EXPECT_TRUE(log.Contains("audio samples of silence"));
    const auto in = Decode(Fixture("audio_late.mkv")), out = Decode(dir.File("late.avi"));
    // The gap became samples: the audio now runs from the start.
    EXPECT_NEAR(out.at(AVMEDIA_TYPE_AUDIO).duration,
                in.at(AVMEDIA_TYPE_AUDIO).duration + in.at(AVMEDIA_TYPE_AUDIO).start, 0.05);
}

} // namespace
