// The encoder's task list, start-up order, termination accounting and event
// delivery, driven with scripted tasks.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeTask.h"
#include "encoder/FFEncode.h"
#include "support/MainThread.h"

namespace {

using namespace std::chrono_literals;
using TFFEncoder = ffe::TCustomEncoder;
using ffe::TTerminateInfo;

// Builds tasks from a queue of scripts and records every termination.
struct Bench {
    fake::Tracker tracker;
    std::vector<fake::Script> scripts;
    // The pointers do not own the tasks: the encoder does, so an entry may be used only while its
    // task is still in the list. A task that AddTask refuses keeps its entry as well, so positions
    // here count factory calls and can differ from task indexes.
    std::vector<fake::FakeTask*> made;
    // Guards terminations, terminateThreads and finalSeen, which the termination handler writes on
    // another thread while the test thread polls for the end.
    std::mutex m;
    std::vector<TTerminateInfo> terminations;
    std::vector<unsigned> terminateThreads;
    bool finalSeen = false;
    // Last: destroyed first, while everything its handlers touch still exists.
    std::unique_ptr<TFFEncoder> encoder = std::make_unique<TFFEncoder>();

    Bench() {
        ffe::MainThread::ensureInstalled();
        // The number of tasks made so far gives the name and picks the script, so a script must be
        // in the queue before AddTask is called. With none left, at() throws instead of running an
        // undefined script.
        encoder->SetTaskFactory([this] {
            auto t = std::make_unique<fake::FakeTask>("t" + std::to_string(made.size()),
                                                      scripts.at(made.size()), tracker);
            made.push_back(t.get());
            return t;
        });
        // The info is copied under the lock for checking after the run. A TaskIndex of -1 marks
        // the final event, which belongs to no task and is what waitFinal looks for.
        encoder->OnTerminate.Set([this](ffe::TCustomEncoder&, const TTerminateInfo& info) {
            std::lock_guard l(m);
            terminations.push_back(info);
            terminateThreads.push_back(ffe::currentThreadId());
            if (info.TaskIndex == -1)
                finalSeen = true;
        });
    }

    // The script goes in before AddTask because the factory reads it during that call. File
    // numbers start at 1 and task names at 0, so the first task is t0 with in1 and out1. A failed
    // ASSERT here leaves this helper, not the test that called it.
    void add(int n, fake::Script s = {}) {
        for (int i = 0; i < n; ++i) {
            scripts.push_back(s);
            // One batch never names one output twice.
            const std::string number = std::to_string(scripts.size());
            const int index = encoder->AddTask("in" + number);
            ASSERT_GE(index, 0) << encoder->LastError();
            if (s.hasOutput) {
                ASSERT_TRUE(encoder->SetOutputFile(index, "out" + number)) << encoder->LastError();
            }
        }
    }

    // Pumps the main-thread queue while it waits, so workers that hand events to this thread can
    // go on. Returns false if the final event has not come within 20 seconds.
    bool waitFinal() {
        return ffe::MainThread::waitPumping(
            [&] {
                std::lock_guard l(m);
                return finalSeen;
            },
            5ms, ffe::MainThread::Clock::now() + 20s);
    }

