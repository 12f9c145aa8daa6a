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
#include "transcode/Previewer.h"

namespace {

using avtest::Decode;
using avtest::LogCapture;
using runtest::Steps;
using testsupport::Fixture;
using testsupport::ExtraMedia;
using testsupport::Media;

// Mean absolute difference of two pictures of the same size.
double Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Pictures of unequal size, or empty ones, get a value far above the upper limits used below,
    // so a missing picture cannot pass as a match. This also keeps the division from meeting a
    // zero size.
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    // The bytes are widened to int before the subtraction, so 5 - 250 gives -245 and then 245,
    // with no wrap at 8 bits.
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

// The luma of a picture cropped by (top, bottom) rows, scaled and mirrored.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& luma, int width, int height, int top,
                              int bottom, int outWidth, int outHeight, bool mirrored) {
    using namespace ffe;
    // With 10 rows off the top and 10 off the bottom, 240 rows become 220.
    const int cropped = height - top - bottom;
    SwsContextPtr sws(lsws.sws_getContext(width, cropped, AV_PIX_FMT_GRAY8, outWidth, outHeight,
                                          AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr, nullptr, nullptr));
    std::vector<uint8_t> out(static_cast<std::size_t>(outWidth) * outHeight);
    // Starting the pointer top whole rows down skips the upper band: 10 rows at width 320 are 3200
    // bytes. The lower band is skipped by giving the scaler only the cropped row count. The rows
    // must be packed without padding, as the stride is the width.
    const uint8_t* src[4] = {luma.data() + static_cast<std::size_t>(top) * width};
    const int srcStride[4] = {width};
    uint8_t* dst[4] = {out.data()};
    const int dstStride[4] = {outWidth};
    lsws.sws_scale(sws.get(), src, srcStride, 0, cropped, dst, dstStride);
    // Mirroring comes after scaling, so each reversed row has the output width.
    if (mirrored)
        for (int y = 0; y < outHeight; ++y)
            std::reverse(out.begin() + y * outWidth, out.begin() + (y + 1) * outWidth);
    return out;
}

// One conversion and what its output must hold. An empty codec name means that the output must
// have no stream of that kind, and the size, rate or channel fields that belong to it are then not
// looked at.
struct OutputCase {
    std::string source, output;
    Steps options;
    std::string vcodec;
    int width, height;
    AVRational rate;
    std::string acodec;
    int sampleRate, channels;
};

