/*
 * Carries work from any thread to the main thread through one locked queue, and lets waiting
 * threads sleep without stalling it. post and invoke wrap a task in a shared Call and enqueue it;
 * drain pops and runs it, and finish hands the result back to an invoke that waits on the Call. A
 * generation counter in the shared State wakes waitPumping, on which the events and
 * EngineThread::join build. Where both locks are held, the State's is taken before the Call's, and
 * no task or host callback runs under either.
 */
#include "support/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>

#include "support/FFLog.h"

namespace ffe {
namespace {

class HeadlessHost final : public MainThreadHost {
public:
    void wake() override {}
};

struct Call {
    MainThread::Task task;
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    std::exception_ptr error;
};

// One instance serves the process; mutex guards all the other fields except wake, which is used
// together with it. It is not recursive, so isMainThread, install and notifyWaiters must be called
// without it.
struct State {
    std::mutex mutex;
    std::condition_variable wake; // queue became non-empty, or a waiter should re-check
    std::uint64_t generation = 0; // bumped by every notify, so waiters never miss one
    std::deque<std::shared_ptr<Call>> queue;
    MainThreadHost* host = nullptr;
    std::thread::id mainId;
    bool installed = false;
    bool gone = false;
};

State& state() {
    static State s;
    return s;
}

HeadlessHost& headlessHost() {
    static HeadlessHost h;
    return h;
}

// Used for success (null error), failure and cancellation alike. For a posted task nobody reads
// the error, so its exception ends here.
void finish(Call& call, std::exception_ptr error) {
    std::lock_guard lock(call.mutex);
    call.error = std::move(error);
    call.done = true;
    call.cond.notify_all();
}

void enqueue(const std::shared_ptr<Call>& call) {
    auto& s = state();
    MainThreadHost* host = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (s.gone) {
            finish(*call, std::make_exception_ptr(MainThreadGone()));
            return;
        }
        const bool wasEmpty = s.queue.empty();
        s.queue.push_back(call);
        ++s.generation;
        // The host is woken only when the queue goes from 0 to 1 entries, because drain goes on
        // until the queue is empty and so also takes what came later.
        if (wasEmpty)
            host = s.host;
    }
    s.wake.notify_all();
    // Called after the lock is released, so a host may call back into MainThread from wake().
    if (host)
        host->wake();
}

} // namespace

// The host is kept as a plain pointer, not owned, so it has to outlive its use here. A shutdown
// stays in force; restart lifts it.
void MainThread::install(MainThreadHost* host) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.host = host ? host : &headlessHost();
    s.mainId = std::this_thread::get_id();
    s.installed = true;
}

void MainThread::ensureInstalled() {
    {
        std::lock_guard lock(state().mutex);
        if (state().installed)
            return;
    }
    // The lock is released before this call because install takes the same mutex.
    install(nullptr);
}

bool MainThread::isMainThread() noexcept {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.installed && s.mainId == std::this_thread::get_id();
}

void MainThread::post(Task task) {
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    enqueue(call);
}

void MainThread::invoke(Task task) {
    // If nothing was installed yet, the calling thread becomes the main thread here, and the task
    // then runs directly below.
    ensureInstalled();
    if (isMainThread()) {
        task();
        return;
    }
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    enqueue(call);
    std::unique_lock lock(call->mutex);
    call->cond.wait(lock, [&] { return call->done; });
    // The caller alone owns the exception from here: the main thread drops
    // its reference to the call without touching it.
    std::exception_ptr error = std::move(call->error);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

// Tasks that are queued while it runs are taken in the same call. Each one is popped before it
// runs and no lock is held meanwhile, so a task may itself post, invoke or wait with pumping; a
// nested drain goes on with the next entry.
std::size_t MainThread::drain() {
    auto& s = state();
    std::size_t ran = 0;
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(s.mutex);
            if (s.queue.empty())
                break;
            call = std::move(s.queue.front());
            s.queue.pop_front();
        }
        std::exception_ptr error;
        try {
            call->task();
        } catch (...) {
            error = std::current_exception();
        }
        finish(*call, std::move(error));
        ++ran;
    }
    return ran;
}

