// A task on its worker: stop, pause and resume from the main thread, and a
// task destroyed while it runs. The input is read at its own pace ("re"), so
// the main thread acts while the run is surely in the middle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "RunTestSupport.h"
#include "TestSupport.h"
#include "support/MainThread.h"
#include "transcode/FFmpeg.h"

namespace {

using namespace std::chrono_literals;
using runtest::Probe;

class ThreadedRun : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        task = std::make_unique<ffe::TFFmpeg>();
        runtest::Configure(*task, {{"re", ""}, {"i", testsupport::Fixture("rv20_long.rm")},
                                   {"vcodec", "copy"}, {"acodec", "copy"}, {"o", out}});
        task->ProgressIntervalUs = 0; // a report after every packet
        task->SetProgressProc([this](ffe::TCustomFFmpeg&, const ffe::TRunProgress&) { ++reports; });
        task->SetTerminateProc([this](ffe::TCustomFFmpeg&) { ++terminations; });
        ASSERT_TRUE(task->Start(true));
        task->ReleaseWorker();
        WaitForReports(5);
    }

    void WaitForReports(int count) {
        const int target = reports + count;
        ASSERT_TRUE(ffe::MainThread::waitPumping([&] { return reports >= target; }, 10ms,
                                                 ffe::MainThread::Clock::now() + 5s));
    }

    // The run stopped early, cleanly, with a readable output.
    void ExpectStoppedWithPlayableOutput() {
        EXPECT_TRUE(task->Finished());
        EXPECT_FALSE(task->Completed());
        EXPECT_FALSE(task->ErrorOccurred()) << task->ErrorMessage();
        EXPECT_EQ(terminations, 1);
        const auto probe = Probe(out);
        EXPECT_TRUE(probe.opened);
        EXPECT_FALSE(probe.readError);
        EXPECT_GT(probe.packets.count(AVMEDIA_TYPE_VIDEO), 0u);
    }

    runtest::ScratchDir dir;
    const std::string out = dir.File("out.rm");
    std::unique_ptr<ffe::TFFmpeg> task;
    std::atomic<int> reports{0}, terminations{0};
};

TEST_F(ThreadedRun, StopMidFileEndsWithAPlayableOutput) {
    task->Stop(true);
    ExpectStoppedWithPlayableOutput();
}

TEST_F(ThreadedRun, PauseHoldsTheWorkerUntilResume) {
    task->Pause();
    EXPECT_TRUE(task->Paused());
    std::this_thread::sleep_for(100ms); // the packet in hand is finished first
    const int held = reports;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reports, held);
    task->Resume();
    EXPECT_FALSE(task->Paused());
    WaitForReports(3);
    task->Stop(true);
    ExpectStoppedWithPlayableOutput();
}

TEST_F(ThreadedRun, StopWhilePausedReleasesTheWorkerAndWritesTheTrailer) {
    task->Pause();
    task->Stop(true);
    EXPECT_FALSE(task->Paused());
    ExpectStoppedWithPlayableOutput();
}

TEST_F(ThreadedRun, StopWaitsWithoutBlockingAWorkerThatCallsTheMainThread) {
    std::atomic<int> delivered{0};
    task->SetProgressProc([&](ffe::TCustomFFmpeg&, const ffe::TRunProgress&) {
        ffe::MainThread::invoke([&] { ++delivered; });
    });
    ASSERT_TRUE(ffe::MainThread::waitPumping([&] { return delivered > 0; }, 10ms,
                                             ffe::MainThread::Clock::now() + 5s));
    task->Stop(true);
    ExpectStoppedWithPlayableOutput();
}

TEST_F(ThreadedRun, DestroyingARunningTaskStopsAndJoinsItsWorker) {
    task.reset();
    EXPECT_EQ(terminations, 0); // the callbacks went first
    const auto probe = Probe(out);
    EXPECT_TRUE(probe.opened);
    EXPECT_FALSE(probe.readError);
}

} // namespace
