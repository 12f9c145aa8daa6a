// The display sinks' shrinker against an area average computed in doubles,
// on patterns that show aliasing, edges off by one and rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "TestSupport.h"
#include "player/FFPlayShrink.h"
#include "player/FFPlaySink.h"
#include "support/FFLoad.h"

using ffe::player::PictureShrinker;

namespace {

enum class Pattern { Gradient, Stripes, Checkers, Random, Flat };

struct Plane {
    int width, height, pitch;
    std::vector<uint8_t> bytes; // exactly the rows, the last one without its padding
    uint8_t at(int x, int y) const { return bytes[static_cast<std::size_t>(y) * pitch + x]; }
};

// The padding holds what the pattern never has nearby, so that reading it
// shows.
Plane MakePlane(int width, int height, int padding, Pattern pattern, unsigned seed) {
    Plane p{width, height, width + padding, {}};
    p.bytes.assign(static_cast<std::size_t>(p.pitch) * (height - 1) + width, 255);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 0;
            switch (pattern) {
            case Pattern::Gradient:
                v = (x * 200 / width + y * 55 / height) & 255;
                break;
            case Pattern::Stripes:
                v = x % 2 ? 230 : 20;
                break;
            case Pattern::Checkers:
                v = (x + y) % 2 ? 240 : 10;
                break;
            case Pattern::Random:
                v = static_cast<int>(random() % 256);
                break;
            case Pattern::Flat:
                v = 77;
                break;
            }
            p.bytes[static_cast<std::size_t>(y) * p.pitch + x] = static_cast<uint8_t>(v);
        }
    return p;
}

// Output j of n covers [j * scale, (j + 1) * scale) of the size samples
// (cut at the end), scale = num / den; samples are taken `group` at a time,
// each group standing for its mean.
struct Span {
    std::vector<std::pair<int, double>> parts; // group index, covered length
    double length = 0;
};
std::vector<Span> Spans(int size, int n, int num, int den, int group) {
    std::vector<Span> spans(n);
    const double scale = static_cast<double>(num) / den;
    for (int j = 0; j < n; ++j) {
        double lo = j * scale, hi = std::min((j + 1) * scale, static_cast<double>(size));
        if (hi <= lo) {
            lo = size - 1;
            hi = size;
        }
        for (int g = 0; g * group < size; ++g) {
            const double from = g * group, to = std::min(from + group, static_cast<double>(size));
            const double covered = std::min(hi, to) - std::max(lo, from);
            if (covered > 1e-12)
                spans[j].parts.emplace_back(g, covered);
        }
        spans[j].length = hi - lo;
    }
    return spans;
}

std::vector<double> Reference(const Plane& p, int outWidth, int outHeight, int numX, int denX,
                              int numY, int denY, int group) {
    const auto columns = Spans(p.width, outWidth, numX, denX, group);
    const auto rows = Spans(p.height, outHeight, numY, denY, 1);
    auto groupMean = [&](int g, int y) {
        double sum = 0;
        int n = 0;
        for (int x = g * group; x < std::min(g * group + group, p.width); ++x, ++n)
            sum += p.at(x, y);
        return sum / n;
    };
    std::vector<double> out;
    for (const Span& row : rows)
        for (const Span& column : columns) {
            double sum = 0;
            for (auto [y, dy] : row.parts)
                for (auto [g, dx] : column.parts)
                    sum += dy * dx * groupMean(g, y);
            out.push_back(sum / (row.length * column.length));
        }
    return out;
}

struct Size {
    int width, height, outWidth, outHeight, padding;
    // Over about 100:1 the weights' steps are as large as the weights:
    // noise then averages over an evenly spread part of its area.
    bool coarse = false;
};

struct Difference {
    double mean = 0;
    int max = 0;
};

