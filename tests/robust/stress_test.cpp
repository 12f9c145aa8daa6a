// Eight conversions at once with the libraries logging at debug level, the
// preview switched on and off hundreds of times and the main thread probing
// files meanwhile: nothing hangs and every output is complete.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

#include "RobustSupport.h"
#include "TestSupport.h"
#include "encoder/FFEncode.h"
#include "inspector/FFDecode.h"
#include "support/FFLog.h"

namespace {

using namespace robust;

constexpr int Tasks = 8;

// Codec names and the duration (microseconds) of what the inspector sees.
struct Described {
    std::string video, audio;
    int64_t duration = -1;
};

Described Describe(const fs::path& file) {
    Described d;
    ffe::TFFDecoder decoder;
    if (!decoder.OpenFile(file.string()))
        return d;
    const AVFormatContext* context = decoder.FormatContext();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        const std::string name = ffe::lavc.avcodec_get_name(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            d.video = name;
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            d.audio = name;
    }
    ffe::TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    d.duration = info.Duration;
    return d;
}

TEST(Stress, EightTasksWithDebugLogPreviewTogglesAndProbingFinishComplete) {
    testsupport::LoadEngine();
    if (const std::string why = ConversionUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const auto dir = ScratchDir("stress");
    auto& logger = ffe::GetLogger();
    std::atomic<long> lines{0};
    logger.SetOnLog([&](const void*, unsigned, ffe::TLogLevel, const std::string&) { ++lines; });
    logger.SetLogLevel(ffe::llDebug);

    std::mutex mutex;
    std::vector<ffe::TTerminateInfo> ends;
    {
        ffe::TFFEncoder encoder;
        encoder.OnTerminate.Set([&](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
            std::lock_guard lock(mutex);
            ends.push_back(info);
        });
        encoder.OnPreviewBitmap.Set([](ffe::TCustomEncoder&, const ffe::TPreviewInfo&) {});
        // Read at the source's rate, so that the toggles and probes below
        // meet the tasks at work however fast the machine converts.
        ffe::TInputOptions atItsRate;
        atItsRate.ExtOptions = "re=\n";
        for (int i = 0; i < Tasks; ++i) {
            ffe::TInputOptions in = atItsRate;
            const int index = encoder.AddTask(testsupport::Fixture("rv20_long.rm"), &in);
            ASSERT_GE(index, 0) << encoder.LastError();
            ffe::TOutputOptions out;
            ASSERT_TRUE(encoder.SetOutputFile(index, (dir / ("out" + std::to_string(i) + ".mp4")).string(),
                                              &out))
                << encoder.LastError();
        }
        encoder.StartTask(Tasks);
        const auto finished = [&] {
            std::lock_guard lock(mutex);
            return !ends.empty() && ends.back().TaskIndex == -1;
        };
        const auto deadline = ffe::MainThread::Clock::now() + 100s;
        int toggles = 0;
        while (!finished() && ffe::MainThread::Clock::now() < deadline) {
            encoder.SetPreview(toggles % 2 == 0);
            encoder.SetPreviewBitmap(toggles % 3 == 0);
            ++toggles;
            if (toggles % 10 == 0)
                Describe(testsupport::Fixture(toggles % 20 ? "rv20_ac3.rm" : "mpeg4_mp3.avi"));
            ffe::MainThread::waitPumping(finished, 1ms, ffe::MainThread::Clock::now() + 2ms);
        }
        ASSERT_TRUE(finished()) << "the tasks did not finish in time (hang?)";
        EXPECT_GT(toggles, 200);
    }
    logger.SetOnLog(nullptr);
    logger.SetLogLevel(ffe::llInfo);
    ffe::MainThread::drain();
    EXPECT_GT(lines.load(), 0);

    const int64_t expected = Describe(testsupport::Fixture("rv20_long.rm")).duration;
    for (const auto& end : ends)
        if (end.TaskIndex >= 0) {
            EXPECT_TRUE(end.Finished && !end.Exception) << end.TaskIndex << ": " << end.ExceptionMsg;
        }
    for (int i = 0; i < Tasks; ++i) {
        const auto out = dir / ("out" + std::to_string(i) + ".mp4");
        const Described d = Describe(out);
        EXPECT_EQ(d.video, "h264") << out;
        EXPECT_EQ(d.audio, "aac") << out;
        EXPECT_NEAR(static_cast<double>(d.duration), static_cast<double>(expected), 200000.0) << out;
        EXPECT_TRUE(Playable(out));
    }
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Tasks of one process run in memory that earlier ones freed, at other
// moments, four at a time with the encoder's threads for every core (more
// threads than cores): the same input still gives the same H.264 file every
// time. Run four at a time, most tasks start after others ended, which is
// where the difference showed.
TEST(Stress, OneInputConvertedManyTimesInOneBatchGivesTheSameVideo) {
    testsupport::LoadEngine();
    if (const std::string why = ConversionUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    constexpr int Copies = 40;
    const auto dir = ScratchDir("same-video");
    std::mutex mutex;
    bool done = false;
    std::vector<ffe::TTerminateInfo> ends;
    {
        ffe::TFFEncoder encoder;
        encoder.OnTerminate.Set([&](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
            std::lock_guard lock(mutex);
            if (info.TaskIndex == -1)
                done = true;
            else
                ends.push_back(info);
        });
        for (int i = 0; i < Copies; ++i) {
            const int index = encoder.AddTask(testsupport::Fixture("rv20_video_only.rm"));
            ASSERT_GE(index, 0) << encoder.LastError();
            ffe::TOutputOptions out;
            out.ExtOptions = "vcodec=libx264\nan=\n";
            ASSERT_TRUE(encoder.SetOutputFile(index, (dir / ("out" + std::to_string(i) + ".mp4")).string(), &out))
                << encoder.LastError();
        }
        encoder.StartTask(4);
        const auto finished = [&] {
            std::lock_guard lock(mutex);
            return done;
        };
        ffe::MainThread::waitPumping(finished, 10ms, ffe::MainThread::Clock::now() + 120s);
        ASSERT_TRUE(finished()) << "the tasks did not finish in time (hang?)";
    }
    for (const auto& end : ends)
        EXPECT_EQ(end.Outcome(), ffe::TTaskOutcome::toFinished) << end.TaskIndex << ": " << end.ExceptionMsg;
    const std::string first = Contents(dir / "out0.mp4");
    ASSERT_FALSE(first.empty());
    int differing = 0;
    for (int i = 1; i < Copies; ++i)
        differing += Contents(dir / ("out" + std::to_string(i) + ".mp4")) != first;
    EXPECT_EQ(differing, 0) << "of " << Copies << " conversions of one input";
}

} // namespace
