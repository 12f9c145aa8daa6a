// Whole runs on a file that declares many streams of each kind: what the
// output takes from the stream it is mapped to, and what the options keep.
#include <gtest/gtest.h>

#include <string>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Steps;
using testsupport::ExtraMedia;

struct TStreamShape {
    int width, height;
    int sampleRate, channels;
};

using SourceRun = runtest::RunFixture;

// Twelve declared streams: the last video one is an empty 640x424 RV20, the
// one with data a 640x416 RV10 (#8); the audio with data is cook 22.05 kHz
// (#2) and sipr 16 kHz (#6), the last declared a sipr 16 kHz too.
TEST_F(SourceRun, OutputTakesTheMappedStreamsParametersUnlessGiven) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    struct Case {
        const char* what;
        Steps options;
        TStreamShape expected;
    };
    const Steps encode{{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}};
    const Case cases[] = {
        {"the stream with data, not the last declared", {}, {640, 416, 16000, 1}},
        {"a given size equal to the last stream's", {{"s", "640x424"}}, {640, 424, 16000, 1}},
        {"crop bands come off the mapped stream", {{"croptop", "8"}}, {640, 408, 16000, 1}},
        {"audio mapped to another stream than the last",
         {{"map", "0.8"}, {"map", "0.2"}}, {640, 416, 22050, 1}},
        {"given audio rate and channels", {{"ar", "22050"}, {"ac", "2"}}, {640, 416, 22050, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ffe::TFFmpeg one;
        Steps steps{{"i", ExtraMedia("test60.rm")}, {"t", "1"}};
        steps.insert(steps.end(), c.options.begin(), c.options.end());
        steps.insert(steps.end(), encode.begin(), encode.end());
        steps.push_back({"o", dir.File("out.mkv")});
        runtest::Configure(one, steps);
        one.Start(false);
        ASSERT_TRUE(one.Completed()) << one.ErrorMessage();
        auto out = avtest::Decode(dir.File("out.mkv"));
        const avtest::StreamInfo &video = out[AVMEDIA_TYPE_VIDEO], &audio = out[AVMEDIA_TYPE_AUDIO];
        EXPECT_GT(video.frames, 0);
        EXPECT_EQ(video.width, c.expected.width);
        EXPECT_EQ(video.height, c.expected.height);
        EXPECT_EQ(audio.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(audio.channels, c.expected.channels);
    }
}

} // namespace
