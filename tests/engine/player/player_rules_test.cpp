// The player's rules that need no media: the packet and event queues, frame
// timing, late dropping, the display rectangle and subtitle blending.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "player/FFPlayQueue.h"
#include "player/FFPlaySubtitle.h"
#include "player/FFPlayTiming.h"

using namespace ffe::player;

namespace {

// Popping goes on until the ring hands out a kNone item, its answer when empty, so that item is
// never part of the result. The items come back in pop order and the ring is left empty, which
// lets a test look at its signal afterwards.
std::vector<TEventItem> Drain(TEventRing& ring) {
    std::vector<TEventItem> out;
    for (TEventItem i = ring.pop(); i.Kind != TEventItem::kNone; i = ring.pop())
        out.push_back(i);
    return out;
}

} // namespace

// The packet travels from put to get, back through recycle and into the next put. Comparing
// addresses is what shows that the second put used the returned packet instead of allocating one.
TEST(PacketQueue, APacketGivenBackCarriesALaterPut) {
    testsupport::LoadEngine();
    using ffe::lavc;
    PacketQueue q;
    ffe::PacketPtr read(lavc.av_packet_alloc());
    ASSERT_EQ(lavc.av_new_packet(read.get(), 100), 0);
    read->pts = 7;
    ASSERT_EQ(q.put(read.get()), 0);
    QueuedPacket item;
    ASSERT_EQ(q.get(item, false), 1);
    // Kept for comparison only: after the recycle below the packet belongs to the queue and must
    // not be read through this pointer.
    const AVPacket* first = item.packet.get();
    q.recycle(std::move(item.packet));

    ASSERT_EQ(lavc.av_new_packet(read.get(), 10), 0);
    read->pts = 8;
    ASSERT_EQ(q.put(read.get()), 0);
    ASSERT_EQ(q.get(item, false), 1);
    EXPECT_EQ(item.packet.get(), first);
    // The reused packet must show nothing of its first life, which had 100 bytes and pts 7.
    EXPECT_EQ(item.packet->size, 10);
    EXPECT_EQ(item.packet->pts, 8);
    EXPECT_EQ(q.size(), 0);
}

// Each second push replaces the waiting item of its kind, so position 100 gives way to 200 and
// state 1 to 5. Two items remain, in the order in which their kinds first came, and taking the
// last one clears the signal.
TEST(EventRing, SameKindCollapsesIntoTheLatest) {
    TEventRing ring;
    ring.push({TEventItem::kPosition, 0, 100});
    ring.push({TEventItem::kPosition, 0, 200});
    ring.push({TEventItem::kState, 1, 0});
    ring.push({TEventItem::kState, 5, 0});
    const auto items = Drain(ring);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].PTS, 200);
    EXPECT_EQ(items[1].State, 5);
    EXPECT_FALSE(ring.signal().isSet());
}

