// The engine bitmap and the picture/bitmap converter.
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "TestSupport.h"
#include "inspector/FFUtils.h"

using namespace ffe;

namespace {

// A packed picture allocated by the library, freed on scope exit.
struct TestPicture {
    uint8_t* data[4]{};
    int linesize[4]{};
    AVPixelFormat format;
    int width, height;
    TestPicture(int w, int h, AVPixelFormat f, int align) : format(f), width(w), height(h) {
        // A constructor cannot use ASSERT, which returns from the function, so a failed allocation
        // is recorded with EXPECT. The align argument rounds the line size up: 18 bytes at align 4
        // become 20.
        EXPECT_GE(lavu.av_image_alloc(data, linesize, w, h, f, align), 0);
    }
    // The planes share one block that starts at data[0], so this single call frees them all.
    ~TestPicture() { lavu.av_freep(&data[0]); }
    // Valid for packed pixels of three bytes; the planar pictures below are addressed by hand.
    uint8_t* at(int x, int y) { return data[0] + y * linesize[0] + x * 3; }
};

// BGR24 picture: left half pure red, right half pure blue, a green top row.
void paintBgr24(TestPicture& p) {
    // Bytes are in the order blue, green, red. Green is added to the halves in row 0, so that row
    // is yellow on the left and cyan on the right, and pure red or blue starts at row 1. An
    // upside-down or mirrored result therefore shows.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = x < p.width / 2 ? 0 : 255;
            px[1] = y == 0 ? 255 : 0;
            px[2] = x < p.width / 2 ? 255 : 0;
        }
}

// YUV 4:2:0 picture of one grey level (16 black .. 235 white).
void paintGrey(TestPicture& p, uint8_t luma) {
    // Whole lines are filled, padding included. Chroma at 128 carries no colour, and its planes
    // have half as many rows, so the height should be even.
    std::memset(p.data[0], luma, p.linesize[0] * p.height);
    std::memset(p.data[1], 128, p.linesize[1] * (p.height / 2));
    std::memset(p.data[2], 128, p.linesize[2] * (p.height / 2));
}

// Gives the same layout as Bitmap::pixel, alpha on top and then red, green and blue, so the two
// can be compared directly.
uint32_t bgr24Pixel(TestPicture& p, int x, int y) {
    const uint8_t* px = p.at(x, y);
    return 0xFF000000u | px[2] << 16 | px[1] << 8 | px[0];
}

// Returns the largest difference in a colour channel; alpha is ignored. For 0xFF0000 against
// 0xF80004 it is 7.
int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return worst;
}

class Converter : public ::testing::Test {
  protected:
    // TestPicture calls into the library through lavu, so the engine has to be loaded before the
    // first picture is made. Once for the suite is enough.
    static void SetUpTestSuite() { testsupport::LoadEngine(); }
};

} // namespace

TEST(BitmapTest, StrideIsPaddedTo32Bits) {
    // The stride is the row's bits rounded up to a multiple of 32, in bytes: five pixels of 24
    // bits are 120 bits, rounded to 128, which makes 16. A width of zero is accepted and has
    // stride 0.
    const std::tuple<int, BitmapFormat, int> cases[] = {
        {1, BitmapFormat::Bgr24, 4},     {3, BitmapFormat::Bgr24, 12},
        {5, BitmapFormat::Bgr24, 16},    {5, BitmapFormat::Rgb332_8, 8},
        {3, BitmapFormat::Rgb565_16, 8}, {4, BitmapFormat::Rgb555_16, 8},
        {7, BitmapFormat::Bgra32, 28},   {0, BitmapFormat::Bgr24, 0},
    };
    for (auto [width, format, stride] : cases) {
        Bitmap b;
        ASSERT_TRUE(b.resize(width, 2, format));
        EXPECT_EQ(b.stride(), stride) << width;
        EXPECT_EQ(b.scanLine(1) - b.scanLine(0), stride);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, 0u);
    }
}

