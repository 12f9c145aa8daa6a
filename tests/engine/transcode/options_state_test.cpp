// The option state of a fresh task and what reset and release do to it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using ffe::TFFmpeg;

class OptionState : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        task.ResetState();
    }
    TFFmpeg task;
};

TEST_F(OptionState, FreshTaskHasTheDocumentedDefaults) {
    EXPECT_EQ(task.AudioSampleRate, 0); // the mapped stream's
    EXPECT_EQ(task.AudioChannels, 0);
    EXPECT_EQ(task.FrameWidth, 0);
    EXPECT_EQ(task.FrameHeight, 0);
    EXPECT_FLOAT_EQ(task.AudioQScale, -99999.0f);
    EXPECT_EQ(task.AudioVolume, 256);
    EXPECT_FLOAT_EQ(task.AudioDriftThreshold, 0.1f);
    EXPECT_EQ(task.IntraDcPrecision, 8);
    EXPECT_EQ(task.VideoSyncMethod, -1);
    EXPECT_EQ(task.TopFieldFirst, -1);
    EXPECT_EQ(task.FramePixFmt, AV_PIX_FMT_NONE);
    EXPECT_EQ(task.AudioSampleFmt, AV_SAMPLE_FMT_NONE);
    for (int limit : task.MaxFrames)
        EXPECT_EQ(limit, INT32_MAX);
    EXPECT_EQ(task.RecordingTime, INT64_MAX);
    EXPECT_FLOAT_EQ(task.MuxPreload, 0.5f);
    EXPECT_FLOAT_EQ(task.MuxMaxDelay, 0.7f);
    EXPECT_FLOAT_EQ(task.DtsDeltaThreshold, 10.0f);
    EXPECT_EQ(task.LoopOutput, -1);
    EXPECT_EQ(task.Verbose, 1);
    EXPECT_EQ(task.SwsFlags, SWS_BICUBIC);
    EXPECT_EQ(task.TotalDuration, -1);
    EXPECT_EQ(task.FrameRate.den, 0);
    EXPECT_EQ(task.InputFileCount(), 0);
    EXPECT_EQ(task.OutputFileCount(), 0);
    for (const auto& codec : task.OptionContexts.Codec)
        EXPECT_NE(codec, nullptr);
    EXPECT_NE(task.OptionContexts.Format, nullptr);
    EXPECT_NE(task.OptionContexts.Scaler, nullptr);
}

TEST_F(OptionState, ResetOptionsRestoresEveryChangedField) {
    task.AudioChannels = 6;
    task.VideoCodecName = "mpeg4";
    task.StreamIdMap[3] = 7;
    task.Metadata.emplace_back("title", "x");
    task.TotalDuration = 5;
    task.ResetOptions();
    EXPECT_EQ(task.AudioChannels, 0);
    EXPECT_TRUE(task.VideoCodecName.empty());
    EXPECT_EQ(task.StreamIdMap[3], 0);
    EXPECT_TRUE(task.Metadata.empty());
    EXPECT_EQ(task.TotalDuration, -1);
}

} // namespace
