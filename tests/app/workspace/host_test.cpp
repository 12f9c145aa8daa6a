// The engine's main-thread queue inside Qt's event loop.
#include <atomic>
#include <thread>

#include <QTest>
#include <QTimer>

#include "ListFixture.h"
#include "UnitMainThreadHost.h"

namespace {

// Puts the real main-thread host under the scripted encoder of ListFixture, so that calls posted
// by worker threads have to come through Qt's event loop to reach the list.
class HostTest : public ListFixture {
protected:
    void SetUp() override {
        ListFixture::SetUp();
        host = std::make_unique<TQtMainThreadHost>();
    }
    void TearDown() override {
        host.reset();
        ListFixture::TearDown();
    }
    std::unique_ptr<TQtMainThreadHost> host;
};

TEST_F(HostTest, TerminationsFromAWorkerReachTheListInQtsLoop) {
    AddRows(2);
    StartRows({0, 1});
    // The thread is joined before the checks, so everything has been posted by then and only the
    // event loop is still to run.
    std::thread([&] {
        encoder->Terminate(0, true);
        encoder->Terminate(1, false);
        encoder->Final();
    }).join();
    EXPECT_TRUE(list->Converting()) << "nothing runs outside the loop";
    // Without any timer the delivery must come from a wake-up event and not from polling.
    EXPECT_TRUE(host->findChildren<QTimer*>().isEmpty() && list->findChildren<QTimer*>().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 30000));
    EXPECT_EQ(Text(Row(0), "lblStatu"), "转换完成");
    EXPECT_EQ(Text(Row(1), "lblStatu"), "已终止");
    EXPECT_EQ(encoder->CallCount("ClearTasks"), 1);
}

TEST_F(HostTest, WakesBeforeTheLoopRunsAreFoldedIntoOneDrain) {
    std::atomic<int> ran{0};
    // Drains may have happened before the test, so only the difference counts.
    const int drains = host->DrainCount();
    std::thread([&] {
        for (int i = 0; i < 50; ++i) {
            ffe::MainThread::post([&] { ++ran; });
            std::this_thread::yield();
        }
    }).join();
    // One pass must run all 50 calls in a single drain.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_EQ(host->DrainCount() - drains, 1);
}

TEST_F(HostTest, APumpingWaitLetsQtProcessItsEvents) {
    bool delivered = false;
    // Queued, so the flag can only be set if the wait itself processes Qt's events.
    QMetaObject::invokeMethod(host.get(), [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(ffe::MainThread::waitPumping([&] { return delivered; }, std::chrono::milliseconds(10),
                                             ffe::MainThread::Clock::now() + std::chrono::seconds(30)));
}

} // namespace
