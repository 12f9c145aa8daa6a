// A clip (a start time before the input, a duration after it) of a real
// file: every output starts at zero with sound and picture together and is
// as long as asked, whatever the container, encoded or copied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Steps;
using testsupport::Media;

using ClipRun = runtest::RunFixture;

struct Picture {
    double time; // seconds
    std::vector<uint8_t> luma;
};

// Every picture of the file's video stream, its Y plane row by row.
std::vector<Picture> Pictures(const std::string& file) {
    using namespace ffe;
    std::vector<Picture> pictures;
    const InputFormatPtr ic = runtest::OpenProbed(file);
    const int s = ic ? lavf.av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (s < 0)
        return pictures;
    const AVStream* st = ic->streams[s];
    const AVCodec* codec = lavc.avcodec_find_decoder(st->codecpar->codec_id);
    CodecContextPtr dec(lavc.avcodec_alloc_context3(codec));
    lavc.avcodec_parameters_to_context(dec.get(), st->codecpar);
    dec->pkt_timebase = st->time_base;
    if (lavc.avcodec_open2(dec.get(), codec, nullptr) < 0)
        return pictures;
    PacketPtr packet(lavc.av_packet_alloc());
    FramePtr frame(lavu.av_frame_alloc());
    const auto take = [&] {
        while (lavc.avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            Picture p{frame->best_effort_timestamp * av_q2d(st->time_base), {}};
            for (int y = 0; y < frame->height; ++y)
                p.luma.insert(p.luma.end(), frame->data[0] + y * frame->linesize[0],
                              frame->data[0] + y * frame->linesize[0] + frame->width);
            pictures.push_back(std::move(p));
        }
    };
    while (lavf.av_read_frame(ic.get(), packet.get()) >= 0) {
        if (packet->stream_index == s && lavc.avcodec_send_packet(dec.get(), packet.get()) >= 0)
            take();
        lavc.av_packet_unref(packet.get());
    }
    lavc.avcodec_send_packet(dec.get(), nullptr);
    take();
    return pictures;
}

// The luma PSNR of b against a, in dB (1000 when they are equal).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

TEST_F(ClipRun, StartsAtZeroWithSoundAndPictureTogetherAndLastsAsAsked) {
    struct Case {
        std::string source, output;
        Steps options;
        double period; // seconds of one picture of the output
        double origin = 0; // where the container's time line begins
        double from = 2;   // the source's time at the clip's zero, seconds
    };
    const Case cases[] = {
        {Media("rmvb.rmvb"), "clip.mp4", {{"vcodec", "libx264"}, {"acodec", "aac"}}, 1 / 30.0},
        {Media("rmvb.rmvb"), "clip.mkv", {}, 1 / 30.0},
        {Media("rmvb.rmvb"), "clip.flv", {}, 1 / 30.0},
        {Media("rmvb.rmvb"), "clip.webm", {}, 1 / 30.0},
        {Media("rmvb.rmvb"), "clip.avi", {}, 1 / 30.0},
        // A program stream begins half a second in (its mux preload).
        {Media("rmvb.rmvb"), "clip.mpg", {}, 1 / 30.0, 0.5},
        // RealVideo 3 and cook, as a producer of the format writes them.
        {Media("test.rm"), "real.mkv", {}, 1 / 15.0},
        {Media("test.rm"), "real.mpg", {{"r", "25"}}, 1 / 25.0, 0.5},
        // A copied picture stream begins on a key picture: the one at the
        // start time, or the last one before it (test.rm has one at 0 s and
        // the next at 3.76 s), and the clip begins there.
        {Media("rmvb.rmvb"), "copy.rm", {{"vcodec", "copy"}, {"acodec", "copy"}}, 1 / 30.0},
        {Media("rmvb.rmvb"), "picture_copied.rm", {{"vcodec", "copy"}}, 1 / 30.0},
        {Media("test.rm"), "picture_copied.mkv", {{"vcodec", "copy"}}, 1 / 15.0, 0, 0},
    };
    std::map<std::string, std::vector<Picture>> pictures; // of each source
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
        // The first picture is the source's picture showing at the clip's
        // start: the very one for a copy, nearer to it than its neighbours
        // when encoded.
        if (!pictures.count(c.source))
            pictures[c.source] = Pictures(c.source);
        const auto& source = pictures[c.source];
        const auto shown = std::find_if(source.rbegin(), source.rend(),
                                        [&](const Picture& p) { return p.time <= c.from + 0.002; });
        ASSERT_NE(shown, source.rend());
        const double psnr = Psnr(shown->luma, video.firstLuma);
        if (!c.options.empty() && c.options.front() == Steps::value_type{"vcodec", "copy"}) {
            EXPECT_EQ(psnr, 1000) << shown->time;
        }
        if (shown + 1 != source.rend()) {
            EXPECT_GE(psnr, Psnr((shown + 1)->luma, video.firstLuma)) << shown->time;
        }
        if (shown != source.rbegin()) {
            EXPECT_GE(psnr, Psnr((shown - 1)->luma, video.firstLuma)) << shown->time;
        }
    }
}

} // namespace