TEST(BitmapTest, RefusedSizesLeaveTheBitmapUnchanged) {
    Bitmap b;
    ASSERT_TRUE(b.resize(4, 4, BitmapFormat::Bgr24));
    // Besides negative sizes this tries a product that overflows and a single row of more than 8
    // GB at four bytes a pixel. The sizes are refused before the bitmap gives up its old contents.
    for (auto [w, h] : {std::pair{-1, 4}, {4, -1}, {1 << 30, 1 << 30}, {0x7FFFFFFF, 1}}) {
        EXPECT_FALSE(b.resize(w, h, BitmapFormat::Bgra32)) << w << "x" << h;
        EXPECT_EQ(b.width(), 4);
        EXPECT_EQ(b.format(), BitmapFormat::Bgr24);
    }
}

TEST(BitmapTest, FillPixelAndCopyAreDeep) {
    // The colours for the small layouts are pure ones, which come back exactly after their bits
    // are cut and widened again. Alpha survives in Bgra32 alone: 0x80 is kept there.
    const std::tuple<BitmapFormat, uint32_t, uint32_t> cases[] = {
        {BitmapFormat::Bgr24, 0xFF123456, 0xFF123456},
        {BitmapFormat::Bgra32, 0x80123456, 0x80123456},
        {BitmapFormat::Rgb565_16, 0xFFFF0000, 0xFFFF0000},
        {BitmapFormat::Rgb555_16, 0xFF0000FF, 0xFF0000FF},
        {BitmapFormat::Rgb332_8, 0xFF00FF00, 0xFF00FF00},
    };
    for (auto [format, colour, expected] : cases) {
        Bitmap b;
        ASSERT_TRUE(b.resize(3, 2, format));
        b.fill(colour);
        EXPECT_EQ(b.pixel(2, 1), expected) << int(format);
        // The original is refilled after the copy is made. Shared pixels would turn the copy
        // black.
        Bitmap copy(b);
        b.fill(0xFF000000);
        EXPECT_EQ(copy.pixel(2, 1), expected);
        EXPECT_NE(copy.data(), b.data());
    }
    Bitmap b;
    ASSERT_TRUE(b.resize(2, 2, BitmapFormat::Rgb565_16));
    b.fill(0xFFFF0000);
    // Red sits in the high bits, as in the hosts' 16-bit images.
    EXPECT_EQ(b.scanLine(0)[0] | b.scanLine(0)[1] << 8, 0xF800);
    EXPECT_EQ(b.palette(), nullptr);
}

TEST_F(Converter, ResetMapsTheDepthTable) {
    // A request for 15 is stored as depth 16, so the layout is what tells it from a request for
    // 16. Depths outside the table, such as 0 and 12, fall back to 24.
    const std::tuple<int, int, AVPixelFormat, BitmapFormat> cases[] = {
        {8, 8, AV_PIX_FMT_BGR8, BitmapFormat::Rgb332_8},
        {15, 16, AV_PIX_FMT_RGB555LE, BitmapFormat::Rgb555_16},
        {16, 16, AV_PIX_FMT_RGB565LE, BitmapFormat::Rgb565_16},
        {24, 24, AV_PIX_FMT_BGR24, BitmapFormat::Bgr24},
        {32, 32, AV_PIX_FMT_BGRA, BitmapFormat::Bgra32},
        {0, 24, AV_PIX_FMT_BGR24, BitmapFormat::Bgr24},
        {12, 24, AV_PIX_FMT_BGR24, BitmapFormat::Bgr24},
    };
    for (auto [requested, depth, rgbFormat, bitmapFormat] : cases) {
        HookBitmapState state;
        ResetBitmapState(state, requested);
        // Resetting a second time must give the same result, although the state now holds the
        // stored depth, which for 15 is 16.
        ResetBitmapState(state, requested);
        EXPECT_EQ(state.bitDepth, depth) << requested;
        EXPECT_EQ(state.rgbFormat, rgbFormat) << requested;
        EXPECT_EQ(state.bitmapFormat, bitmapFormat) << requested;
        EXPECT_EQ(BitmapFormatBits(bitmapFormat), depth);
    }
}

