// Run control of a task that has nothing to convert: start checks, stopping a
// task that never ran, and the termination raised exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using ffe::TFFmpeg;

// Starts and stops a task that has no files configured and counts how often its terminate callback
// fires. SetUp loads the engine before the task is used and installs that callback, which also
// records its thread. A failed start and a stop before any start each use up the single
// termination, so later calls must leave the count at 1.
class RunControl : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        task.ResetState();
        task.SetTerminateProc([this](ffe::TCustomFFmpeg&) {
            ++terminations;
            terminatedOn = std::this_thread::get_id();
        });
    }
    TFFmpeg task;
    std::atomic<int> terminations{0};
    // Not atomic, unlike the counter: it is read only after Stop(true) has returned with the
    // termination counted.
    std::thread::id terminatedOn;
};

TEST_F(RunControl, StartWithoutFilesTerminatesAtOnceWithTheReason) {
    EXPECT_FALSE(task.Start(true));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(task.Finished());
    EXPECT_FALSE(task.Running());
    EXPECT_FALSE(task.Completed());
    EXPECT_TRUE(task.ErrorOccurred());
    EXPECT_EQ(task.ErrorMessage(), "At least one output file must be specified");
}

TEST_F(RunControl, AFinishedTaskNeverStartsOrTerminatesAgain) {
    task.Start(false);
    ASSERT_EQ(terminations, 1);
    EXPECT_FALSE(task.Start(true));
    task.Stop(true);
    EXPECT_EQ(terminations, 1);
}

TEST_F(RunControl, StopOnATaskThatNeverRanTerminatesItFromAnotherThread) {
    task.Stop(true);
    EXPECT_EQ(terminations, 1);
    EXPECT_NE(terminatedOn, std::this_thread::get_id());
    EXPECT_TRUE(task.Finished());
    EXPECT_FALSE(task.Completed());
    EXPECT_FALSE(task.ErrorOccurred());
    task.Stop(true);
    // Both argument values are tried, since neither may raise a second termination.
    task.Stop(false);
    EXPECT_EQ(terminations, 1);
}

TEST_F(RunControl, PauseWithoutAWorkerIsIgnored) {
    task.Pause();
    EXPECT_FALSE(task.Paused());
}

} // namespace