// Each plane of the shrunk picture against its reference.
std::vector<Difference> Compare(const Size& s, Pattern pattern, bool exactArea = false) {
    Plane planes[3] = {
        MakePlane(s.width, s.height, s.padding, pattern, 1),
        MakePlane((s.width + 1) / 2, (s.height + 1) / 2, s.padding / 2, pattern, 2),
        MakePlane((s.width + 1) / 2, (s.height + 1) / 2, s.padding / 2 + 3, pattern, 3)};
    const uint8_t* data[3] = {planes[0].bytes.data(), planes[1].bytes.data(),
                              planes[2].bytes.data()};
    const int pitches[3] = {planes[0].pitch, planes[1].pitch, planes[2].pitch};
    PictureShrinker shrinker;
    shrinker.shrink(data, pitches, s.width, s.height, s.outWidth, s.outHeight);
    const int group = !exactArea && s.width >= 2 * s.outWidth ? 2 : 1;
    std::vector<Difference> differences;
    for (int i = 0; i < 3; ++i) {
        const int w = i ? (s.outWidth + 1) / 2 : s.outWidth;
        const int h = i ? (s.outHeight + 1) / 2 : s.outHeight;
        const auto expected =
            Reference(planes[i], w, h, s.width, s.outWidth, s.height, s.outHeight, group);
        Difference d;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double e = expected[static_cast<std::size_t>(y) * w + x];
                const double diff = std::abs(
                    shrinker.planes()[i][static_cast<std::size_t>(y) * shrinker.pitches()[i] + x] -
                    e);
                d.mean += diff;
                d.max = std::max(d.max, static_cast<int>(std::lround(diff + 0.49)));
            }
        d.mean /= w * h;
        differences.push_back(d);
    }
    return differences;
}

const Size Sizes[] = {
    {640, 480, 208, 157, 0},     // the player panel: odd height, ratio 3.07
    {640, 480, 344, 258, 32},    // the effects editor's area: ratio 1.86, padded rows
    {640, 480, 320, 240, 0},     // exactly half
    {640, 480, 638, 478, 16},    // just smaller
    {640, 480, 1, 157, 0, true}, // one column
    {640, 480, 208, 1, 0, true}, // one row
    {640, 480, 1, 1, 8, true},
    {854, 480, 208, 117, 10}, // odd chroma width, the pair at the end short
    {96, 1000, 30, 301, 4},   // tall, odd output width and height
    {1000, 96, 301, 31, 0},   // wide
    {18, 14, 17, 13, 1},      // ratios between 1 and 2, tiny
    {320, 240, 132, 100, 0},  // the output width no multiple of the block
};

std::string Name(const Size& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "->" +
           std::to_string(s.outWidth) + "x" + std::to_string(s.outHeight);
}

} // namespace

// The weights are kept to 1/128 or 1/256 of a sample and the sums rounded
// once between the passes: within a level of the true average at worst, a
// fraction of one on average.
TEST(PictureShrinker, MatchesTheAreaAverage) {
    for (const Size& s : Sizes)
        for (Pattern pattern :
             {Pattern::Gradient, Pattern::Stripes, Pattern::Checkers, Pattern::Random}) {
            const auto d = Compare(s, pattern);
            for (std::size_t i = 0; i < d.size(); ++i) {
                SCOPED_TRACE(Name(s) + " pattern " + std::to_string(static_cast<int>(pattern)) +
                             " plane " + std::to_string(i));
                const bool coarse = s.coarse && pattern == Pattern::Random;
                EXPECT_LE(d[i].max, coarse ? 10 : 2);
                EXPECT_LE(d[i].mean, coarse ? 3 : 0.5);
            }
        }
}

// The column pairs only soften each area's edges: a smooth picture comes
// out as the plain area average would have it.
TEST(PictureShrinker, PairsKeepSmoothPicturesAsTheAreaAverage) {
    for (const Size& s : Sizes) {
        const auto d = Compare(s, Pattern::Gradient, true);
        for (std::size_t i = 0; i < d.size(); ++i) {
            SCOPED_TRACE(Name(s) + " plane " + std::to_string(i));
            EXPECT_LE(d[i].max, 2);
            EXPECT_LE(d[i].mean, 0.6);
        }
    }
}

TEST(PictureShrinker, FlatStaysExactlyFlat) {
    for (const Size& s : Sizes) {
        SCOPED_TRACE(Name(s));
        for (const Difference& d : Compare(s, Pattern::Flat))
            EXPECT_EQ(d.max, 0);
    }
}

// A shrinker that keeps what it worked out for one size gives another size
// what a new one would, also where only the luma's size differs.
TEST(PictureShrinker, ReusedForAnotherSizeAsIfNew) {
    const auto luma = MakePlane(640, 480, 0, Pattern::Random, 1);
    const auto chroma = MakePlane(320, 240, 0, Pattern::Random, 2);
    const uint8_t* data[3] = {luma.bytes.data(), chroma.bytes.data(), chroma.bytes.data()};
    const int pitches[3] = {640, 320, 320};
    PictureShrinker reused;
    for (auto [w, h] : {std::pair{208, 157}, std::pair{207, 157}, std::pair{208, 156},
                        std::pair{639, 479}, std::pair{208, 157}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        PictureShrinker fresh;
        reused.shrink(data, pitches, 640, 480, w, h);
        fresh.shrink(data, pitches, 640, 480, w, h);
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < (i ? (h + 1) / 2 : h); ++y)
                ASSERT_EQ(0, std::memcmp(reused.planes()[i] + y * reused.pitches()[i],
                                         fresh.planes()[i] + y * fresh.pitches()[i],
                                         i ? (w + 1) / 2 : w))
                    << "plane " << i << " row " << y;
    }
}