TEST_F(Converter, MatchingBgr24IsMirroredWithoutAScaler) {
    TestPicture src(6, 4, AV_PIX_FMT_BGR24, 4); // 18 bytes a row, padded to 20
    paintBgr24(src);
    HookBitmapState state;
    ResetBitmapState(state, 24);
    // The direct path needs the picture's line size to equal the bitmap's stride, here 20 for
    // both. This checks that the test really sets that up.
    ASSERT_EQ(src.linesize[0], BitmapStride(6, BitmapFormat::Bgr24));
    // The last two arguments are height and then width, here and in RGBToPicture.
    ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, 4, 6));
    EXPECT_TRUE(state.curIsSource);
    EXPECT_EQ(state.curData[0], src.data[0]);
    EXPECT_EQ(state.toRgb, nullptr);
    // The pixel at (0,1) is pure red; (5,0) lies in the top row on the right and is blue plus
    // green.
    EXPECT_EQ(state.bitmap->pixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(state.bitmap->pixel(5, 0), 0xFF00FFFFu);

    // Drawing on the bitmap lands in the caller's picture.
    state.bitmap->fill(0xFF102030);
    // Since curData points at the source picture, copying the bitmap back writes to the caller's
    // memory without a further call.
    ASSERT_TRUE(BitmapToRGB(state));
    EXPECT_EQ(bgr24Pixel(src, 3, 2), 0xFF102030u);
}

TEST_F(Converter, OddSizesAndForeignLinesizesGoThroughTheScaler) {
    // Each case breaks one condition of the direct path. Five pixels without padding make 15 bytes
    // against a stride of 16; height 3 is odd although its 20 bytes match; align 32 gives 32 bytes
    // against 20.
    const std::tuple<int, int, int> cases[] = {{5, 4, 1}, {6, 3, 4}, {6, 4, 32}};
    for (auto [w, h, align] : cases) {
        TestPicture src(w, h, AV_PIX_FMT_BGR24, align);
        paintBgr24(src);
        HookBitmapState state;
        ResetBitmapState(state, 24);
        ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, h, w));
        EXPECT_FALSE(state.curIsSource) << w << "x" << h;
        EXPECT_NE(state.toRgb, nullptr);
        // Going through the scaler must not cost precision when both sides are BGR24, so the
        // pixels are compared exactly.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(state.bitmap->pixel(x, y), bgr24Pixel(src, x, y)) << x << "," << y;
    }
}

TEST_F(Converter, EveryLayoutRoundTripsWithinItsPrecision) {
    // (depth, tolerance per channel of the bitmap and of the round trip)
    const std::pair<int, int> cases[] = {{24, 0}, {32, 0}, {16, 8}, {15, 8}, {8, 40}};
    for (auto [depth, tolerance] : cases) {
        TestPicture src(8, 6, AV_PIX_FMT_BGR24, 1);
        paintBgr24(src);
        TestPicture back(8, 6, AV_PIX_FMT_BGR24, 1);
        HookBitmapState state;
        ResetBitmapState(state, depth);
        // The full route in its required order: picture to bitmap, bitmap back to the mirrored RGB
        // copy, and that copy to the target picture.
        ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, 6, 8));
        ASSERT_TRUE(BitmapToRGB(state));
        ASSERT_TRUE(RGBToPicture(state, back.data, back.linesize, back.format, 6, 8));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // The bitmap is checked separately from the returned picture, so a failure shows
                // which direction went wrong.
                ASSERT_LE(channelDistance(state.bitmap->pixel(x, y), bgr24Pixel(src, x, y)),
                          tolerance)
                    << "depth " << depth << " at " << x << "," << y;
                ASSERT_LE(channelDistance(bgr24Pixel(back, x, y), bgr24Pixel(src, x, y)), tolerance)
                    << "depth " << depth << " at " << x << "," << y;
            }
    }
}

