// The preview window's contract: frames from a worker are painted on the main
// thread, closing ends that window's previews only, and the window is freed
// on the main thread whichever thread lets go of it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestSupport.h"
#include "support/MainThread.h"
#include "transcode/Previewer.h"

namespace {

using ffe::THeadlessPreviewer;

// Drives the preview window from a worker and from the main thread, and checks where and when it
// paints. ShowFrame on a worker leaves a paint waiting until MainThread::drain runs it, while on
// the main thread it paints at once. The test thread acts as the main thread, so the tests decide
// when waiting work runs and can look at the state before and after. What was painted is read from
// the headless window's TShown record.
ffe::Bitmap Solid(int width, int height, uint32_t argb) {
    ffe::Bitmap b;
    EXPECT_TRUE(b.resize(width, height, ffe::BitmapFormat::Bgr24));
    b.fill(argb);
    return b;
}

// Records the thread that paints and the one that frees it.
class Probe : public THeadlessPreviewer {
public:
    Probe(std::thread::id* paintedOn, std::thread::id* freedOn)
        : paintedOn_(paintedOn), freedOn_(freedOn) {}
    // The ids are written through pointers to the test's own variables, because the Probe no
    // longer exists when the test reads them.
    ~Probe() override { *freedOn_ = std::this_thread::get_id(); }

protected:
    void Paint(const ffe::Bitmap& bitmap, int frameNumber, int64_t pts) override {
        *paintedOn_ = std::this_thread::get_id();
        THeadlessPreviewer::Paint(bitmap, frameNumber, pts);
    }

private:
    std::thread::id* paintedOn_;
    std::thread::id* freedOn_;
};

class Previewer : public ::testing::Test {
protected:
    void SetUp() override {
        ffe::MainThread::ensureInstalled();
        // Work left over from an earlier test would otherwise be counted in this one's drain and
        // paint totals.
        ffe::MainThread::drain();
    }
    void TearDown() override {
        // The factory may hold references to a test's local variables, so it must not outlast the
        // test.
        ffe::SetPreviewerFactory(nullptr);
        ffe::MainThread::drain();
    }
    static const THeadlessPreviewer::TShown& Shown(const ffe::PreviewerPtr& p) {
        // The cast holds for windows that derive from THeadlessPreviewer, as those of the default
        // factory and Probe do.
        return *static_cast<THeadlessPreviewer&>(*p).Shown();
    }
    // Runs fn on a worker and waits for it without draining.
    static void OnWorker(const std::function<void()>& fn) { std::thread(fn).join(); }
};

TEST_F(Previewer, AWorkersFrameIsPaintedOnTheMainThreadWithItsTimeAsCaption) {
    auto previewer = ffe::CreatePreviewer();
    const auto frame = Solid(32, 24, 0xFF102030);
    bool shown = false;
    OnWorker([&] { shown = previewer->ShowFrame(frame, 7, 1500000); });
    EXPECT_TRUE(shown);
    // The worker has been joined and its ShowFrame returned true, yet nothing is painted: the
    // result means accepted, not shown.
    EXPECT_EQ(Shown(previewer).Paints, 0);

    ffe::MainThread::drain();
    const auto& s = Shown(previewer);
    EXPECT_EQ(s.Paints, 1);
    EXPECT_EQ(s.Width, 32);
    EXPECT_EQ(s.Height, 24);
    EXPECT_EQ(s.FrameNumber, 7);
    // The caption comes from the time of 1500000 microseconds, not from the frame number.
    EXPECT_EQ(s.Caption, "00:00:01.500");
    EXPECT_EQ(s.Frame.pixel(31, 23), 0xFF102030u);
}

TEST_F(Previewer, FramesWaitingForThePaintGiveWayToTheLatestAndTheCopyIsKept) {
    auto previewer = ffe::CreatePreviewer();
    auto frame = Solid(16, 16, 0xFF000000);
    OnWorker([&] {
        for (int n = 1; n <= 50; ++n) {
            frame.fill(0xFF000000 | static_cast<uint32_t>(n));
            previewer->ShowFrame(frame, n, n * 40000);
        }
        // The worker reuses its bitmap before the main thread paints.
        frame.fill(0xFFFFFFFF);
    });
    // Fifty frames leave one queued paint. It shows number 50, whose blue byte is 0x32, and not
    // the white that the worker filled in afterwards.
    EXPECT_EQ(ffe::MainThread::drain(), 1u);
    const auto& s = Shown(previewer);
    EXPECT_EQ(s.Paints, 1);
    EXPECT_EQ(s.FrameNumber, 50);
    EXPECT_EQ(s.Frame.pixel(0, 0), 0xFF000032u);
}

TEST_F(Previewer, ClosingStopsThatWindowsPreviewsOnly) {
    auto closed = ffe::CreatePreviewer();
    auto other = ffe::CreatePreviewer();
    const auto frame = Solid(8, 8, 0xFF00FF00);
    OnWorker([&] { closed->ShowFrame(frame, 1, 0); });
    closed->Close(); // before the queued paint ran
    // Both flags start at the opposite of what is expected, so a call that never ran can't pass
    // for a right answer.
    bool closedShows = true, otherShows = false;
    OnWorker([&] {
        closedShows = closed->ShowFrame(frame, 2, 0);
        otherShows = other->ShowFrame(frame, 2, 0);
    });
    ffe::MainThread::drain();
    EXPECT_FALSE(closedShows);
    EXPECT_TRUE(closed->Closed());
    EXPECT_EQ(Shown(closed).Paints, 0);
    EXPECT_TRUE(otherShows);
    EXPECT_EQ(Shown(other).Paints, 1);
}

TEST_F(Previewer, TheHostsWindowIsFreedOnTheMainThreadAndNotPaintedOnceLetGo) {
    std::thread::id paintedOn, freedOn;
    ffe::SetPreviewerFactory([&] { return std::make_unique<Probe>(&paintedOn, &freedOn); });
    auto previewer = ffe::CreatePreviewer();
    ASSERT_NE(dynamic_cast<Probe*>(previewer.get()), nullptr);
    const auto frame = Solid(4, 4, 0xFF000000);
    OnWorker([&] {
        previewer->ShowFrame(frame, 1, 0);
        previewer.reset(); // the task let go of it on its worker
    });
    // A default id stands for no thread: letting go on the worker has not destroyed the window
    // yet. The drain then frees it here and drops the frame that was still waiting, so paintedOn
    // stays default.
    EXPECT_EQ(freedOn, std::thread::id());
    ffe::MainThread::drain();
    EXPECT_EQ(paintedOn, std::thread::id());
    EXPECT_EQ(freedOn, std::this_thread::get_id());
}

TEST_F(Previewer, OnTheMainThreadAFrameIsPaintedAtOnce) {
    auto previewer = ffe::CreatePreviewer();
    EXPECT_TRUE(previewer->ShowFrame(Solid(2, 2, 0xFFFFFFFF), 3, 40000));
    EXPECT_EQ(Shown(previewer).Paints, 1);
    // Zero shows that the direct paint left no second one in the queue.
    EXPECT_EQ(ffe::MainThread::drain(), 0u);
}

} // namespace