// Fine stripes average out instead of beating: the worst the area filter
// shows there is the swing of a partial stripe at the areas' edges.
TEST(PictureShrinker, FineStripesDoNotAlias) {
    const Size s{640, 480, 208, 157, 0};
    const auto stripes = MakePlane(640, 480, 0, Pattern::Stripes, 0);
    const auto grey = MakePlane(320, 240, 0, Pattern::Flat, 0);
    const uint8_t* data[3] = {stripes.bytes.data(), grey.bytes.data(), grey.bytes.data()};
    const int pitches[3] = {640, 320, 320};
    PictureShrinker shrinker;
    shrinker.shrink(data, pitches, s.width, s.height, s.outWidth, s.outHeight);
    int low = 255, high = 0;
    for (int y = 0; y < s.outHeight; ++y)
        for (int x = 0; x < s.outWidth; ++x) {
            const int v = shrinker.planes()[0][y * shrinker.pitches()[0] + x];
            low = std::min(low, v);
            high = std::max(high, v);
        }
    EXPECT_GE(low, 125 - 3);
    EXPECT_LE(high, 125 + 3);
}

// The sink's bitmaps against the library's area scaler making the same
// bitmap in one call, at the panel's and the effects editor's sizes, odd
// heights (whose last row is converted apart) included. The two place the
// chroma samples and round slightly differently: on a smooth picture that
// is a level or two of a plane, which the colour matrix makes up to 5 in a
// channel (0.5 on average), where a wrong row or colour would be tens.
TEST(PictureShrinker, TheSinksBitmapsMatchTheLibrarysAreaScaler) {
    testsupport::LoadEngine();
    using ffe::lavu, ffe::lsws;
    ffe::FramePtr frame(lavu.av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 640;
    frame->height = 480;
    ASSERT_GE(lavu.av_frame_get_buffer(frame.get(), 0), 0);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < (i ? 240 : 480); ++y)
            for (int x = 0; x < (i ? 320 : 640); ++x)
                frame->data[i][y * frame->linesize[i] + x] = static_cast<uint8_t>(
                    i ? 60 + (x + 2 * y) * 130 / 800 : 16 + (x + y) * 219 / 1120);
    const auto picture =
        std::make_shared<const ffe::player::VideoPicture>(std::move(frame), 0, AVRational{1, 1});
    struct Sink : ffe::player::RgbDisplaySink {
        std::shared_ptr<const ffe::Bitmap> last;
        std::pair<int, int> clientSize() const override { return {0, 0}; }
        bool configure(int, int, bool) override { return true; }
        void present(std::shared_ptr<const ffe::Bitmap> bmp, ffe::player::DisplayRect) override {
            last = std::move(bmp);
        }
    } sink;
    for (auto [w, h] : {std::pair{208, 157}, std::pair{208, 156}, std::pair{344, 258},
                        std::pair{2, 1}, std::pair{320, 241}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        sink.showPicture(picture, {0, 0, w, h});
        ASSERT_TRUE(sink.last);
        ASSERT_EQ(sink.last->width(), w);
        ASSERT_EQ(sink.last->height(), h);
        ffe::SwsContextPtr area(lsws.sws_getContext(640, 480, AV_PIX_FMT_YUV420P, w, h,
                                                    AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr,
                                                    nullptr));
        ffe::Bitmap expected;
        ASSERT_TRUE(expected.resize(w, h, ffe::BitmapFormat::Bgra32));
        uint8_t* dst[4] = {expected.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {expected.stride(), 0, 0, 0};
        lsws.sws_scale(area.get(), picture->frame()->data, picture->frame()->linesize, 0, 480, dst,
                       stride);
        double sum = 0;
        int most = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 4 * w; ++x) {
                const int d = std::abs(sink.last->scanLine(y)[x] - expected.scanLine(y)[x]);
                sum += d;
                most = std::max(most, d);
            }
        EXPECT_LE(sum / (4.0 * w * h), 1.0);
        EXPECT_LE(most, 6);
    }
}
