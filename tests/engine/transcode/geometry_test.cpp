// An output's picture from what was asked and what the source is.
#include <gtest/gtest.h>

#include "transcode/FFmpegGeometry.h"

namespace {

using ffe::TAskedGeometry;
using ffe::TSourcePicture;

// Table-driven checks of how an asked size, its crop bands and an aspect become pixel dimensions.
// ResolveGeometry combines the request with a fixed 240x180 source at 4:3, while AskedSize works
// from the request alone and gives 0x0 when no size was asked. Both tests walk a table of requests
// and tag a failure with the row it came from.
TEST(Geometry, OutputPictureFromAskedAndSource) {
    const TSourcePicture source{240, 180, 4.0f / 3.0f};
    // After the size come the width and height cut from it, then the bands, two vertical and two
    // horizontal. Without a size the bands shrink the source: 240-(16+4)=220 and 180-(20+10)=150.
    // With one, just the recorded cuts count: 320-16=304 and 240-30=210.
    const struct Case {
        const char* what;
        TAskedGeometry asked;
        int width, height;
        float aspect;
    } cases[] = {
        {"nothing asked: the source's", {}, 240, 180, 4.0f / 3.0f},
        {"a size", {320, 240, 0, 0, {}}, 320, 240, 4.0f / 3.0f},
        {"bands without a size come off the source",
         {0, 0, 0, 0, {20, 10, 16, 4}}, 220, 150, 4.0f / 3.0f},
        {"bands given after a size come off it",
         {320, 240, 16, 30, {20, 10, 16, 0}}, 304, 210, 4.0f / 3.0f},
        {"bands given before a size leave it as asked",
         {320, 240, 0, 0, {20, 10, 16, 0}}, 320, 240, 4.0f / 3.0f},
        {"an aspect", {0, 0, 0, 0, {}, 1.5f}, 240, 180, 1.5f},
        {"a disc target's size and aspect", {720, 576, 0, 0, {}, 16.0f / 9.0f}, 720, 576,
         16.0f / 9.0f},
        {"bands past the source: left for the set-up's check",
         {0, 0, 0, 0, {100, 100, 0, 0}}, 240, -20, 4.0f / 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ffe::TGeometry out = ffe::ResolveGeometry(c.asked, source);
        EXPECT_EQ(out.Width, c.width);
        EXPECT_EQ(out.Height, c.height);
        EXPECT_FLOAT_EQ(out.Aspect, c.aspect);
    }
}

// The raw input's size: what "s" asked less the bands given after it, or none.
TEST(Geometry, AskedSize) {
    const struct Case {
        TAskedGeometry asked;
        int width, height;
    } cases[] = {
        {{}, 0, 0},
        {{0, 0, 0, 0, {10, 10, 10, 10}}, 0, 0},
        {{640, 480, 0, 0, {}}, 640, 480},
        {{640, 480, 24, 10, {10, 0, 12, 12}}, 616, 470},
    };
    for (const auto& c : cases) {
        const ffe::TPictureSize size = ffe::AskedSize(c.asked);
        EXPECT_EQ(size.Width, c.width) << c.asked.Width << "x" << c.asked.Height;
        EXPECT_EQ(size.Height, c.height) << c.asked.Width << "x" << c.asked.Height;
    }
}

} // namespace