    // Every task once, then the final event last.
    void expectEachOnceThenFinal(int count) {
        // Takes the lock itself, so the caller must not hold it. With count 3 it wants four
        // entries: indexes 0, 1 and 2 in whatever order they ended, then -1.
        std::lock_guard l(m);
        ASSERT_EQ(terminations.size(), static_cast<std::size_t>(count + 1));
        std::map<int, int> seen;
        for (int i = 0; i < count; ++i)
            ++seen[terminations[i].TaskIndex];
        // A task that never terminated has no entry in the map and reads as 0, so a missing event
        // and a doubled one both fail here.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(seen[i], 1) << "task " << i;
        const auto& last = terminations.back();
        EXPECT_EQ(last.TaskIndex, -1);
        EXPECT_TRUE(last.Finished);
        EXPECT_FALSE(last.Exception);
        EXPECT_EQ(last.ExceptionMsg, "");
    }
};

TEST(Encoder, StartTwoOfFiveRunsAtMostTwoAndEndsWithTheFinalEvent) {
    Bench b;
    b.add(2, {4, 10ms, "", true});
    b.add(1, {4, 10ms, "", false}); // fails at once when its turn comes
    b.add(2, {4, 10ms, "", true});
    b.encoder->StartTask(2);
    // Read before anything is pumped or waited for, so StartTask itself must bring both tasks to
    // their start before it returns.
    EXPECT_GE(b.tracker.starts, 2); // both started at once
    ASSERT_TRUE(b.waitFinal());
    b.expectEachOnceThenFinal(5);
    EXPECT_LE(b.tracker.maxRunning, 2);
    // Five tasks end but four run: index 2 has no output file and is terminated with an exception
    // without taking part in the run.
    EXPECT_EQ(b.tracker.runs, 4);
    for (const auto& name : {"t0", "t1", "t3", "t4"})
        EXPECT_EQ(b.tracker.startCounts.count(name), 1u) << name;
    EXPECT_EQ(b.encoder->FinishedCount(), 5);
    EXPECT_TRUE(b.encoder->AllTerminated());
    // Termination events, the final one included, must come from a thread that is neither this one
    // nor one of the workers. The vectors are read without the lock because the final event has
    // been seen and nothing is recorded after it.
    const auto main = ffe::currentThreadId();
    for (auto id : b.terminateThreads) {
        EXPECT_NE(id, main);
        EXPECT_EQ(b.tracker.workerThreads.count(id), 0u);
    }
    for (const auto& t : b.terminations)
        if (t.TaskIndex == 2) {
            EXPECT_TRUE(t.Exception);
            EXPECT_EQ(t.ExceptionMsg, "At least one output file must be specified");
        } else if (t.TaskIndex >= 0) {
            EXPECT_TRUE(t.Finished);
            EXPECT_FALSE(t.Exception);
        }
}

// With 0 the tasks run one after another on the calling thread. There is no waitFinal: the final
// event must already be recorded when StartTask returns, and the order of terminations is fixed as
// 0, 1, 2.
TEST(Encoder, StartZeroRunsEveryTaskOnTheCallerBeforeReturning) {
    Bench b;
    b.add(3, {2, 1ms, "", true});
    b.encoder->StartTask(0);
    b.expectEachOnceThenFinal(3);
    EXPECT_EQ(b.tracker.maxRunning, 1);
    EXPECT_EQ(b.tracker.workerThreads, std::set<unsigned>{ffe::currentThreadId()});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b.terminations[i].TaskIndex, i);
}

TEST(Encoder, StartWithNoTasksRaisesTheFinalEvent) {
    Bench b;
    // Asking for four tasks with an empty list is no error. The single event is the final one, and
    // the run then counts as ended, so ClearTasks does not throw.
    b.encoder->StartTask(4);
    ASSERT_TRUE(b.waitFinal());
    b.expectEachOnceThenFinal(0);
    EXPECT_NO_THROW(b.encoder->ClearTasks());
}

TEST(Encoder, StopTerminatesNeverStartedTasksOnceEach) {
    for (bool twiceWithoutWait : {false, true}) {
        Bench b;
        b.add(4, {1000, 2ms, "", true});
        b.encoder->StartTask(1);
        // The second call arrives while the first stop may still be under way. It must not
        // terminate a task again, which would make more than the five expected entries.
        if (twiceWithoutWait) {
            b.encoder->StopTask(false);
            b.encoder->StopTask(false);
        } else {
            b.encoder->StopTask(true);
        }
        ASSERT_TRUE(b.waitFinal());
        b.expectEachOnceThenFinal(4);
        for (int i = 0; i < 4; ++i) {
            // A stopped task is neither finished nor failed, so both flags stay false, whether it
            // was running or had never started.
            EXPECT_FALSE(b.terminations[i].Finished);
            EXPECT_FALSE(b.terminations[i].Exception);
        }
        // One slot was asked for, so at most one task can have run. Zero is allowed too, as the
        // stop may come before the first task gets going.
        EXPECT_LE(b.tracker.runs, 1);
    }
}

