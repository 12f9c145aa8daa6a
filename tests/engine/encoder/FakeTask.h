// A scripted task for the encoder's tests: a number of progress reports with
// a pause between them, an optional failure, and the run control a real task
// has (start once, stop, pause, a thread of its own for a task that never ran).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "encoder/FFEncodeTask.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"

namespace fake {

// Shared by every task of one test.
struct Tracker {
    // Guards the plain counters and the two sets. The atomics below can be read without it.
    std::mutex m;
    // running counts the tasks between enter and leave, and maxRunning is its peak. If two enter,
    // one leaves and another enters, runs is 3 and maxRunning 2.
    int running = 0, maxRunning = 0, runs = 0, held = 0;
    std::atomic<int> reports{0}; // progress reports begun
    std::atomic<int> starts{0};  // runs begun, counted when Start returns
    std::set<unsigned> workerThreads;
    // A multiset, so that a name started twice is counted twice and not merged.
    std::multiset<std::string> startCounts;

    // Called on the thread that executes the run, so workerThreads collects the threads that
    // really did the work. The count and its peak change under one lock, so no overlap is missed.
    void enter(const std::string& name) {
        std::lock_guard l(m);
        ++runs;
        maxRunning = std::max(maxRunning, ++running);
        workerThreads.insert(ffe::currentThreadId());
        startCounts.insert(name);
    }
    // Workers waiting in a pause.
    int heldCount() {
        std::lock_guard l(m);
        return held;
    }
    // Called while the task's own m_ is held, so the lock order is task first, then tracker. Code
    // that holds m must not go on to lock a task.
    void hold(int delta) {
        std::lock_guard l(m);
        held += delta;
    }
    void leave() {
        std::lock_guard l(m);
        --running;
    }
};

// The defaults give a run of about 15 ms: three steps of 5 ms, each followed by one report.
struct Script {
    int steps = 3;
    std::chrono::milliseconds stepTime{5};
    std::string failure;   // thrown by the body after its steps
    bool hasOutput = true; // false: no output file is ever added
};

class NullSink : public ffe::IOptionSink {
public:
    void SetOption(const std::string& name, const std::string& value) override {
        // Thrown before last is set, so a refused option leaves no trace in the sink.
        if (name == "threads")
            throw std::runtime_error("TODO: option - threads");
        last = name + "=" + value;
    }
    bool SetDefaultOptionInt(const std::string&, int) override { return true; }
    void ApplyTarget(const std::string&, const std::string&, const std::string&) override {}
    void SetTotalDuration(int64_t us) override { duration = us; }
    void SetRecordingTimestamp(int64_t) override {}
    std::string last;
    // Stays -1 until a total duration is set; Run copies it into each progress report.
    int64_t duration = -1;
};

// A task goes from Idle to Running to Finished, or from Idle to Terminating to Finished if it
// never runs. m_ guards each change, so Start works once and either way ends in a single
// TaskTerminated.
class FakeTask : public ffe::TEncoderTask {
public:
    FakeTask(std::string name, Script script, Tracker& tracker)
        : name_(std::move(name)), script_(script), tracker_(tracker) {}
    // Sets stop_ and wakes the worker before joining, since a paused one would otherwise wait
    // forever. The worker may still report until it is joined, so the events object must outlive
    // the task.
    ~FakeTask() override {
        {
            std::lock_guard l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (worker_)
            worker_->join();
        if (terminator_)
            terminator_->join();
    }

    ffe::IOptionSink& Options() override { return sink_; }
    // Has to come before Start or Stop, because the run and the termination call events_ without
    // checking it.
    void Prepare(int, uint8_t flags, ffe::ITaskEvents* events) override {
        previewFlags = flags;
        events_ = events;
    }
    void AddInputFile(const std::string& fileName) override {
        if (fileName == "missing")
            throw ffe::FFmpegException("missing: No such file or directory");
        ++inputs_;
    }
    int AddOutputFile(const std::string& fileName, bool) override {
        if (fileName == "bad")
            throw ffe::FFmpegException("bad: Invalid argument");
        return outputs_++;
    }
    int InputFileCount() const override { return inputs_; }
    int OutputFileCount() const override { return outputs_; }
    void SetHooks(bool, bool, bool, int) override {}

    void Start(bool threaded, ffe::TThreadPriority) override {
        {
            std::lock_guard l(m_);
            if (state_ != Idle)
                return;
            // Without an output the task ends in error on the caller's thread. It never enters the
            // tracker, and starts is not raised.
            if (!script_.hasOutput || outputs_ == 0) {
                state_ = Terminating;
                error_ = true;
                message_ = "At least one output file must be specified";
            } else {
                state_ = Running;
                ++tracker_.starts;
            }
        }
        // Outside the lock, because Terminated takes m_ itself and a std::mutex cannot be locked
        // twice by one thread.
        if (state() == Terminating) {
            Terminated();
        } else if (!threaded) {
            Run();
        } else {
            // Reset before the thread exists. Done afterwards, it could wipe out the set of a very
            // short run and leave Stop(true) waiting forever.
            runDone_.reset();
            worker_.emplace([this] {
                Run();
                runDone_.set();
            });
        }
    }
    // A running task only gets the flag and ends itself at its next step. An idle one is ended
    // from a thread of its own, and in the other states there is nothing left to stop.
    void Stop(bool wait) override {
        bool terminate = false;
        {
            std::lock_guard l(m_);
            if (state_ == Running) {
                stop_ = true;
                paused_ = false;
            } else if (state_ == Idle) {
                state_ = Terminating;
                terminate = true;
            }
        }
        cv_.notify_all();
        if (terminate) {
            terminateDone_.reset();
            terminator_.emplace([this] {
                Terminated();
                terminateDone_.set();
            });
        }
        if (wait) {
            runDone_.waitPumping(std::chrono::milliseconds(20));
            terminateDone_.waitPumping(std::chrono::milliseconds(20));
        }
    }
    // Takes effect when the next step begins; a step already under way still sleeps and reports.
    void Pause() override {
        std::lock_guard l(m_);
        if (state_ == Running)
            paused_ = true;
    }
    void Resume() override {
        {
            std::lock_guard l(m_);
            paused_ = false;
        }
        cv_.notify_all();
    }
    void SetProgressIntervalUs(int64_t us) override { intervalUs = us; }
    void SetPreviewFlags(uint8_t flags) override { previewFlags = flags; }
    bool Completed() const override { return completed_; }
    bool ErrorOccurred() const override { return error_; }
    std::string ErrorMessage() const override { return message_; }

    std::atomic<int64_t> intervalUs{0};
    std::atomic<uint8_t> previewFlags{0};
    NullSink sink_;

private:
    enum State { Idle, Running, Terminating, Finished };
    State state() {
        std::lock_guard l(m_);
        return state_;
    }

    void Run() {
        tracker_.enter(name_);
        try {
            for (int i = 0; i < script_.steps; ++i) {
                {
                    std::unique_lock l(m_);
                    // Decided once, under the lock, so that hold(1) and hold(-1) stay paired
                    // although paused_ has changed by the time the wait ends.
                    const bool holding = paused_ && !stop_;
                    if (holding)
                        tracker_.hold(1);
                    cv_.wait(l, [&] { return !paused_ || stop_; });
                    if (holding)
                        tracker_.hold(-1);
                    if (stop_)
                        break;
                }
                std::this_thread::sleep_for(script_.stepTime);
                ffe::TProgressInfo p;
                p.InputIndex = 0;
                p.Frame = i;
                p.Duration = sink_.duration;
                ++tracker_.reports;
                // m_ is free here, so the handler can call Pause or Resume on this task without
                // blocking itself.
                events_->TaskProgress(*this, p);
                if (i + 1 == script_.steps && script_.failure.empty())
                    completed_ = true;
            }
            // Reached after a stop as well, so a scripted failure is reported even when the steps
            // were cut short.
            if (!script_.failure.empty())
                throw std::runtime_error(script_.failure);
        } catch (const std::exception& e) {
            error_ = true;
            message_ = e.what();
        }
        // Before Terminated, so that a task started in answer to TaskTerminated does not overlap
        // with this one in maxRunning.
        tracker_.leave();
        Terminated();
    }

    void Terminated() {
        {
            std::lock_guard l(m_);
            state_ = Finished;
        }
        events_->TaskTerminated(*this);
    }

    std::string name_;
    Script script_;
    Tracker& tracker_;
    ffe::ITaskEvents* events_ = nullptr;
    std::mutex m_;
    std::condition_variable cv_;
    State state_ = Idle;
    bool stop_ = false, paused_ = false;
    std::atomic<bool> completed_{false}, error_{false};
    std::string message_, lastError_;
    int inputs_ = 0, outputs_ = 0;
    // Both start out set, so Stop(true) waits only for a thread that was really started.
    ffe::ManualResetEvent runDone_{true}, terminateDone_{true};
    std::optional<ffe::EngineThread> worker_, terminator_;
};

} // namespace fake