TEST_F(Converter, FifteenBitsKeepRedInTheHighBits) {
    TestPicture src(4, 2, AV_PIX_FMT_BGR24, 1);
    paintBgr24(src); // (0,1) is red
    HookBitmapState state;
    ResetBitmapState(state, 15);
    ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, 2, 4));
    EXPECT_EQ(state.bitmap->format(), BitmapFormat::Rgb555_16);
    EXPECT_EQ(state.bitmap->bitDepth(), 16);
    // Row 1 is used because row 0 has green mixed in. Both 16-bit layouts report depth 16, and the
    // bits tell them apart: red is 0x7C00 here and would be 0xF800 in 5-6-5.
    const uint8_t* px = state.bitmap->scanLine(1);
    EXPECT_EQ(px[0] | px[1] << 8, 0x7C00);
}

TEST_F(Converter, YuvPictureBecomesABitmapAndComesBack) {
    TestPicture yuv(16, 8, AV_PIX_FMT_YUV420P, 16);
    paintGrey(yuv, 235); // white
    HookBitmapState state;
    ResetBitmapState(state, 24);
    ASSERT_TRUE(PictureToBitmap(state, yuv.data, yuv.linesize, yuv.format, 8, 16));
    // White at luma 235 should become 255 in each channel; the 2 allows for rounding in the colour
    // conversion.
    EXPECT_LE(channelDistance(state.bitmap->pixel(7, 3), 0xFFFFFFFF), 2);
    state.bitmap->fill(0xFF000000);
    ASSERT_TRUE(BitmapToRGB(state));
    ASSERT_TRUE(RGBToPicture(state, yuv.data, yuv.linesize, yuv.format, 8, 16));
    // Black is luma 16 in this range, so 20 leaves a little room for rounding. The sample is
    // column 7 of row 3.
    EXPECT_LE(yuv.data[0][3 * yuv.linesize[0] + 7], 20);
}

TEST_F(Converter, RefusedSizesFailAndLeaveNothingMirrored) {
    TestPicture src(4, 4, AV_PIX_FMT_BGR24, 4);
    paintBgr24(src);
    HookBitmapState state;
    ResetBitmapState(state, 24);
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-2, 4}, {100000, 100000}}) {
        // A good conversion comes first in each pass, so there is a mirrored picture that the
        // failed one has to drop.
        ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, 4, 4));
        EXPECT_FALSE(PictureToBitmap(state, src.data, src.linesize, src.format, h, w))
            << w << "x" << h;
        // A null curData means that nothing is mirrored. Both calls back must then fail and not
        // use the picture from the earlier success.
        EXPECT_EQ(state.curData, nullptr);
        EXPECT_FALSE(BitmapToRGB(state));
        EXPECT_FALSE(RGBToPicture(state, src.data, src.linesize, src.format, 4, 4));
    }
}

TEST_F(Converter, AStateNeverResetTakesTheDefaultLayout) {
    TestPicture src(4, 2, AV_PIX_FMT_BGR24, 4);
    paintBgr24(src);
    HookBitmapState state;
    // A state that was never reset sets itself up on first use, with the same 24 bits that an
    // unknown depth gives.
    ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, 2, 4));
    EXPECT_EQ(state.bitDepth, 24);
    EXPECT_TRUE(state.curIsSource);
}

TEST_F(Converter, AFormatTheScalerCannotReadFails) {
    TestPicture src(4, 2, AV_PIX_FMT_BGR24, 4);
    paintBgr24(src);
    HookBitmapState state;
    ResetBitmapState(state, 24);
    // Hardware surfaces carry no pixels the scaler could read.
    EXPECT_FALSE(PictureToBitmap(state, src.data, src.linesize, AV_PIX_FMT_VAAPI, 2, 4));
    EXPECT_EQ(state.curData, nullptr);
    EXPECT_EQ(state.toRgb, nullptr);
    // The failed call must leave the state usable. This success also gives the next line something
    // to convert, so its failure is due to the target format.
    ASSERT_TRUE(PictureToBitmap(state, src.data, src.linesize, src.format, 2, 4));
    EXPECT_FALSE(RGBToPicture(state, src.data, src.linesize, AV_PIX_FMT_VAAPI, 2, 4));
}