bool MainThread::waitPumping(const std::function<bool()>& done, std::chrono::milliseconds slice,
                             std::optional<Clock::time_point> deadline) {
    auto& s = state();
    const bool onMain = isMainThread();
    for (;;) {
        if (onMain) {
            drain();
            MainThreadHost* host;
            {
                std::lock_guard lock(s.mutex);
                host = s.host;
            }
            if (host)
                host->processHostEvents();
        }
        // Tested before the deadline, so a condition that already holds gives true even when the
        // time is up.
        if (done())
            return true;
        auto until = Clock::now() + slice;
        if (deadline) {
            if (Clock::now() >= *deadline)
                return false;
            // With a slice of 20 ms and 5 ms left to the deadline, the sleep lasts at most 5 ms.
            until = std::min(until, *deadline);
        }
        std::unique_lock lock(s.mutex);
        const auto seen = s.generation;
        // The queue test catches a task that arrived after the drain above, which would otherwise
        // wait out the slice. The slice also bounds how late a condition that changes without a
        // notify is seen.
        s.wake.wait_until(lock, until, [&] {
            return s.generation != seen || (onMain && !s.queue.empty());
        });
    }
}

void MainThread::notifyWaiters() {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        ++s.generation;
    }
    s.wake.notify_all();
}

void MainThread::shutdown() {
    auto& s = state();
    std::deque<std::shared_ptr<Call>> cancelled;
    {
        std::lock_guard lock(s.mutex);
        s.gone = true;
        // Raised flag and emptied queue share one lock, so a call is either in cancelled or
        // refused by enqueue; none is left waiting. Cancelled tasks never run.
        cancelled.swap(s.queue);
    }
    for (auto& call : cancelled)
        finish(*call, std::make_exception_ptr(MainThreadGone()));
    notifyWaiters();
}

void MainThread::restart() {
    std::lock_guard lock(state().mutex);
    state().gone = false;
}

void lockPumping(std::mutex& mutex) {
    if (!MainThread::isMainThread()) {
        mutex.lock();
        return;
    }
    // A plain mutex cannot signal the queue's condition, so the main thread polls it every 2 ms.
    // Queued tasks run in between, before the caller has the lock, and may change what it is about
    // to protect.
    while (!mutex.try_lock()) {
        MainThread::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ManualResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // Plain waits sleep on cond_, pumping waits on the State's own condition, so both must be
    // told.
    cond_.notify_all();
    MainThread::notifyWaiters();
}

void ManualResetEvent::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void ManualResetEvent::wait() {
    std::unique_lock lock(mutex_);
    cond_.wait(lock, [&] { return set_; });
}

bool ManualResetEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] { return set_; });
}

bool ManualResetEvent::waitPumping(std::chrono::milliseconds slice,
                                   std::optional<MainThread::Clock::time_point> deadline) {
    return MainThread::waitPumping([this] { return isSet(); }, slice, deadline);
}

void EngineThread::start(std::function<void()> body) {
    // Assigning to a std::thread that is still joinable ends the program, so the earlier run is
    // joined first. Only then may done_ be reset, as that run sets it at its end.
    join();
    done_.reset();
    // Its lines belong to the work of the thread that started it.
    thread_ = std::thread([this, label = ThreadLogLabel(), body = std::move(body)] {
        SetThreadLogLabel(label);
        try {
            body();
        } catch (...) {
            // A thread body reports its own failures; nothing may escape a thread.
        }
        done_.set();
    });
}

void EngineThread::join() {
    if (!thread_.joinable())
        return;
    // A thread cannot join itself. This happens when the body destroys or joins its own
    // EngineThread.
    if (isCurrent()) {
        thread_.detach();
        return;
    }
    // The body may be blocked in an invoke that needs this thread, so the queue is pumped until
    // done_ is set. The join that follows then waits only for the thread's last steps.
    if (MainThread::isMainThread())
        done_.waitPumping(std::chrono::milliseconds(20));
    thread_.join();
}

unsigned currentThreadId() noexcept {
    return static_cast<unsigned>(::syscall(SYS_gettid));
}

} // namespace ffe
