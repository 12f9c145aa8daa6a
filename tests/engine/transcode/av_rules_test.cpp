// The arithmetic of the audio and video paths: volume on every sample
// layout, the audio drift decision and the frame-rate synchronisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "transcode/FFmpegAudioVideoRules.h"

namespace {

using ffe::AudioDriftStep;
using ffe::ScaleSamples;
using ffe::TAudioDrift;
using ffe::VideoSyncFrames;

class AvRules : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }
};

template <class T>
std::vector<T> Scaled(std::vector<T> samples, AVSampleFormat format, int channels, int volume) {
    uint8_t* planes[8]{};
    const bool planar = ffe::lavu.av_sample_fmt_is_planar(format);
    const int perPlane = static_cast<int>(samples.size()) / (planar ? channels : 1);
    for (int c = 0; c < (planar ? channels : 1); ++c)
        planes[c] = reinterpret_cast<uint8_t*>(samples.data() + c * perPlane);
    ScaleSamples(planes, format, static_cast<int>(samples.size()) / channels, channels, volume);
    return samples;
}

TEST_F(AvRules, VolumeRoundsAndSaturatesInTheSamplesOwnFormat) {
    // 16-bit: (v * vol + 128) >> 8, clamped.
    EXPECT_EQ(Scaled<int16_t>({1000, -1000, 20000, -20000, 3}, AV_SAMPLE_FMT_S16, 1, 512),
              (std::vector<int16_t>{2000, -2000, 32767, -32768, 6}));
    EXPECT_EQ(Scaled<int16_t>({1001, -1001, 3, -3, 1}, AV_SAMPLE_FMT_S16, 1, 128),
              (std::vector<int16_t>{501, -500, 2, -1, 1}));
    // Planar: every channel's plane, not just the first.
    EXPECT_EQ(Scaled<int16_t>({100, 200, 300, 400}, AV_SAMPLE_FMT_S16P, 2, 512),
              (std::vector<int16_t>{200, 400, 600, 800}));
    EXPECT_EQ(Scaled<int32_t>({1 << 30, -(1 << 30), 1000}, AV_SAMPLE_FMT_S32, 3, 512),
              (std::vector<int32_t>{INT32_MAX, INT32_MIN, 2000}));
    // 8-bit samples are unsigned around 128.
    EXPECT_EQ(Scaled<uint8_t>({128, 138, 118, 250, 5}, AV_SAMPLE_FMT_U8, 1, 512),
              (std::vector<uint8_t>{128, 148, 108, 255, 0}));
    // Float: a plain factor, no clipping (the encoder's converter clips).
    EXPECT_EQ(Scaled<float>({0.25f, -0.75f, 0.5f, 1.0f}, AV_SAMPLE_FMT_FLTP, 2, 512),
              (std::vector<float>{0.5f, -1.5f, 1.0f, 2.0f}));
    EXPECT_EQ(Scaled<double>({0.5, -0.25}, AV_SAMPLE_FMT_DBL, 2, 128),
              (std::vector<double>{0.25, -0.125}));
}

TEST_F(AvRules, AudioDriftDecision) {
    struct Case {
        int method;
        double delta; // output samples the output is behind
        bool isStart;
        int inputRate;
        TAudioDrift::TKind kind;
        int64_t inputSamples;
        int compensation;
    };
    const Case cases[] = {
        {0, 22050, true, 44100, TAudioDrift::None, 0, 0},          // async off
        {1, 30, true, 44100, TAudioDrift::None, 0, 0},             // within 50 samples
        {1, -50, true, 44100, TAudioDrift::None, 0, 0},
        {1, 22050, true, 44100, TAudioDrift::Silence, 22050, 0},   // 0.5 s late start
        {1, 22050, true, 22050, TAudioDrift::Silence, 11025, 0},   // counted at the input rate
        {1, -8820, true, 44100, TAudioDrift::Discard, 8820, 0},    // 0.2 s early
        {1, 1000, false, 44100, TAudioDrift::None, 0, 0},          // under the 0.1 s threshold
        {1, 5000, false, 44100, TAudioDrift::Silence, 5000, 0},    // over it
        {100, 1000, false, 44100, TAudioDrift::Compensate, 0, 100},
        {100, -60.7, false, 44100, TAudioDrift::Compensate, 0, -60},
        {10, -1000, false, 44100, TAudioDrift::Compensate, 0, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method << " delta " << c.delta);
        const TAudioDrift step = AudioDriftStep(c.method, c.delta, c.isStart, 44100, c.inputRate, 0.1);
        EXPECT_EQ(step.Kind, c.kind);
        EXPECT_EQ(step.InputSamples, c.inputSamples);
        EXPECT_EQ(step.Compensation, c.compensation);
    }
}

// A picture lasts `duration` output periods; it is dropped only when it ends
// more than 1.1 periods before the next output frame, and a gap before it
// is filled with the previous picture.
TEST_F(AvRules, FrameRateSyncDropsAndDuplicates) {
    struct Case {
        int method;
        bool variableRate;
        double periods;  // the picture's time past NextOutPts, in output frame periods
        double duration; // the picture's own duration, in output frame periods
        int frames;
        int repeats;        // of those, copies of the previous picture
        int64_t nextOutPts; // from 10
    };
    const Case cases[] = {
        // constant rate
        {1, false, 0.0, 1, 1, 0, 10},   {1, false, 0.05, 1, 1, 0, 10},
        {1, false, 0.992, 1, 2, 0, 10}, // a RealProducer file's missing second picture
        {1, false, 1.6, 1, 3, 1, 10},   {1, false, 3.4, 1, 4, 3, 10},
        {1, false, -1.5, 1, 1, 0, 10},  {1, false, -2.2, 1, 0, 0, 10},
        {1, false, -0.3, 1, 1, 0, 10},  {1, false, 0.0, 2, 2, 0, 10},
        {1, false, 1.6, 0, 2, 1, 10},   {-1, false, 1.6, 1, 3, 1, 10},
        // variable rate
        {2, false, 1.6, 1, 1, 0, 12},   {2, false, -0.7, 1, 1, 0, 10},
        {2, false, -1.7, 1, 0, 0, 10},  {2, false, 2.4, 1, 1, 0, 12},
        {2, false, -0.7, 2, 1, 0, 10}, // clipped to the next frame, never back in time
        {-1, true, 1.6, 1, 1, 0, 12},
        // passthrough
        {0, false, 2.6, 1, 1, 0, 13},   {0, false, -3.0, 1, 1, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method << " at " << c.periods
                                          << " lasting " << c.duration);
        int64_t next = 10;
        const ffe::TVideoSync sync = VideoSyncFrames(c.method, c.variableRate, 10 + c.periods, c.duration, next);
        EXPECT_EQ(sync.Frames, c.frames);
        EXPECT_EQ(sync.Repeats, c.repeats);
        EXPECT_EQ(next, c.nextOutPts);
    }
}

TEST_F(AvRules, TwentyFiveToThirtyDuplicatesFiveFramesASecond) {
    int64_t next = 0;
    int written = 0;
    for (int i = 0; i < 250; ++i) { // 10 s of input
        const int frames = VideoSyncFrames(-1, false, i * 30.0 / 25.0, 1.0, next).Frames;
        written += frames;
        next += frames;
    }
    EXPECT_NEAR(written - 250, 50, 1);
}

} // namespace
