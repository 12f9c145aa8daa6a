// A clip (a start time before the input, a duration after it) of a real
// file: every output starts at zero with sound and picture together and is
// as long as asked, whatever the container, encoded or copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Steps;
using testsupport::Media;

using ClipRun = runtest::RunFixture;

TEST_F(ClipRun, StartsAtZeroWithSoundAndPictureTogetherAndLastsAsAsked) {
    struct Case {
        std::string source, output;
        Steps options;
        double period; // seconds of one picture of the output
        double origin = 0; // where the container's time line begins
    };
    const Case cases[] = {
        {Media("test.rm"), "clip.mp4", {{"vcodec", "libx264"}, {"acodec", "aac"}}, 1 / 15.0},
        {Media("test.rm"), "clip.mkv", {}, 1 / 15.0},
        {Media("test.rm"), "clip.flv", {}, 1 / 15.0},
        {Media("test.rm"), "clip.webm", {}, 1 / 15.0},
        {Media("test.rm"), "clip.avi", {}, 1 / 15.0},
        // A program stream begins half a second in (its mux preload).
        {Media("test.rm"), "clip.mpg", {{"r", "25"}}, 1 / 25.0, 0.5},
        // A copied picture stream begins on a key picture: the one at the
        // start time, or the last one before it (test.rm has one at 0 s and
        // the next at 3.76 s), and the clip begins there.
        {Media("rmvb.rmvb"), "copy.rm", {{"vcodec", "copy"}, {"acodec", "copy"}}, 1 / 30.0},
        {Media("rmvb.rmvb"), "picture_copied.rm", {{"vcodec", "copy"}}, 1 / 30.0},
        {Media("test.rm"), "picture_copied.mkv", {{"vcodec", "copy"}}, 1 / 15.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        Steps steps{{"ss", "2"}, {"i", c.source}, {"t", "3"}};
        steps.insert(steps.end(), c.options.begin(), c.options.end());
        steps.push_back({"o", dir.File(c.output)});
        ffe::TFFmpeg one; // a task runs once
        runtest::Configure(one, steps);
        one.Start(false);
        ASSERT_TRUE(one.Completed()) << one.ErrorMessage();
        const auto out = avtest::Decode(dir.File(c.output));
        ASSERT_TRUE(out.count(AVMEDIA_TYPE_VIDEO) && out.count(AVMEDIA_TYPE_AUDIO));
        const auto& video = out.at(AVMEDIA_TYPE_VIDEO);
        const auto& audio = out.at(AVMEDIA_TYPE_AUDIO);
        // An audio encoder's priming samples may stand just before zero.
        EXPECT_NEAR(video.start, c.origin, c.period + 0.001);
        EXPECT_NEAR(audio.start, c.origin, 0.05);
        EXPECT_LE(std::fabs(video.start - audio.start), c.period + 0.001);
        EXPECT_NEAR(runtest::Probe(dir.File(c.output)).duration, 3.0, 0.12);
        EXPECT_NEAR(audio.duration, 3.0, 0.12);
        EXPECT_NEAR(video.start + video.duration - c.origin, 3.0, 0.12);
    }
}

} // namespace
