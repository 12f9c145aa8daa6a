// Hand-over to the main thread, and the waits that keep it running.
//
// Every call bound for the main thread goes through one FIFO, so log lines,
// progress events, player positions and terminations arrive in the order they
// were posted. A thread that waits for the main thread never holds an engine
// lock, and the main thread never blocks on a worker without draining that
// FIFO: neither can block the other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace ffe {

// Implemented by the host (the Qt application); headless programs get a
// default host that does nothing, and drain from their own waits.
class MainThreadHost {
public:
    virtual ~MainThreadHost() = default;
    // Called from any thread when the queue goes from empty to non-empty: the
    // host arranges for MainThread::drain() to run soon on the main thread.
    virtual void wake() = 0;
    // Called by pumping waits between slices: the host processes its own events.
    virtual void processHostEvents() {}
};

// Raised in a thread whose synchronous call could not run because the main
// thread has shut its queue down.
class MainThreadGone : public std::runtime_error {
public:
    MainThreadGone() : std::runtime_error("The main thread is gone.") {}
};

class MainThread {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // Records the calling thread as the main thread and installs the host
    // (nullptr: the default headless host).
    static void install(MainThreadHost* host);
    // Installs the default host on the calling thread when nothing was installed.
    static void ensureInstalled();
    static bool isMainThread() noexcept;

    // Appends to the FIFO; never blocks.
    static void post(Task task);
    // On the main thread runs the task directly; elsewhere posts it and blocks
    // until it ran, rethrowing its exception in the caller.
    static void invoke(Task task);
    // Main thread only: runs the queued tasks in order; returns how many ran.
    static std::size_t drain();

    // On the main thread: drains and lets the host process events between
    // slices until done() holds or the deadline passes. Elsewhere a plain
    // condition wait. Returns false on time-out.
    static bool waitPumping(const std::function<bool()>& done, std::chrono::milliseconds slice,
                            std::optional<Clock::time_point> deadline = {});
    // Wakes every waitPumping so that it re-checks its condition.
    static void notifyWaiters();
    // Fails every pending and future invoke with MainThreadGone.
    static void shutdown();
    // Undoes shutdown (tests, and a host that installs itself again).
    static void restart();
};

// Takes a mutex; on the main thread it keeps the queue running while another
// thread holds it.
void lockPumping(std::mutex& mutex);

class PumpingLock {
public:
    explicit PumpingLock(std::mutex& mutex) : mutex_(mutex) { lockPumping(mutex_); }
    ~PumpingLock() { mutex_.unlock(); }
    PumpingLock(const PumpingLock&) = delete;
    PumpingLock& operator=(const PumpingLock&) = delete;

private:
    std::mutex& mutex_;
};

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : set_(signalled) {}
    void set();
    void reset();
    bool isSet() const;
    // Plain waits; not for long waits on the main thread.
    void wait();
    bool wait(std::chrono::milliseconds timeout);
    bool waitPumping(std::chrono::milliseconds slice,
                     std::optional<MainThread::Clock::time_point> deadline = {});

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool set_;
};

// A named thread whose join never blocks the main thread without pumping.
class EngineThread {
public:
    EngineThread() = default;
    explicit EngineThread(std::function<void()> body) { start(std::move(body)); }
    ~EngineThread() { join(); }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void start(std::function<void()> body);
    bool running() const { return thread_.joinable() && !done_.isSet(); }
    bool joinable() const { return thread_.joinable(); }
    bool finished() const { return done_.isSet(); }
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }
    void join();

private:
    std::thread thread_;
    ManualResetEvent done_{false};
};

// The thread identifier shown in log lines.
unsigned currentThreadId() noexcept;

} // namespace ffe
