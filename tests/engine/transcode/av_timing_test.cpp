// Pictures at their own time. Real files leave gaps in their time line (a
// RealProducer file has no picture one frame after its first one) and give
// rates such as 786435/65536: every constant-rate output must still show,
// at each of its frames, the source's picture of that time, and every
// encoder must open on such a rate. Held against the source's decoded
// pictures and against the ffmpeg command with the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "AvTestSupport.h"
#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using avtest::Decode;
using runtest::Steps;

// The source's video stream that carries the most pictures (a multi-rate
// file declares empty ones) and its rate rounded to whole pictures a
// second; stream -1 when the file has no picture.
struct SourceVideo {
    int stream = -1;
    int fps = 25;
};

SourceVideo VideoOf(const std::string& file) {
    using namespace ffe;
    SourceVideo video;
    const InputFormatPtr input = runtest::OpenProbed(file);
    if (!input)
        return video;
    AVFormatContext* ic = input.get();
    std::vector<int> packets(ic->nb_streams);
    PacketPtr packet(lavc.av_packet_alloc());
    while (lavf.av_read_frame(ic, packet.get()) >= 0) {
        if (packet->size > 0)
            ++packets[static_cast<unsigned>(packet->stream_index)];
        lavc.av_packet_unref(packet.get());
    }
    int most = 0;
    for (unsigned s = 0; s < ic->nb_streams; ++s)
        if (ic->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packets[s] > most) {
            most = packets[s];
            video.stream = static_cast<int>(s);
            const AVRational rate = ic->streams[s]->avg_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                video.fps = std::max(1, static_cast<int>(std::lround(av_q2d(rate))));
        }
    return video;
}

struct Container {
    const char* extension;
    const char* encoder;
    const char* rate; // empty: the source's
};

// The source converted by the engine into ours and by the ffmpeg command
// into peer, with the same options.
void ConvertBoth(const std::string& source, const Steps& options, const std::string& ours,
                 const std::string& peer) {
    Steps steps{{"i", source}};
    steps.insert(steps.end(), options.begin(), options.end());
    steps.push_back({"o", ours});
    ffe::TFFmpeg task;
    runtest::Configure(task, steps);
    task.Start(false);
    ASSERT_TRUE(task.Completed()) << task.ErrorMessage();
    const avtest::PeerRun run = avtest::PeerConvert(source, options, peer);
    ASSERT_TRUE(run.ok) << run.log;
}

class AvTiming : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }

    // Converts the source's first pictures with the engine and with the
    // ffmpeg command, the same options on both sides, and holds both
    // outputs against the source's pictures.
    void ExpectPicturesTrueToTheSource(const std::string& source, const SourceVideo& video,
                                       const Container& c) {
        const std::string name = std::filesystem::path(source).filename().string();
        SCOPED_TRACE(name + " to " + c.extension + " (" + c.encoder + ")");
        Steps options{{"vcodec", c.encoder}, {"an", ""}, {"vframes", "36"}};
        if (*c.rate)
            options.push_back({"r", c.rate});
        const std::string ours = dir.File(name + ".r." + c.extension);
        const std::string peer = dir.File(name + ".f." + c.extension);
        ASSERT_NO_FATAL_FAILURE(ConvertBoth(source, options, ours, peer));

        const std::vector<double> psnr = avtest::PicturePsnr({ours, peer}, source, video.stream, video.fps);
        ASSERT_GT(psnr[1], 0);
        EXPECT_GE(psnr[0], psnr[1] - 0.5);
        EXPECT_NEAR(Decode(ours)[AVMEDIA_TYPE_VIDEO].frames, Decode(peer)[AVMEDIA_TYPE_VIDEO].frames, 1);
    }

    runtest::ScratchDir dir;
};

// The first seconds hold the gap after a RealProducer file's first picture,
// so a picture limit keeps the runs short. Every constant-rate container
// takes the RealProducer file (without the extra set, the Helix one kept
// with the tests, whose pictures come 12.5 a second at a rate of 15); every
// other real sample goes to MP4.
TEST_F(AvTiming, ConstantRateOutputsShowTheSourcesPictureAtEachFrame) {
    // MPEG-1 has no rate near 12 or 15 a second, and the ffmpeg command
    // refuses it: its output takes a rate of the standard.
    const Container containers[] = {
        {"mp4", "mpeg4", ""},  {"mov", "mpeg4", ""},       {"3gp", "mpeg4", ""},
        {"avi", "mpeg4", ""},  {"mpg", "mpeg1video", "25"}, {"vob", "mpeg2video", ""},
        {"wmv", "wmv2", ""},   {"swf", "flv", ""},          {"rm", "rv20", ""},
    };
    const std::string everyContainer = testsupport::ExtraMediaMissing().empty()
                                           ? testsupport::ExtraMedia("Producer11-02.rv")
                                           : testsupport::Media("test.rm");
    int sources = 0;
    for (const std::string& source : testsupport::RealSamples()) {
        const SourceVideo video = VideoOf(source);
        if (video.stream < 0)
            continue;
        ++sources;
        const bool all = std::filesystem::path(source).filename() ==
                         std::filesystem::path(everyContainer).filename();
        for (const Container& c : containers)
            if (all || c.extension == std::string("mp4"))
                ExpectPicturesTrueToTheSource(source, video, c);
    }
    EXPECT_GE(sources, 2) << "the real samples kept with the tests hold video";
}

// SWF carries its sound in the blocks of its pictures, so sound that comes
// after the last picture is lost: a picture short at the end cost the SWF
// profile 1,728 samples. It keeps as much as the ffmpeg command does.
TEST_F(AvTiming, SwfKeepsTheSoundUpToItsLastPicture) {
    std::vector<std::string> sources{testsupport::Media("test.rm")};
    if (testsupport::ExtraMediaMissing().empty())
        sources.push_back(testsupport::ExtraMedia("Producer11-02.rv"));
    const Steps options{{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "22050"}, {"ac", "2"}};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string ours = dir.File("r.swf"), peer = dir.File("f.swf");
        ASSERT_NO_FATAL_FAILURE(ConvertBoth(source, options, ours, peer));
        auto mine = Decode(ours), theirs = Decode(peer);
        EXPECT_GT(theirs[AVMEDIA_TYPE_AUDIO].frames, 0);
        EXPECT_EQ(mine[AVMEDIA_TYPE_AUDIO].frames, theirs[AVMEDIA_TYPE_AUDIO].frames);
        EXPECT_EQ(mine[AVMEDIA_TYPE_VIDEO].frames, theirs[AVMEDIA_TYPE_VIDEO].frames);
    }
}

} // namespace