// Runs conversions on the test's own thread into a scratch folder and judges them by decoding the
// output, and the source where the two must agree.
class AvRun : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }

    // Configures `task` from the steps and runs it on the caller.
    void Run(ffe::TFFmpeg& task, const Steps& steps) {
        runtest::Configure(task, steps);
        // A fatal assertion leaves only the function it is in, so the test's state has to be asked
        // before the task is started.
        if (HasFatalFailure())
            return;
        task.Start(false);
        // Finished says only that the run is over. Success is checked apart, because some tests
        // expect the run to fail.
        ASSERT_TRUE(task.Finished());
    }
    void RunOk(ffe::TFFmpeg& task, const Steps& steps) {
        // A fatal failure in Run does not end this function, so the checks below still report the
        // task's own error message.
        Run(task, steps);
        EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
        EXPECT_FALSE(task.ErrorOccurred()) << task.ErrorMessage();
    }

    // Source steps, options, then the output.
    Steps Job(const std::string& source, Steps options, const std::string& output) {
        // Configure applies the steps in order, so the input is open before the options are set
        // and the output is created last, with the options already given.
        Steps steps{{"i", source}};
        steps.insert(steps.end(), options.begin(), options.end());
        steps.push_back({"o", dir.File(output)});
        return steps;
    }

    // Runs the case and checks what its output holds against the source.
    void ExpectOutput(const OutputCase& c) {
        SCOPED_TRACE(c.output);
        ffe::TFFmpeg task;
        RunOk(task, Job(c.source, c.options, c.output));
        const auto in = Decode(c.source), out = Decode(dir.File(c.output));
        // The results are keyed by media type, so a count tells whether that kind is present, not
        // how many streams there are. Being fatal, these checks also keep the lookups below from
        // throwing.
        ASSERT_EQ(out.count(AVMEDIA_TYPE_VIDEO), c.vcodec.empty() ? 0u : 1u);
        ASSERT_EQ(out.count(AVMEDIA_TYPE_AUDIO), c.acodec.empty() ? 0u : 1u);
        if (!c.vcodec.empty()) {
            const auto& v = out.at(AVMEDIA_TYPE_VIDEO);
            EXPECT_EQ(v.codec, c.vcodec);
            EXPECT_EQ(v.width, c.width);
            EXPECT_EQ(v.height, c.height);
            // The comparison is by value, so 60/2 would equal 30/1.
            EXPECT_EQ(av_cmp_q(v.frameRate, c.rate), 0) << v.frameRate.num << "/" << v.frameRate.den;
            // At 25 pictures a second the slack of 0.3 s is about seven pictures. This catches a
            // lost part of the stream, not a lost last picture.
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
            // The slack grows with the priming: MP3 at 22.05 kHz is allowed about 0.05 + 0.05 =
            // 0.1 s, at 44.1 kHz about 0.075 s, and the other codecs 0.05 s.
            const double priming = c.acodec == "mp3" ? 1105.0 / c.sampleRate : 0.0;
            // Only the offset between the two streams is compared, so a container that moves both
            // start times by the same amount still passes.
            EXPECT_NEAR(lead, in.at(AVMEDIA_TYPE_AUDIO).start - in.at(AVMEDIA_TYPE_VIDEO).start,
                        0.05 + priming);
        }
    }

    // Part of the fixture, so each test gets an empty folder and its outputs are removed with it.
    runtest::ScratchDir dir;
};