TEST_F(Converter, OneStateFollowsChangingPictures) {
    // The cached scalers must be rebuilt whenever size or format changes.
    const std::tuple<int, int, AVPixelFormat> cases[] = {{8, 6, AV_PIX_FMT_RGB24},
                                                         {16, 12, AV_PIX_FMT_RGB24},
                                                         {16, 12, AV_PIX_FMT_BGR24},
                                                         {7, 5, AV_PIX_FMT_BGR24},
                                                         {8, 6, AV_PIX_FMT_RGB24}};
    HookBitmapState state;
    ResetBitmapState(state, 32);
    for (auto [w, h, format] : cases) {
        TestPicture src(w, h, AV_PIX_FMT_BGR24, 1);
        paintBgr24(src);
        TestPicture foreign(w, h, format, 1);
        TestPicture back(w, h, format, 1);
        TestPicture result(w, h, AV_PIX_FMT_BGR24, 1);
        // Made afresh for each picture, so it brings no cached scaler along and a wrong result
        // points at the long-lived state.
        HookBitmapState plain; // converts the BGR24 painting into `format`
        ASSERT_TRUE(PictureToBitmap(plain, src.data, src.linesize, src.format, h, w));
        ASSERT_TRUE(RGBToPicture(plain, foreign.data, foreign.linesize, format, h, w));

        ASSERT_TRUE(PictureToBitmap(state, foreign.data, foreign.linesize, format, h, w));
        ASSERT_TRUE(BitmapToRGB(state));
        ASSERT_TRUE(RGBToPicture(state, back.data, back.linesize, format, h, w));
        // The returned picture is turned back into BGR24 so that bgr24Pixel can read it.
        ASSERT_TRUE(PictureToBitmap(plain, back.data, back.linesize, format, h, w));
        ASSERT_TRUE(RGBToPicture(plain, result.data, result.linesize, result.format, h, w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // These layouts hold eight bits a channel and differ just in byte order, so exact
                // equality is required.
                ASSERT_EQ(state.bitmap->pixel(x, y), bgr24Pixel(src, x, y)) << w << "x" << h;
                ASSERT_EQ(bgr24Pixel(result, x, y), bgr24Pixel(src, x, y)) << w << "x" << h;
            }
    }
}

TEST_F(Converter, DrawingReachesThePictureAndARemadeBitmapIsRefused) {
    TestPicture yuv(64, 48, AV_PIX_FMT_YUV420P, 16);
    paintGrey(yuv, 16); // black
    HookBitmapState state;
    ResetBitmapState(state, 24);
    ASSERT_TRUE(PictureToBitmap(state, yuv.data, yuv.linesize, yuv.format, 48, 64));
    // A host that swaps in a copy of its drawing: the rows are read where
    // they now are, with or without BitmapToRGB.
    Bitmap drawn(*state.bitmap);
    drawn.fill(0xFFFFFFFF);
    *state.bitmap = drawn;
    ASSERT_TRUE(RGBToPicture(state, yuv.data, yuv.linesize, yuv.format, 48, 64));
    // First, middle and last row in the last column: a copy that used a wrong row length or
    // stopped early would miss one of them. White is 235, and 230 allows for rounding.
    for (int y : {0, 23, 47})
        EXPECT_GE(yuv.data[0][y * yuv.linesize[0] + 63], 230) << y;

    // A host that gives the bitmap another size or layout leaves the picture alone.
    for (auto [w, h, format] : {std::tuple{64, 96, BitmapFormat::Bgr24},
                                {128, 48, BitmapFormat::Bgr24},
                                {64, 48, BitmapFormat::Rgb332_8}}) {
        // Each pass starts with a good conversion, which must also succeed after the previous pass
        // left a bitmap of another size behind.
        ASSERT_TRUE(PictureToBitmap(state, yuv.data, yuv.linesize, yuv.format, 48, 64));
        ASSERT_TRUE(state.bitmap->resize(w, h, format));
        // Larger bitmaps are refused too, although they hold enough pixels: size and layout must
        // match exactly, since the rows are read by the picture's measures.
        EXPECT_FALSE(BitmapToRGB(state)) << w << "x" << h;
        EXPECT_FALSE(RGBToPicture(state, yuv.data, yuv.linesize, yuv.format, 48, 64));
    }
}
