/*
 * Checks how calls from other threads reach the main thread, a part played here by the thread that
 * runs the tests. A worker's invoke waits until that thread pumps, be it in waitPumping, an engine
 * thread's join, a contended codec lock or drain, and the call's exception or a shutdown comes
 * back to the worker. The queue and the log handler outlast a test, so a test that changes them
 * puts them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MainThread.h"

using namespace ffe;
using namespace std::chrono_literals;

namespace {

class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }
};

TEST_F(MainThreadTest, InvokeFromWorkerRunsOnTheMainThreadWhileItWaits) {
    std::thread::id ranOn;
    ManualResetEvent done;
    std::thread worker([&] {
        MainThread::invoke([&] { ranOn = std::this_thread::get_id(); });
        // Reached only once invoke has returned, so the wait below succeeds only if its pumping
        // ran the call.
        done.set();
    });
    EXPECT_TRUE(done.waitPumping(20ms, MainThread::Clock::now() + 5s));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MainThreadTest, InvokeOnTheMainThreadIsDirectAndRethrows) {
    bool ran = false;
    MainThread::invoke([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(MainThread::invoke([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST_F(MainThreadTest, HandlerExceptionReachesTheWorker) {
    std::string caught;
    EngineThread worker([&] {
        try {
            MainThread::invoke([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    worker.join(); // pumps, so the invoke can run
    EXPECT_EQ(caught, "handler failed");
}

TEST_F(MainThreadTest, PostedCallsRunInOrderAndReentrantDrainKeepsIt) {
    std::vector<int> order;
    // The 1 is recorded before the nested drain: whether that drain runs 2 and 3 or leaves them to
    // the outer one, the order holds.
    MainThread::post([&] {
        order.push_back(1);
        MainThread::drain(); // a handler that pumps
    });
    MainThread::post([&] { order.push_back(2); });
    MainThread::post([&] { order.push_back(3); });
    MainThread::drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThreadTest, WorkerHoldingCodecLockThatLogsNeverBlocksTheMainThread) {
    GetLogger().SetOnLog([](const void*, unsigned, TLogLevel, const std::string&) {});
    ManualResetEvent holding;
    std::atomic<bool> release{false};
    std::thread worker([&] {
        CodecLocker lock;
        holding.set();
        lavu.av_log(nullptr, AV_LOG_ERROR, "inside a library call\n");
        GetLogger().Log(nullptr, llInfo, "engine line under the lock");
        MainThread::invoke([] {}); // served by the main thread's pumping lock
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(holding.wait(2s));
    const auto start = std::chrono::steady_clock::now();
    // The main thread is about to block on the lock, so a third thread has to let the worker go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        release = true;
    });
    { CodecLocker mine; }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    worker.join();
    releaser.join();
    MainThread::drain();
    GetLogger().SetOnLog(nullptr);
}

TEST_F(MainThreadTest, WaitsTimeOutAndShutdownFailsPendingCalls) {
    EXPECT_FALSE(MainThread::waitPumping([] { return false; }, 5ms,
                                         MainThread::Clock::now() + 30ms));
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            MainThread::invoke([] {});
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Nothing pumps during this sleep, so the call stays pending until the shutdown.
    std::this_thread::sleep_for(50ms); // let it queue
    MainThread::shutdown();
    worker.join();
    // Comes before the assertions: a failed ASSERT_TRUE leaves the test at once, and later tests
    // would find the queue shut down.
    MainThread::restart();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), MainThreadGone);
}

} // namespace