TEST_F(AvRun, OutputsCarryTheAskedCodecsSizesRatesAndTiming) {
    // A row without a size or rate option expects what the source has: divx.avi stays at 176x144
    // and 15 pictures a second. The crop row gives no size either, so its 240 rows less two bands
    // of 10 leave 220. A target option sets size and rate by itself, here 720x576 at 25.
    const OutputCase cases[] = {
        {Fixture("rv20_ac3.rm"), "x264.mp4",
         {{"vcodec", "libx264"}, {"vpre", "default"}, {"r", "30"}, {"s", "320x240"}, {"b", "800000"},
          {"acodec", "aac"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}},
         "h264", 320, 240, {30, 1}, "aac", 44100, 2},
        {Media("test.rm"), "rv30.mp4",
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
        {Fixture("rv20_video_only.rm"), "dvd.mpg", {{"target", "pal-dvd"}},
         "mpeg2video", 720, 576, {25, 1}, "", 0, 0},
        {Media("firstrun.rm"), "audio.mp3", {{"vn", ""}, {"acodec", "libmp3lame"}},
         "", 0, 0, {0, 0}, "mp3", 44100, 1},
    };
    // A fatal failure in ExpectOutput ends only that row, and the remaining rows still run. The
    // trace set there names the output concerned.
    for (const auto& c : cases)
        ExpectOutput(c);
}

TEST_F(AvRun, OutputsOfTheExtraRealMediaSamples) {
    // Stands before the table, so the extra files are not looked up when the test is skipped.
    SKIP_WITHOUT_EXTRA_MEDIA();
    const OutputCase cases[] = {
        {ExtraMedia("Producer11-02.rv"), "rv40.mp4",
         {{"vcodec", "libx264"}, {"vpre", "default"}, {"r", "30"}, {"s", "320x240"}, {"b", "800000"},
          {"acodec", "aac"}, {"ar", "44100"}, {"ac", "2"}, {"ab", "128000"}},
         "h264", 320, 240, {30, 1}, "aac", 44100, 2},
        // The streams that carry data, among twelve (RV10 and sipr).
        {ExtraMedia("test60.rm"), "surestream.flv",
         {{"map", "0.8"}, {"map", "0.6"}, {"s", "640x416"}, {"r", "15"}, {"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "22050"}},
         "flv1", 640, 416, {15, 1}, "mp3", 22050, 1},
        {ExtraMedia("Producer11-04.rmvb"), "dvd.mpg", {{"target", "pal-dvd"}},
         "mpeg2video", 720, 576, {25, 1}, "", 0, 0},
    };
    for (const auto& c : cases)
        ExpectOutput(c);
}

// A rate change to a constant-rate container duplicates and drops as the
// ffmpeg command does with the same options: a picture is written for the
// frames it covers, and dropped only when it ends before the next frame.
TEST_F(AvRun, FrameRateChangeDuplicatesAndFrameLimitIsExact) {
    // The source gives 3 x 25 = 75 pictures. At 30 a second the output needs 90, so 15 are
    // duplicated; at 10 it needs 30, so 45 are dropped.
    struct Case {
        const char* rate;
        int dup, drop; // about, for 3 s at 25 pictures a second
    };
    for (const Case& c : {Case{"30", 15, 0}, Case{"10", 0, 45}}) {
        SCOPED_TRACE(std::string("to ") + c.rate);
        // The same steps drive both the engine and the peer command, so a difference in the
        // results comes from how each carries them out.
        const Steps options{{"vcodec", "mpeg4"}, {"r", c.rate}, {"an", ""}};
        const std::string ours = std::string("r") + c.rate + ".mp4", peer = std::string("f") + c.rate + ".mp4";
        ffe::TFFmpeg task;
        RunOk(task, Job(Fixture("rv20_ac3.rm"), options, ours));
        const avtest::PeerRun run = avtest::PeerConvert(Fixture("rv20_ac3.rm"), options, dir.File(peer));
        ASSERT_TRUE(run.ok) << run.log;
        // The counts must equal the peer's exactly, while the table's rounded figures get some
        // slack below. The first comparison shows a difference in the rules, the second a setup
        // that is wrong for both.
        EXPECT_EQ(task.FramesDup, run.dup);
        EXPECT_EQ(task.FramesDrop, run.drop);
        EXPECT_NEAR(task.FramesDup, c.dup, 1);
        EXPECT_NEAR(task.FramesDrop, c.drop, 3);
        // The counters tell what was decided, the decoded files what was really written, so the
        // pictures are counted as well.
        EXPECT_EQ(Decode(dir.File(ours)).at(AVMEDIA_TYPE_VIDEO).frames,
                  Decode(dir.File(peer)).at(AVMEDIA_TYPE_VIDEO).frames);
    }

    // Deinterlacing keeps one picture per frame.
    ffe::TFFmpeg deinterlaced;
    RunOk(deinterlaced, Job(Fixture("rv20_ac3.rm"), {{"deinterlace", ""}, {"vcodec", "mpeg4"}, {"an", ""}},
                            "deinterlaced.avi"));
    // 3 s at 25 pictures a second. One picture per field would give 150.
    EXPECT_EQ(Decode(dir.File("deinterlaced.avi")).at(AVMEDIA_TYPE_VIDEO).frames, 75);

    ffe::TFFmpeg limited;
    RunOk(limited, Job(Fixture("rv20_long.rm"), {{"vcodec", "mpeg4"}, {"r", "30"}, {"vframes", "100"}},
                       "limited.avi"));
    // The limit counts pictures written, not pictures read, so it must hold exactly whatever the
    // rate change adds or removes.
    EXPECT_EQ(Decode(dir.File("limited.avi")).at(AVMEDIA_TYPE_VIDEO).frames, 100);
}

TEST_F(AvRun, MidStreamSizeChangeIsScaledOrRefused) {
    {
        LogCapture log;
        ffe::TFFmpeg task;
        // The size option fixes the output size, so a change in the input only changes what is
        // scaled to it.
        RunOk(task, Job(Fixture("size_change.ts"), {{"s", "320x240"}, {"vcodec", "mpeg4"}}, "scaled.avi"));
        EXPECT_TRUE(log.Contains("Input Stream #0.0 frame size changed to 320x240, yuv420p"));
        const auto out = Decode(dir.File("scaled.avi"));
        EXPECT_EQ(out.at(AVMEDIA_TYPE_VIDEO).width, 320);
        // A run that gave up at the size change would fall short of this count.
        EXPECT_NEAR(out.at(AVMEDIA_TYPE_VIDEO).frames, 50, 2);
    }
    {
        // Through the filter graph, which is rebuilt for the new size.
        ffe::TFFmpeg task;
        // The hflip filter sends the pictures through the graph, so this covers another path than
        // the plain scaling above, with the same expected result.
        RunOk(task, Job(Fixture("size_change.ts"), {{"s", "320x240"}, {"vf", "hflip"}, {"vcodec", "mpeg4"}},
                        "filtered.avi"));
        const auto out = Decode(dir.File("filtered.avi"));
        EXPECT_EQ(out.at(AVMEDIA_TYPE_VIDEO).width, 320);
        EXPECT_NEAR(out.at(AVMEDIA_TYPE_VIDEO).frames, 50, 2);
    }
    ffe::TFFmpeg task;
    // Run is used instead of RunOk because the task has to fail: with no size asked for, the new
    // picture size is refused and not scaled.
    Run(task, Job(Fixture("size_change.ts"), {{"vcodec", "mpeg4"}}, "unscaled.avi"));
    EXPECT_FALSE(task.Completed());
    EXPECT_TRUE(task.ErrorOccurred());
    // A search limited to position 0 can match only at the start, so this tests the prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(task.ErrorMessage().rfind("Assertion failure", 0), 0u) << task.ErrorMessage();
}

TEST_F(AvRun, JoinedInputsAreReencodedIntoOneTimeLine) {
    ffe::TFFmpeg task;
    RunOk(task, {{"i", Fixture("rv20_ac3.rm")}, {"i", Fixture("rv20_ac3_2s.rm")}, {"vcodec", "mpeg4"},
                 {"acodec", "aac"}, {"join", dir.File("joined.mp4")}});
    const auto out = Decode(dir.File("joined.mp4"));
    // 75 pictures of the first input and 50 of the second make 125, which is 5.0 s at 25 a second.
    EXPECT_NEAR(out.at(AVMEDIA_TYPE_VIDEO).frames, 125, 2);
    EXPECT_NEAR(out.at(AVMEDIA_TYPE_VIDEO).duration, 5.0, 0.1);
    EXPECT_NEAR(out.at(AVMEDIA_TYPE_AUDIO).duration, 5.0, 0.1);
    // A gap or an overlap where the second input begins would break the run of audio time stamps.
    EXPECT_TRUE(out.at(AVMEDIA_TYPE_AUDIO).ptsContinuous);
}

// Encoded pictures must carry their length: MP4 ends a track where its last
// packet ends, and a last packet of no length is written as discarded.
TEST_F(AvRun, EveryContainerKeepsTheLastPicture) {
    struct Case {
        std::string output;
        Steps options;
        int frames;
    };
    // The fixture holds 75 pictures, and each full conversion must give back all of them. In the
    // case limited to one picture the first is also the last, so losing it would leave nothing to
    // decode.
    const Case cases[] = {
        {"mpeg4.mp4", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, 75},
        // Reordered pictures: the encoder's packets leave in decoding order.
        {"x264.mp4", {{"vcodec", "libx264"}, {"vpre", "default"}, {"acodec", "aac"}}, 75},
        {"one.mp4", {{"vcodec", "libx264"}, {"vpre", "default"}, {"vframes", "1"}, {"an", ""}}, 1},
        {"mpeg4.avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, 75},
        {"flv.flv", {{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "22050"}}, 75},
        {"mpeg4.mkv", {{"vcodec", "mpeg4"}, {"acodec", "libvorbis"}}, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ffe::TFFmpeg task;
        RunOk(task, Job(Fixture("rv20_ac3.rm"), c.options, c.output));
        const auto out = Decode(dir.File(c.output));
        // Fatal, because the lookup on the next line throws when the output has no video.
        ASSERT_EQ(out.count(AVMEDIA_TYPE_VIDEO), 1u);
        EXPECT_EQ(out.at(AVMEDIA_TYPE_VIDEO).frames, c.frames);
    }
}

TEST_F(AvRun, AFilterTextThatDoesNotParseFailsTheTaskAndLeavesNoFile) {
    ffe::TFFmpeg task;
    Run(task, Job(Fixture("rv20_ac3.rm"), {{"vf", "nosuchfilter"}, {"vcodec", "mpeg4"}}, "bad.avi"));
    EXPECT_TRUE(task.ErrorOccurred());
    EXPECT_EQ(task.ErrorMessage(), "Error opening filters!");
    // Holds both when the file was never created and when it was removed after the failure.
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.avi")));
}

TEST_F(AvRun, CropBandsBeyondThePictureFailTheTaskAndLeaveNoFile) {
    // The fixture is 320x240, so each band is as large as the whole picture in its direction and
    // would leave no rows or no columns.
    const struct {
        const char* option;
        const char* value;
        const char* text;
    } cases[] = {
        {"cropbottom", "240", "Vertical crop dimensions are outside the range of the original image."},
        {"cropright", "320", "Horizontal crop dimensions are outside the range of the original image."},
    };
    for (const auto& c : cases) {
        ffe::TFFmpeg task;
        Run(task, Job(Fixture("rv20_ac3.rm"), {{c.option, c.value}, {"vcodec", "mpeg4"}}, "crop.avi"));
        EXPECT_EQ(task.ErrorMessage(), c.text) << c.option;
        EXPECT_FALSE(std::filesystem::exists(dir.File("crop.avi"))) << c.option;
    }
}

TEST_F(AvRun, VolumeScalesTheLoudnessOfEverySampleFormat) {
    // real_144 decodes to 16-bit samples, AC-3 to planar float.
    for (const std::string source : {"rv10_144.rm", "rv20_ac3.rm"}) {
        SCOPED_TRACE(source);
        double rms[3]{};
        // 256 is the unchanged volume, so 512 doubles the samples and 128 halves them. The first
        // run is the base for the two ratios.
        const char* volumes[3] = {"256", "512", "128"};
        for (int k = 0; k < 3; ++k) {
            ffe::TFFmpeg task;
            const std::string out = source + volumes[k] + ".wav";
            // PCM stores the samples without lossy coding, so the loudness ratios show the volume
            // step and not an encoder's changes.
            RunOk(task, Job(Fixture(source), {{"vn", ""}, {"acodec", "pcm_s16le"}, {"vol", volumes[k]}}, out));
            rms[k] = Decode(dir.File(out)).at(AVMEDIA_TYPE_AUDIO).rms;
        }
        // Both ratios divide by this value, and with a nearly silent output they would mean
        // nothing, so the check is fatal.
        ASSERT_GT(rms[0], 0.01);
        // Doubling can push loud samples past the 16-bit range, where they are clipped. That
        // lowers the ratio a little, hence the wider slack than for halving.
        EXPECT_NEAR(rms[1] / rms[0], 2.0, 0.1);
        EXPECT_NEAR(rms[2] / rms[0], 0.5, 0.03);
    }
}

TEST_F(AvRun, LateAudioStartsWithSilenceWhenSynchronised) {
    LogCapture log;
    ffe::TFFmpeg task;
    // With async 1 a late start is filled at once: half a second at 44.1 kHz becomes 22050 samples
    // of silence.
    RunOk(task, Job(Fixture("audio_late.mkv"),
                    {{"async", "1"}, {"v", "3"}, {"vcodec", "mpeg4"}, {"acodec", "pcm_s16le"}}, "late.avi"));
    EXPECT_TRUE(log.Contains("audio samples of silence"));
    // The source keeps its late start apart from its duration, so the length expected of the
    // output is the sum of the two.
    const auto in = Decode(Fixture("audio_late.mkv")), out = Decode(dir.File("late.avi"));
    // The gap became samples: the audio now runs from the start.
    EXPECT_NEAR(out.at(AVMEDIA_TYPE_AUDIO).duration,
                in.at(AVMEDIA_TYPE_AUDIO).duration + in.at(AVMEDIA_TYPE_AUDIO).start, 0.05);
}

TEST_F(AvRun, FilterGraphCropsScalesAndMirrorsTheRightRegion) {
    // Decoded once. The expected picture of each case is computed from this first luma plane.
    const auto source = Decode(Fixture("rv20_ac3.rm")).at(AVMEDIA_TYPE_VIDEO);
    struct Case {
        Steps options;
        int width, height;
        bool mirrored;
    };
    // With the bands alone, 240 - 20 gives 220 rows. A size given after the bands is final, so
    // 160x110 stays as it is, while 160x130 given before them shrinks to 130 - 20 = 110 rows.
    const Case cases[] = {
        {{{"croptop", "10"}, {"cropbottom", "10"}}, 320, 220, false},                     // no graph
        {{{"croptop", "10"}, {"cropbottom", "10"}, {"s", "160x110"}}, 160, 110, false},
        {{{"croptop", "10"}, {"cropbottom", "10"}, {"vf", "hflip"}}, 320, 220, true},    // graph
        {{{"croptop", "10"}, {"cropbottom", "10"}, {"s", "160x110"}, {"vf", "hflip"}}, 160, 110, true},
        // Bands given after a size come off it.
        {{{"s", "160x130"}, {"croptop", "10"}, {"cropbottom", "10"}}, 160, 110, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = "region" + std::to_string(++n) + ".mkv";
        SCOPED_TRACE(out);
        Steps options = c.options;
        // ffv1 is lossless, so what differs from the expected picture comes from the cropping,
        // scaling or mirroring and not from the coding.
        options.insert(options.end(), {{"vcodec", "ffv1"}, {"an", ""}});
        ffe::TFFmpeg task;
        RunOk(task, Job(Fixture("rv20_ac3.rm"), options, out));
        const auto picture = Decode(dir.File(out)).at(AVMEDIA_TYPE_VIDEO);
        // These two are fatal because Difference returns 1e9 for unequal sizes, which would
        // satisfy the lower limit further down.
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        // In every case 10 source rows are cut at the top and 10 at the bottom, whatever the order
        // of the options. Only the output size and the mirroring vary.
        const auto expect = [&](bool mirrored) {
            return Expected(source.firstLuma, source.width, source.height, 10, 10, c.width, c.height,
                            mirrored);
        };
        // A small slack is enough here, as both pictures are scaled from the same source rows.
        EXPECT_LT(Difference(picture.firstLuma, expect(c.mirrored)), 3.0);
        // The picture mirrored the other way must be clearly wrong. Without this, a nearly
        // symmetric picture could pass the check above in either direction.
        EXPECT_GT(Difference(picture.firstLuma, expect(!c.mirrored)), 10.0);
    }
}

// Adds to the runs a conversion with a hook of the caller's on the input or output pictures, and
// serves the tests of the audio hook and the previews as well.
class AvHooks : public AvRun {
protected:
    // The first picture of an ffv1 output of the fixture, with `hook` installed.
    avtest::StreamInfo Convert(const std::string& name, ffe::TCustomFFmpeg::TVideoHookProc hook,
                               bool input = false) {
        ffe::TFFmpeg task;
        // Configure begins by resetting the task, so the hook is installed after it, and before
        // Start so that it is there for the first picture.
        runtest::Configure(task, Job(Fixture("rv20_ac3.rm"), {{"vcodec", "ffv1"}, {"an", ""}}, name));
        if (input)
            task.SetVideoInputHook(hook);
        else
            task.SetVideoOutputHook(hook);
        task.Start(false);
        EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
        return Decode(dir.File(name)).at(AVMEDIA_TYPE_VIDEO);
    }
};

// Mean luma of the rectangle (x, y, w, h) of a picture `width` wide.
double MeanLuma(const std::vector<uint8_t>& luma, int width, int x, int y, int w, int h) {
    // There is no bounds check, so the rectangle must lie inside the picture and must not be
    // empty. In a picture 320 wide, the point (10, 20) is byte 20 x 320 + 10 = 6410.
    double sum = 0;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            sum += luma[static_cast<std::size_t>(row) * width + col];
    return sum / (w * h);
}

TEST_F(AvHooks, DrawingShowsInTheOutputUnlessUpdateIsCleared) {
    // A null hook gives the untouched picture that the others are compared with.
    const auto plain = Convert("plain.mkv", nullptr);
    // Makes a hook for the wanted value of the update flag. The value is captured by copy, so the
    // hook stays valid after this lambda has returned.
    const auto whiteSquare = [](bool update) {
        return [update](ffe::TCustomFFmpeg&, ffe::Bitmap& bitmap, int, int64_t, bool& u, bool&) {
            // Rows 20 to 59 and columns 10 to 49 form a square of 40x40. A pixel takes three
            // bytes, so column 10 starts at byte 30, and 255 in all three is white whatever the
            // channel order.
            for (int y = 20; y < 60; ++y)
                for (int x = 10; x < 50; ++x)
                    std::fill_n(bitmap.scanLine(y) + 3 * x, 3, uint8_t{255});
            u = update;
        };
    };
    // The conversion neither crops nor scales, so the square has the same place in the input and
    // output pictures, and one set of checks serves both hooks.
    for (bool input : {false, true}) {
        SCOPED_TRACE(input ? "input hook" : "output hook");
        const auto drawn = Convert("drawn.mkv", whiteSquare(true), input);
        // White is 235 in video-range luma, so 230 leaves a little room for rounding. The next
        // check shows that the area was not already this bright in the plain picture.
        EXPECT_GT(MeanLuma(drawn.firstLuma, drawn.width, 10, 20, 40, 40), 230);
        EXPECT_LT(MeanLuma(plain.firstLuma, plain.width, 10, 20, 40, 40), 200);
        // Outside the square the picture is what it was, but for the rounding
        // of its trip through RGB.
        EXPECT_LT(Difference(std::vector<uint8_t>(drawn.firstLuma.begin() + 100 * 320, drawn.firstLuma.end()),
                             std::vector<uint8_t>(plain.firstLuma.begin() + 100 * 320, plain.firstLuma.end())),
                  2.5);
        // Exact equality, without slack: with update cleared, neither the drawing nor the rounding
        // of the trip through RGB may reach the output.
        EXPECT_EQ(Convert("kept.mkv", whiteSquare(false), input).firstLuma, plain.firstLuma);
    }
}

TEST_F(AvHooks, AThrowingHookIsLoggedAndAStoppedOneIsNotCalledAgain) {
    LogCapture log;
    // Atomic, so the counts hold whichever thread calls the hooks.
    std::atomic<int> thrown{0}, stopped{0};
    const auto all = Convert("thrown.mkv", [&](ffe::TCustomFFmpeg&, ffe::Bitmap&, int, int64_t, bool&, bool&) {
        ++thrown;
        throw std::runtime_error("no brush");
    });
    EXPECT_TRUE(log.Contains("Error occurs VideoHook event: no brush"));
    // Throwing does not switch the hook off: it is called once for each picture, and all 75
    // pictures are still written.
    EXPECT_EQ(thrown, all.frames);
    EXPECT_EQ(all.frames, 75);
    Convert("stopped.mkv", [&](ffe::TCustomFFmpeg&, ffe::Bitmap&, int frame, int64_t, bool&, bool& stop) {
        ++stopped;
        stop = frame == 3;
    });
    // Stop is set when the frame number is 3, and there are three calls, so the numbers given to
    // the hook start at 1.
    EXPECT_EQ(stopped, 3);
}

TEST_F(AvHooks, TheAudioHookSeesEveryChunkAndMayChangeIt) {
    ffe::TFFmpeg task;
    runtest::Configure(task, Job(Fixture("rv20_ac3.rm"), {{"vn", ""}, {"acodec", "pcm_s16le"}}, "hushed.wav"));
    int64_t bytes = 0;
    int rate = 0, channels = 0, format = -1;
    task.SetAudioHook([&](ffe::TCustomFFmpeg&, uint8_t* samples, int64_t, int size, int sampleRate,
                          int channelCount, int sampleFormat) {
        // The size covers one plane, not all channels, which the byte count at the end relies on.
        bytes += size;
        rate = sampleRate;
        channels = channelCount;
        format = sampleFormat;
        std::fill_n(samples, size, uint8_t{0}); // the first plane: the left channel
    });
    task.Start(false);
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // AC-3 decodes to planar float, so the hook sees the decoder's format, before the conversion
    // to the 16-bit samples of the output.
    EXPECT_EQ(format, AV_SAMPLE_FMT_FLTP);
    const auto out = Decode(dir.File("hushed.wav")).at(AVMEDIA_TYPE_AUDIO);
    // A float takes 4 bytes, so one channel has 4 bytes for each sample frame. The slack is one
    // AC-3 frame: 1536 samples, or 6144 bytes.
    EXPECT_NEAR(static_cast<double>(bytes), out.frames * 4.0, 1536 * 4); // one plane of floats
    // Half the channels are silent: the loudness drops by the square root of 2.
    const auto plain = Decode(Fixture("rv20_ac3.rm")).at(AVMEDIA_TYPE_AUDIO);
    // The square root of 0.5 is about 0.707. The check relies on both channels being about equally
    // loud, so that silencing one halves the power.
    EXPECT_NEAR(out.rms / plain.rms, std::sqrt(0.5), 0.03);
}

TEST_F(AvHooks, ThePreviewWindowIsShownTheOutputPictures) {
    // The test and the factory share this record, so it can still be read when the previewer that
    // filled it is gone.
    auto shown = std::make_shared<ffe::THeadlessPreviewer::TShown>();
    ffe::SetPreviewerFactory([shown] { return std::make_unique<ffe::THeadlessPreviewer>(shown); });
    ffe::TFFmpeg task;
    runtest::Configure(task, Job(Fixture("rv20_ac3.rm"), {{"s", "160x120"}, {"vcodec", "mpeg4"}, {"an", ""}},
                                 "window.avi"));
    // Flag 1 turns on the preview window; the next test uses 2 for the preview bitmaps.
    task.SetPreviewFlags(1);
    task.Start(false);
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    ffe::MainThread::drain(); // the window paints on the main thread
    // The factory is set for the whole process, so it is cleared here to keep later tests from
    // painting into this record.
    ffe::SetPreviewerFactory(nullptr);
    // The number of paints is left open. The size is what tells the output pictures from the
    // source ones, which are 320x240.
    EXPECT_GE(shown->Paints, 1);
    EXPECT_EQ(shown->Width, 160);
    EXPECT_EQ(shown->Height, 120);
}

TEST_F(AvHooks, PreviewBitmapsArriveAtMostOncePerInterval) {
    using Clock = std::chrono::steady_clock;
    // Times come from a steady clock, so a change of the system time during the run cannot alter
    // the gaps between calls.
    std::vector<Clock::time_point> calls;
    std::vector<int> sizes;
    ffe::TFFmpeg task;
    runtest::Configure(task, Job(Fixture("rv20_long.rm"), {{"vcodec", "mpeg4"}, {"an", ""}}, "preview.avi"));
    task.SetPreviewFlags(2);
    task.SetPreviewBitmapProc([&](ffe::TCustomFFmpeg&, const ffe::Bitmap& bitmap, int, int64_t) {
        calls.push_back(Clock::now());
        // Packs both dimensions into one number, so 320x240 becomes 320240. This is unambiguous
        // while the height stays below 1000.
        sizes.push_back(bitmap.width() * 1000 + bitmap.height());
    });
    task.Start(false);
    EXPECT_TRUE(task.Completed()) << task.ErrorMessage();
    // Fatal, because reading the first element of an empty vector is undefined. It also keeps the
    // interval loop from passing without having checked a single call.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(sizes.front(), 320240);
    // The interval runs from the moment a picture is chosen; converting it to
    // the bitmap takes a varying time before the call, so calls may come a
    // few milliseconds closer on a loaded machine. Unthrottled they would come
    // once a picture, milliseconds apart.
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i] - calls[i - 1], std::chrono::milliseconds(80));
}

} // namespace
