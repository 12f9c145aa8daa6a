// The option state of a fresh task and what reset and release do to it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using ffe::TFFmpeg;

class OptionState : public ::testing::Test {
protected:
    // The task is a member and so is constructed before this runs. Resetting it once the engine is
    // loaded gives each test the same starting point, including the library contexts checked
    // below.
    void SetUp() override {
        testsupport::LoadEngine();
        task.ResetState();
    }
    TFFmpeg task;
};

// Many defaults are values no user would ask for, such as -1, -99999 or the largest integer, so
// that "not set" can be told from a real setting. Changing one here means checking the code that
// tests for it.
TEST_F(OptionState, FreshTaskHasTheDocumentedDefaults) {
    EXPECT_EQ(task.Options.AudioSampleRate, 0); // the mapped stream's
    EXPECT_EQ(task.Options.AudioChannels, 0);
    EXPECT_EQ(task.Options.FrameWidth, 0);
    EXPECT_EQ(task.Options.FrameHeight, 0);
    EXPECT_FLOAT_EQ(task.Options.AudioQScale, -99999.0f);
    EXPECT_EQ(task.Options.AudioVolume, 256);
    EXPECT_FLOAT_EQ(task.Options.AudioDriftThreshold, 0.1f);
    EXPECT_EQ(task.Options.IntraDcPrecision, 8);
    EXPECT_EQ(task.Options.VideoSyncMethod, -1);
    EXPECT_EQ(task.Options.TopFieldFirst, -1);
    EXPECT_EQ(task.Options.FramePixFmt, AV_PIX_FMT_NONE);
    EXPECT_EQ(task.Options.AudioSampleFmt, AV_SAMPLE_FMT_NONE);
    for (int limit : task.Options.MaxFrames)
        EXPECT_EQ(limit, INT32_MAX);
    EXPECT_EQ(task.Options.RecordingTime, INT64_MAX);
    EXPECT_FLOAT_EQ(task.Options.MuxPreload, 0.5f);
    EXPECT_FLOAT_EQ(task.Options.MuxMaxDelay, 0.7f);
    EXPECT_FLOAT_EQ(task.Options.DtsDeltaThreshold, 10.0f);
    EXPECT_EQ(task.Options.LoopOutput, -1);
    EXPECT_EQ(task.Options.Verbose, 1);
    EXPECT_EQ(task.Options.SwsFlags, SWS_BICUBIC);
    EXPECT_EQ(task.TotalDuration, -1);
    // A zero denominator can't belong to a real rate, so it marks the frame rate as unset.
    EXPECT_EQ(task.Options.FrameRate.den, 0);
    EXPECT_EQ(task.InputFileCount(), 0);
    EXPECT_EQ(task.OutputFileCount(), 0);
    for (const auto& codec : task.OptionContexts.Codec)
        EXPECT_NE(codec, nullptr);
    EXPECT_NE(task.OptionContexts.Format, nullptr);
    EXPECT_NE(task.OptionContexts.Scaler, nullptr);
}

// Changes one field of several sorts: a number, a string, a mapped entry and a list. TotalDuration
// is included because it sits on the task itself, outside Options, and would be missed by a reset
// that only replaced that structure.
TEST_F(OptionState, ResetOptionsRestoresEveryChangedField) {
    task.Options.AudioChannels = 6;
    task.Options.VideoCodecName = "mpeg4";
    task.Options.StreamIdMap[3] = 7;
    task.Options.Metadata.emplace_back("title", "x");
    task.TotalDuration = 5;
    task.ResetOptions();
    EXPECT_EQ(task.Options.AudioChannels, 0);
    EXPECT_TRUE(task.Options.VideoCodecName.empty());
    EXPECT_EQ(task.Options.StreamIdMap[3], 0);
    EXPECT_TRUE(task.Options.Metadata.empty());
    EXPECT_EQ(task.TotalDuration, -1);
}

} // namespace