TEST(Encoder, StopWhileTheWorkerWaitsInASynchronousProgressEvent) {
    Bench b;
    b.add(1, {1000, 1ms, "", true});
    int progressCalls = 0;
    // The handler runs on the main thread, the one that also reads the counter, so a plain int is
    // enough.
    b.encoder->OnProgress.Set([&](ffe::TCustomEncoder&, ffe::PProgressInfo info) {
        EXPECT_TRUE(ffe::MainThread::isMainThread());
        EXPECT_EQ(info->TaskIndex, 0);
        ++progressCalls;
    });
    b.encoder->StartTask(1);
    // The worker blocks in its hand-over to this thread, which does not pump here.
    while (b.tracker.reports == 0)
        std::this_thread::sleep_for(1ms);
    // StopTask must pump the main-thread queue while it waits. Without that the worker would wait
    // for this thread and this thread for the worker, for good.
    b.encoder->StopTask(true);
    // Nothing has pumped before StopTask, so the call counted here was delivered during that wait.
    EXPECT_GE(progressCalls, 1);
    ASSERT_TRUE(b.waitFinal());
    b.expectEachOnceThenFinal(1);
    EXPECT_FALSE(b.terminations[0].Finished);
}

TEST(Encoder, ExceptionInProgressHandlerEndsTheTaskWithItsMessage) {
    // Covers both deliveries. On the main thread the exception is thrown outside the worker and
    // has to be carried back to it before it can end the task.
    for (bool inMainThread : {true, false}) {
        Bench b;
        b.encoder->TriggerEventInMainThread = inMainThread;
        b.add(2, {5, 1ms, "", true});
        b.encoder->OnProgress.Set([](ffe::TCustomEncoder&, ffe::PProgressInfo info) {
            if (info->TaskIndex == 1)
                throw std::runtime_error("disk full");
        });
        b.encoder->StartTask(2);
        ASSERT_TRUE(b.waitFinal());
        b.expectEachOnceThenFinal(2);
        for (int i = 0; i < 2; ++i) {
            // Two tasks run side by side and may end in either order, so the expectations follow
            // TaskIndex and not the position. Task 0 must finish normally although its neighbour
            // failed.
            const auto& t = b.terminations[i];
            EXPECT_EQ(t.Exception, t.TaskIndex == 1);
            EXPECT_EQ(t.ExceptionMsg, t.TaskIndex == 1 ? "disk full" : "");
            EXPECT_EQ(t.Finished, t.TaskIndex == 0);
        }
    }
}

TEST(Encoder, ClearTasksFromTheFinalEventIsSafe) {
    // The host's pattern: the final event posts ClearTasks to the main thread.
    for (bool stopFirst : {false, true}) {
        Bench b;
        // The long script makes sure StopTask meets running tasks; the short one lets them reach
        // their own end.
        b.add(3, {stopFirst ? 1000 : 3, 2ms, "", true});
        b.encoder->OnTerminate.Set([&](ffe::TCustomEncoder& e, const TTerminateInfo& info) {
            if (info.TaskIndex != -1)
                return;
            // The flag is set after ClearTasks has returned, so waitFinal here waits for the
            // emptied list and not just for the event. The captured references stay valid because
            // the test pumps until then, before the bench goes out of scope.
            ffe::MainThread::post([&e, &b] {
                e.ClearTasks();
                std::lock_guard l(b.m);
                b.finalSeen = true;
            });
        });
        b.encoder->StartTask(3);
        if (stopFirst) {
            // The posted ClearTasks runs inside this pumping wait and must
            // not free the tasks being stopped.
            b.encoder->StopTask(true);
            // The posted ClearTasks may have run inside StopTask or may still be queued, so
            // pumping goes on until the encoder no longer reports itself as working.
            ffe::MainThread::waitPumping([&] { return !b.encoder->Working(); }, 5ms,
                                         ffe::MainThread::Clock::now() + 20s);
        } else {
            ASSERT_TRUE(b.waitFinal());
        }
        EXPECT_FALSE(b.encoder->Working());
        EXPECT_EQ(b.encoder->TaskCount(), 0);
    }
}

