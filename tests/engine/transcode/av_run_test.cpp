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

} // namespace
