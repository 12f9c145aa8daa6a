/*
 * Gathers engine messages and media library output into lines for one handler. Engine messages are
 * filtered by the logger's own level; library text is filtered by an atomic copy of it, collected
 * per thread until a line feed, then handed to the logger. Both paths meet in deliver, which calls
 * the handler at once or posts the line to the main thread. The current logger and its handler
 * share one lock, the pending fragments have another, and neither is held while a handler runs.
 */
#include "support/FFLog.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"
#include "support/MyUtils.h"

namespace ffe {
namespace {

constexpr std::size_t LineBufferSize = 2048;
// A fragment that never sees a line feed is delivered once it grows past this.
constexpr std::size_t MaxPendingFragment = 4096;

// Atomic because the library callback reads it on whichever thread is logging, without taking a
// lock.
std::atomic<int> currentLibLevel{AV_LOG_INFO};

// The instance and its handler; delivery reads them under this lock so that a
// posted line never reaches a logger that is gone.
struct Registry {
    std::mutex mutex;
    TFFLogger* instance = nullptr;
    TLogLineEvent onLog;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Unfinished library text, keyed by thread id so that fragments from threads logging at once don't
// mix.
struct PendingLines {
    std::mutex mutex;
    std::unordered_map<unsigned, std::string> byThread;
};

PendingLines& pending() {
    static PendingLines p;
    return p;
}

// Copies the handler under the lock and calls the copy after releasing it. The mutex isn't
// recursive, so a handler that logs or replaces itself would otherwise deadlock.
void callHandler(const TLogLine& line) {
    TLogLineEvent handler;
    {
        std::lock_guard lock(registry().mutex);
        handler = registry().onLog;
    }
    if (handler)
        handler(line);
}

thread_local std::string threadLabel;

std::string prefixFor(void* context) {
    if (!context)
        return {};
    // A library context that can log starts with a pointer to its AVClass, hence the double
    // indirection. That pointer may be null, which gives no prefix.
    auto* cls = *static_cast<AVClass**>(context);
    if (!cls)
        return {};
    const char* name = cls->item_name ? cls->item_name(context) : cls->class_name;
    char buf[256];
    std::snprintf(buf, sizeof buf, "[%s @ %p]", name ? name : "", context);
    return buf;
}

} // namespace

// Library levels are 8 apart and start one step below zero: llQuiet (0) gives -8, llInfo (5) gives
// 32, llDebug (7) gives 48.
int LevelToLib(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

// Levels between two steps fall to the lower one: 35 / 8 + 1 = 5, llInfo. The clamp keeps values
// outside the scale within the enum, so 64, which computes to 9, becomes llDebug.
TLogLevel LibToLevel(int libLevel) {
    return static_cast<TLogLevel>(std::clamp(libLevel / 8 + 1, 0, 7));
}

int CurrentLibLevel() { return currentLibLevel.load(); }

// Starts from the level in force, so replacing the automatic logger keeps its setting. The handler
// isn't carried over.
TFFLogger::TFFLogger() : level_(LibToLevel(currentLibLevel.load())) {
    TFFLogger* automatic = nullptr;
    {
        std::lock_guard lock(registry().mutex);
        if (registry().instance && registry().instance->autoCreated_) {
            automatic = registry().instance;
            registry().instance = nullptr;
        }
        if (registry().instance)
            throw FFmpegException("Allow creating only one instance of TFFLogger.");
        registry().instance = this;
        registry().onLog = nullptr;
    }
    // Deleted only after the lock is released, since the destructor takes the same mutex. By then
    // the registry names the new logger, so the old one's destructor leaves it alone.
    delete automatic;
}

TFFLogger::~TFFLogger() {
    std::lock_guard lock(registry().mutex);
    if (registry().instance == this) {
        registry().instance = nullptr;
        registry().onLog = nullptr;
    }
}

TFFLogger& GetLogger() {
    // Held across both the check and the creation, so two threads can't each find no logger and
    // create one. The registry lock can't serve here because the constructor takes it.
    static std::mutex creation;
    std::lock_guard create(creation);
    {
        std::lock_guard lock(registry().mutex);
        if (registry().instance)
            return *registry().instance;
    }
    auto* logger = new TFFLogger();
    logger->autoCreated_ = true;
    return *logger;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
    // An empty handler is passed on as null. Wrapped in the lambda it would look set, and calling
    // it would throw.
    if (!handler)
        return SetOnLogLine(nullptr);
    SetOnLogLine([handler = std::move(handler)](const TLogLine& line) {
        handler(line.Sender, line.ThreadId, line.Level, line.Message);
    });
}

void TFFLogger::SetOnLogLine(TLogLineEvent handler) {
    std::lock_guard lock(registry().mutex);
    if (registry().instance == this)
        registry().onLog = std::move(handler);
}

void TFFLogger::SetLogLevel(TLogLevel level) {
    if (level == level_)
        return;
    level_ = level;
    ApplyLevel();
}

void TFFLogger::SetLogLevelText(const std::string& text) {
    static const std::pair<const char*, int> names[] = {
        {"quiet", AV_LOG_QUIET}, {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
        {"error", AV_LOG_ERROR}, {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},
    };
    for (const auto& [name, value] : names)
        if (strcasecmp(name, text.c_str()) == 0)
            return SetLogLevel(LibToLevel(value));
    // The whole text must be a number: "32" gives llInfo, while "32x" stops after two characters
    // and is rejected. Text that stoi refuses or that overflows an int ends in the same exception.
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size())
        throw FFmpegException("'" + text + "' is not a valid integer value");
    SetLogLevel(LibToLevel(value));
}

// The level is stored even while the utility library is unbound; InstallLibraryLog calls this
// again once it is bound.
void TFFLogger::ApplyLevel() {
    currentLibLevel = LevelToLib(level_);
    if (lavu.av_log_set_level)
        lavu.av_log_set_level(currentLibLevel);
}

void TFFLogger::InstallLibraryLog() {
    if (!lavu.av_log_set_callback || !lavu.av_log_set_level)
        throw FFmpegException("InstallLibraryLog: the utility library is not bound");
    lavu.av_log_set_callback(LibraryLogCallback);
    ApplyLevel();
}

// Verbose messages pass at every level except quiet; the others pass when their rank is no higher
// than the logger's.
bool TFFLogger::passes(TLogLevel level) const {
    if (level == llVerbose)
        return level_ != llQuiet;
    return level <= level_;
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& msg) {
    if (passes(level))
        deliver(sender, currentThreadId(), level, msg);
}

void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* fmt, ...) {
    if (!passes(level))
        return;
    va_list args;
    va_start(args, fmt);
    std::string msg = FormatText(fmt, args);
    va_end(args);
    deliver(sender, currentThreadId(), level, std::move(msg));
}

// Doesn't consult passes: the callback has already compared the library level.
void TFFLogger::LogLibraryLine(unsigned threadId, int libLevel, const std::string& text) {
    deliver(this, threadId, LibToLevel(libLevel), text);
}

void TFFLogger::deliver(const void* sender, unsigned threadId, TLogLevel level, std::string msg) {
    {
        // With no handler set, the line is dropped before anything is built or posted.
        std::lock_guard lock(registry().mutex);
        if (!registry().onLog)
            return;
    }
    // The label is copied here, on the producing thread, because a posted line runs where
    // threadLabel is a different variable.
    TLogLine line{sender, threadId, level, std::move(msg), threadLabel};
    if (!TriggerEventInMainThread || MainThread::isMainThread()) {
        callHandler(line);
        return;
    }
    // Never block a logging thread: it may be inside a library call that
    // holds a lock the main thread is waiting for.
    MainThread::post([line = std::move(line)] { callHandler(line); });
}

void SetThreadLogLabel(std::string label) { threadLabel = std::move(label); }
const std::string& ThreadLogLabel() { return threadLabel; }

// Exchanging keeps the outer label, so nested scopes restore in reverse order.
TThreadLogLabel::TThreadLogLabel(std::string label) : previous_(std::exchange(threadLabel, std::move(label))) {}
TThreadLogLabel::~TThreadLogLabel() { threadLabel = std::move(previous_); }

namespace {
// A depth rather than a flag, so the end of an inner scope doesn't lift the silence of an outer
// one.
thread_local int quietDepth = 0;
} // namespace

TQuietLibraryLog::TQuietLibraryLog() { ++quietDepth; }
TQuietLibraryLog::~TQuietLibraryLog() { --quietDepth; }

void LibraryLogCallback(void* context, int libLevel, const char* fmt, va_list args) {
    // Tested before any buffering, so dropped text leaves a pending fragment untouched.
    if (libLevel > currentLibLevel.load() || quietDepth > 0)
        return;
    char text[LineBufferSize] = {0};
    // The library passes pieces of lines; one longer than 2047 characters is cut to fit the
    // buffer.
    std::vsnprintf(text, sizeof text, fmt, args);
    const unsigned tid = currentThreadId();

    std::vector<std::string> lines;
    {
        auto& p = pending();
        std::lock_guard lock(p.mutex);
        std::string& entry = p.byThread[tid];
        // Only text that starts a new entry gets the prefix. "a\nb" yields a prefixed "a" and
        // leaves a bare "b", to which the next call appends.
        if (entry.empty())
            entry = prefixFor(context);
        entry += text;
        std::size_t lf;
        while ((lf = entry.find('\n')) != std::string::npos) {
            lines.push_back(entry.substr(0, lf));
            entry.erase(0, lf + 1);
        }
        if (entry.size() > MaxPendingFragment) {
            lines.push_back(std::move(entry));
            entry.clear();
        }
        // Finished threads would otherwise leave empty entries behind in the map.
        if (entry.empty())
            p.byThread.erase(tid);
    }
    // Delivered outside the lock: a handler may itself call a library that logs.
    auto& logger = GetLogger();
    // Lines take the level of the call that completed them, since fragments are stored without
    // one.
    for (const auto& line : lines)
        logger.LogLibraryLine(tid, libLevel, line);
}

void FlushThreadLog() {
    std::string rest;
    const unsigned tid = currentThreadId();
    {
        auto& p = pending();
        std::lock_guard lock(p.mutex);
        auto it = p.byThread.find(tid);
        if (it == p.byThread.end())
            return;
        rest = std::move(it->second);
        p.byThread.erase(it);
    }
    // The fragment's own level wasn't kept, so it goes out as info.
    if (!rest.empty())
        GetLogger().LogLibraryLine(tid, AV_LOG_INFO, rest);
}

} // namespace ffe