// The kinds alternate, so no push finds its own kind just before it and nothing collapses. Of the
// items 0 to 11 the oldest three are overwritten, which leaves 3 to 11.
TEST(EventRing, FullRingKeepsTheLastNine) {
    TEventRing ring;
    for (int i = 0; i < 12; ++i)
        ring.push({i % 2 ? TEventItem::kState : TEventItem::kPosition, i, i});
    EXPECT_TRUE(ring.signal().isSet());
    const auto items = Drain(ring);
    ASSERT_EQ(items.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(items[i].PTS, i + 3);
}

// An empty ring answers kNone without waiting, before the first push as well as after the last
// item. The early pop must not upset the positions either: the item pushed next is still found.
TEST(EventRing, PopAfterPopOnEmptyStaysEmpty) {
    TEventRing ring;
    EXPECT_EQ(ring.pop().Kind, TEventItem::kNone);
    ring.push({TEventItem::kTerminate, 0, 0});
    EXPECT_EQ(ring.pop().Kind, TEventItem::kTerminate);
    EXPECT_EQ(ring.pop().Kind, TEventItem::kNone);
}

// A mark is given in bytes, in items or both, and -1 switches that half off. In the third case two
// items' worth of bytes would be reached at the third get, but three items are left after the
// second, so the count fires first.
TEST(PacketQueue, DrainedSignalFiresOnceAtItsMark) {
    // Flush markers are items of NodeOverhead bytes and no packet.
    constexpr int Item = PacketQueue::NodeOverhead;
    struct Case {
        int bytes, count;
        int setOnGet; // 0: never
    } cases[] = {
        {3 * Item, -1, 2}, // by size: three left after two gets
        {-1, 1, 4},        // by count: one left
        {2 * Item, 3, 2},  // whichever comes first
        {-1, -1, 0},
    };
    for (const Case& c : cases) {
        PacketQueue q;
        for (int i = 0; i < 5; ++i)
            q.putFlush();
        ffe::ManualResetEvent drained;
        q.signalWhenDrained(&drained, c.bytes, c.count);
        // setAt keeps the number of the get that fired the event, and 0 stands for none. The false
        // passed to get asks it not to wait, so the loop ends when the five markers are used up.
        int gets = 0, setAt = 0;
        QueuedPacket item;
        while (q.get(item, false) == 1) {
            ++gets;
            if (drained.isSet() && setAt == 0) {
                setAt = gets;
                drained.reset(); // once only: the next gets leave it alone
            }
        }
        EXPECT_EQ(setAt, c.setOnGet) << c.bytes << " " << c.count;
        // The event was reset at its first firing, so finding it set here would mean that a later
        // get fired it again.
        EXPECT_FALSE(drained.isSet()) << c.bytes << " " << c.count;
    }
}

// A frame lasts one period of the rate, and each repeat adds half a period: at 15 fps two repeats
// give 1/15 + 2 * 1/30 = 2/15 s. A rate with a zero in it gives 0 instead of a division by zero.
TEST(FrameTiming, FrameDelayFollowsRateAndRepeats) {
    EXPECT_DOUBLE_EQ(FrameDelay({25, 1}, 0), 0.04);
    EXPECT_DOUBLE_EQ(FrameDelay({25, 1}, 1), 0.06); // half a frame more
    EXPECT_DOUBLE_EQ(FrameDelay({15, 1}, 2), 2.0 / 15);
    EXPECT_DOUBLE_EQ(FrameDelay({0, 1}, 0), 0); // unknown rate
    EXPECT_DOUBLE_EQ(FrameDelay({0, 0}, 1), 0);
}

// The delay is the step between the two pts, or the previous delay if that step is negative or too
// long. Audio then corrects it once the clocks differ by more than the delay, with 10 ms as the
// least threshold: 0.04 s becomes 0 when video is 0.05 s behind and 0.08 s when it is as far
// ahead.
TEST(FrameTiming, ScheduleFollowsTheMasterClock) {
    struct Case {
        const char* what;
        double lastPts, lastDelay, pts;
        bool audio;
        double diff;
        double wantDue, wantLastDelay;
    } cases[] = {
        {"in step", 1.00, 0.04, 1.04, true, 0.0, 10.04, 0.04},
        {"video behind: at once", 1.00, 0.04, 1.04, true, -0.05, 10.00, 0.04},
        {"video ahead: twice the delay", 1.00, 0.04, 1.04, true, 0.05, 10.08, 0.04},
        {"within the threshold", 1.00, 0.04, 1.04, true, 0.039, 10.04, 0.04},
        {"clocks apart by 10 s: no correction", 1.00, 0.04, 1.04, true, -12.0, 10.04, 0.04},
        {"no audio: no correction", 1.00, 0.04, 1.04, false, -1.0, 10.04, 0.04},
        {"time went back: previous delay", 2.00, 0.04, 1.50, true, 0.0, 10.04, 0.04},
        {"jump of 10 s: previous delay", 1.00, 0.04, 11.5, true, 0.0, 10.04, 0.04},
        {"small delay uses the 10 ms floor", 1.00, 0.005, 1.005, true, -0.008, 10.005, 0.005},
    };
    for (const auto& c : cases) {
        // The previous frame was due at 10.0, so the due times wanted are 10.0 plus the corrected
        // delay.
        FrameTiming t{10.0, c.lastPts, c.lastDelay};
        EXPECT_NEAR(ScheduleFrame(t, c.pts, c.audio, c.diff), c.wantDue, 1e-9) << c.what;
        // The delay is stored without the correction: after a doubled 0.08 s it is still 0.04 s,
        // so one correction does not carry over into the next frame.
        EXPECT_NEAR(t.lastDelay, c.wantLastDelay, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(t.lastPts, c.pts) << c.what;
    }
}

// Late and dropped are separate answers. A lone picture 0.26 s late (1.3 against 1.04) is still
// shown so that the display moves on, while 0.56 s is past the limit. While a seek is pending even
// a picture ahead of its time counts as late.
TEST(FrameTiming, LatePicturesAreDropped) {
    struct Case {
        const char* what;
        DropInput in;
        bool late, drop;
    } cases[] = {
        {"on time", {1.0, 1.04, 1, true, false, false}, false, false},
        {"late with a successor queued", {1.05, 1.04, 2, true, false, false}, true, true},
        {"late, the only one: shown", {1.3, 1.04, 1, true, false, false}, true, false},
        {"over 0.5 s late, the only one: dropped", {1.6, 1.04, 1, true, false, false}, true, true},
        {"frame dropping off", {1.6, 1.04, 2, false, false, false}, false, false},
        {"capture device never late", {1.6, 1.04, 2, true, false, true}, false, false},
        {"waiting for a seek: everything goes", {0.5, 1.04, 1, true, true, false}, true, true},
    };
    for (const auto& c : cases) {
        const DropDecision d = DecideDrop(c.in);
        EXPECT_EQ(d.late, c.late) << c.what;
        EXPECT_EQ(d.drop, c.drop) << c.what;
    }
}

// A negative aspect fills the area, 0 keeps the picture's own shape and a positive one forces that
// ratio. Only the width is made even: 301 rows at 1.5 give 451.5, so 452 columns, centred at (1000
// - 452) / 2 = 274, and the odd height stays.
TEST(DisplayRect, AspectModes) {
    struct Case {
        const char* what;
        float aspect;
        int areaW, areaH, picW, picH;
        AVRational sar;
        DisplayRect want;
    } cases[] = {
        {"fill", -1, 640, 360, 320, 240, {1, 1}, {0, 0, 640, 360}},
        {"4:3 in 16:9 is pillar-boxed", 0, 640, 360, 320, 240, {1, 1}, {80, 0, 480, 360}},
        {"2.35 is letterboxed", 2.35f, 640, 480, 320, 240, {1, 1}, {0, 104, 640, 272}},
        {"sample aspect widens", 0, 800, 480, 360, 480, {2, 1}, {40, 0, 720, 480}},
        {"unknown sample aspect is square", 0, 640, 480, 320, 240, {0, 1}, {0, 0, 640, 480}},
        {"odd area: even width", -1, 641, 361, 320, 240, {1, 1}, {0, 0, 640, 361}},
        {"forced ratio with even rounding", 1.5f, 1000, 301, 320, 240, {1, 1}, {274, 0, 452, 301}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitPicture(c.aspect, c.areaW, c.areaH, c.picW, c.picH, c.sar), c.want) << c.what;
}

// The result holds alpha, Y, U and V from the top byte down, the layout that the blend test's
// palette uses. Colours without hue have both chroma bytes at 128 (0x80).
TEST(Subtitles, PaletteToLimitedRangeYuv) {
    EXPECT_EQ(RgbaToYuva(0xFFFFFFFF), 0xFFEB8080u); // white: Y 235
    EXPECT_EQ(RgbaToYuva(0x80000000), 0x80108080u); // black: Y 16, alpha kept
    const uint32_t red = RgbaToYuva(0xFFFF0000);
    EXPECT_EQ((red >> 16) & 0xFF, 81u);
    EXPECT_EQ(red & 0xFF, 240u); // V at its top
}

namespace {

struct Picture {
    int w, h;
    std::vector<uint8_t> y, u, v;
    // The plane sizes are computed from the members w and h, which must therefore stay declared
    // before the vectors. Halving rounds down, so the sizes are meant to be even.
    Picture(int w_, int h_, uint8_t fill)
        : w(w_), h(h_), y(w * h, fill), u((w / 2) * (h / 2), fill), v((w / 2) * (h / 2), fill) {}
    // The pointers lead into this object's vectors and hold only while it lives. Rows have no
    // padding, so each pitch is the plane's width.
    YuvPlanes planes() { return {{y.data(), u.data(), v.data()}, {w, w / 2, w / 2}, w, h}; }
};

} // namespace

TEST(Subtitles, BlendMatchesTheFormulaOnAlignedAndOddEdges) {
    // Two palette entries: opaque (Y 200, U 60, V 90) and half transparent (Y 100, U 160, V 30).
    const uint32_t palette[2] = {0xFFC83C5Au, 0x8064A01Eu};
    struct Case {
        const char* what;
        int x, y, w, h;
    } cases[] = {
        {"2x2 aligned", 2, 2, 4, 4},
        {"odd left and top edge", 1, 1, 4, 3},
        {"sticks out: moved inside", 6, 6, 4, 4},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> idx(c.w * c.h);
        // Every third pixel takes the half transparent entry. Three does not divide the width of
        // 4, so the pattern shifts from row to row and chroma blocks get to mix both entries.
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] = static_cast<uint8_t>(i % 3 == 0);
        Picture pic(8, 8, 50);
        BlendSubtitleRect(pic.planes(), {c.x, c.y, c.w, c.h, idx.data(), c.w, palette});
        // A rectangle that sticks out is moved, not cut: 6 + 4 passes the edge at 8, so it starts
        // at 4.
        const int x0 = std::min(c.x, 8 - c.w), y0 = std::min(c.y, 8 - c.h);
        auto e = [&](int px, int py) { return palette[idx[(py - y0) * c.w + (px - x0)]]; };
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px) {
                const bool in = px >= x0 && px < x0 + c.w && py >= y0 && py < y0 + c.h;
                const int a = in ? e(px, py) >> 24 : 0;
                // For the half transparent entry this is (50 * 127 + 100 * 128) / 255 = 75,
                // rounded down.
                const int want = in ? (50 * (255 - a) + ((e(px, py) >> 16) & 0xFF) * a) / 255 : 50;
                EXPECT_EQ(pic.y[py * 8 + px], want) << c.what << " luma " << px << "," << py;
            }
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx) {
                int n = 0, sa = 0, su = 0;
                for (int py = 2 * cy; py < 2 * cy + 2; ++py)
                    for (int px = 2 * cx; px < 2 * cx + 2; ++px)
                        if (px >= x0 && px < x0 + c.w && py >= y0 && py < y0 + c.h) {
                            ++n;
                            sa += e(px, py) >> 24;
                            su += (e(px, py) >> 8) & 0xFF;
                        }
                // A rectangle covers one or two columns and one or two rows of a block, so n is 1,
                // 2 or 4 and never 3. A shift therefore divides by it exactly.
                const int s = n == 4 ? 2 : n == 2 ? 1 : 0;
                const int a = sa >> s;
                // The alpha is averaged first and the U sum is weighted with that average. In the
                // aligned case's first block, one half transparent and three opaque pixels give a
                // = 893 >> 2 = 223 and su = 340, so (200 * 32 + 340 * 223) / 1020 = 80. Pixels
                // outside the rectangle do not count: a single covered corner sets the whole
                // sample.
                const int want = n ? ((50 << s) * (255 - a) + su * a) / (255 << s) : 50;
                EXPECT_EQ(pic.u[cy * 4 + cx], want) << c.what << " chroma " << cx << "," << cy;
            }
    }
}