TEST(Encoder, GuardsHoldUntilClearTasks) {
    Bench b;
    b.add(1, {200, 2ms, "", true});
    b.encoder->StartTask(1);
    // ADD_FAILURE records the failure without throwing, so the catch below sees just what the call
    // threw. The comparison is by content, since one side is a std::string.
    auto expectMessage = [](auto&& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no exception: " << message;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    expectMessage([&] { b.encoder->ClearTasks(); }, "Cannot ClearTasks while working.");
    b.encoder->StopTask(true);
    ASSERT_TRUE(b.waitFinal());
    for (int pass = 0; pass < 2; ++pass) { // while running, and after the final event
        expectMessage([&] { b.encoder->AddTask("x"); }, "Cannot AddTask while working.");
        expectMessage([&] { b.encoder->SetOutputFile(0, "x"); }, "Cannot SetOutputFile while working.");
        expectMessage([&] { b.encoder->RemoveTask(0); }, "Cannot RemoveTask while working.");
        expectMessage([&] { b.encoder->StartTask(1); }, "Cannot StartTask while working.");
    }
    // The final event alone does not lift the guards. This call does: it was refused while the
    // task ran, is accepted now, and leaves the encoder empty and ready for new tasks.
    b.encoder->ClearTasks();
    EXPECT_EQ(b.encoder->TaskCount(), 0);
    EXPECT_FALSE(b.encoder->Working());
    EXPECT_EQ(b.encoder->NextTaskIndex(), -1);
}

TEST(Encoder, AddTaskAndSetOutputFileFailures) {
    Bench b;
    // AddTask is called directly here, without Bench::add, so the scripts have to be supplied
    // first. Each attempt uses one, including those refused.
    b.scripts.assign(4, fake::Script{});
    // What the texts say is the real tasks' business (encoder_media_test):
    // here, that a refused task is not kept and the text reaches LastError.
    EXPECT_EQ(b.encoder->AddTask("missing"), -1);
    EXPECT_FALSE(b.encoder->LastError().empty());
    ffe::TInputOptions bad;
    bad.ExtOptions = "threads=2";
    EXPECT_EQ(b.encoder->AddTask("in", &bad), -1);
    EXPECT_EQ(b.encoder->TaskCount(), 0);

    ffe::TInputOptions in;
    // This is the third factory call, after two refused ones, so the task has index 0 in the
    // encoder but sits at made[2].
    ASSERT_EQ(b.encoder->AddTask("in.rm", &in), 0);
    EXPECT_EQ(in.FileName, "in.rm");
    EXPECT_FALSE(b.encoder->SetOutputFile(0, "bad"));
    EXPECT_TRUE(b.made[2]->OutputOptionCopies.empty()); // the failed output keeps no record
    ffe::TOutputOptions out;
    out.Duration = 60000000;
    // All twenty succeed although "bad" was refused before them, so a failed output does not count
    // towards the limit.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(b.encoder->SetOutputFile(0, "o" + std::to_string(i), &out));
    // The name is written back to the caller's record by the first call, when it is still empty.
    // The nineteen later calls leave it as it is.
    EXPECT_EQ(out.FileName, "o0");
    EXPECT_EQ(b.made[2]->sink_.duration, 60000000);
    EXPECT_FALSE(b.encoder->SetOutputFile(0, "o20"));
    EXPECT_EQ(b.encoder->LastError(), "max output files 20 reached");
    // An index with no task is a caller's error and throws, while an output that is refused
    // returns false and sets LastError.
    EXPECT_THROW(b.encoder->SetOutputFile(5, "x"), std::out_of_range);
}

TEST(Encoder, SettingsReachTheTasks) {
    Bench b;
    b.encoder->SetProgressInterval(50);
    // An interval below 100 is raised to 100.
    EXPECT_EQ(b.encoder->ProgressInterval(), 100);
    b.encoder->SetProgressInterval(250);
    EXPECT_EQ(b.encoder->ProgressInterval(), 250);
    b.encoder->SetPreviewBitmap(true);
    b.add(3, {1, 1ms, "", true});
    // The bitmap flag, 2, was set before the tasks were added and is passed on as they are made.
    // SetPreview then has to reach tasks already in the list: 2 and 1 together give 3.
    EXPECT_EQ(b.made[0]->previewFlags, 2);
    b.encoder->SetPreview(true);
    EXPECT_EQ(b.made[2]->previewFlags, 3);

    // Later tasks move down one index, while the positions in made stay. From here made[0] must
    // not be touched.
    b.encoder->RemoveTask(0);
    EXPECT_EQ(b.encoder->TaskCount(), 2);
    b.encoder->StartTask(0);
    // The interval is set in milliseconds and reaches the task in microseconds: 250 becomes
    // 250000.
    EXPECT_EQ(b.made[1]->intervalUs, 250000);
    b.expectEachOnceThenFinal(2);
    EXPECT_EQ(b.terminations[0].TaskIndex, 0); // the former task 1
    EXPECT_EQ(b.terminations[1].TaskIndex, 1);
}

TEST(Encoder, PauseHoldsTheWorkersAndResumeReleasesThem) {
    Bench b;
    b.add(2, {100000, 1ms, "", true});
    std::atomic<int> reports{0};
    // Progress is delivered off the main thread, so the workers report without being pumped and
    // the counter has to be atomic.
    b.encoder->TriggerEventInMainThread = false;
    b.encoder->OnProgress.Set([&](ffe::TCustomEncoder&, ffe::PProgressInfo) { ++reports; });
    b.encoder->StartTask(2);
    b.encoder->PauseTask();
    // PauseTask returns before the workers have come to rest. Taking the count earlier could miss
    // a report still on its way.
    ASSERT_TRUE(ffe::MainThread::waitPumping([&] { return b.tracker.heldCount() == 2; }, 1ms,
                                             ffe::MainThread::Clock::now() + 20s));
    const int held = reports;
    // At one step a millisecond, 30 ms would show plenty of new reports if a worker were still
    // running.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(reports, held);
    b.encoder->ResumeTask();
    EXPECT_TRUE(ffe::MainThread::waitPumping([&] { return reports > held + 2; }, 1ms,
                                             ffe::MainThread::Clock::now() + 20s));
    b.encoder->StopTask(true);
    ASSERT_TRUE(b.waitFinal());
    b.expectEachOnceThenFinal(2);
}

TEST(Encoder, DestroyedAtAnyTimeWithoutAHang) {
    for (int when = 0; when < 3; ++when) {
        Bench b;
        b.add(3, {1000, 2ms, "", true});
        // With the default delivery a worker may be blocked handing progress to this thread, which
        // is about to destroy the encoder. The destructor has to release it.
        b.encoder->OnProgress.Set([](ffe::TCustomEncoder&, ffe::PProgressInfo) {});
        b.encoder->StartTask(2);
        if (when == 1)
            b.encoder->PauseTask();
        if (when == 2)
            b.encoder->StopTask(false); // terminations under way
        // The tracker is read right after this, so the destructor must not return while a worker
        // is still running, whether the tasks run, are paused or are being stopped.
        b.encoder.reset();
        // Every worker has ended with its task, stopped well before its end.
        EXPECT_EQ(b.tracker.running, 0) << when;
        EXPECT_LT(b.tracker.reports, 3 * 1000) << when;
    }
}

} // namespace
