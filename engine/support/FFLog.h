// The one logger of the engine and the media libraries.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

#include "support/FFBaseComponent.h"

namespace ffe {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

int LevelToLib(TLogLevel level);
TLogLevel LibToLevel(int libLevel);

// (Sender, ThreadID, Level, Message)
using TLogEvent = std::function<void(const void*, unsigned, TLogLevel, const std::string&)>;

// A line with the label of the thread that logged it.
struct TLogLine {
    const void* Sender = nullptr;
    unsigned ThreadId = 0;
    TLogLevel Level = llInfo;
    std::string Message;
    std::string Label;
};
using TLogLineEvent = std::function<void(const TLogLine&)>;

class TFFLogger : public TFFBaseComponent {
public:
    // A logger placed by the host replaces the one the engine created itself;
    // a second one fails with "Allow creating only one instance of TFFLogger."
    TFFLogger();
    ~TFFLogger() override;
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    bool AutoCreated() const { return autoCreated_; }
    // True: OnLog runs on the main thread (lines from other threads are
    // posted in order); False: on the producing thread.
    bool TriggerEventInMainThread = true;
    TLogLevel LogLevel() const { return level_; }
    void SetLogLevel(TLogLevel level);
    // A level name ("quiet" ... "debug", any case) or a library level number.
    void SetLogLevelText(const std::string& text);

    void SetOnLog(TLogEvent handler);
    // The same lines with their thread's label; replaces the handler above.
    void SetOnLogLine(TLogLineEvent handler);

    void Log(const void* sender, TLogLevel level, const std::string& msg);
    void LogFmt(const void* sender, TLogLevel level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void LogLibraryLine(unsigned threadId, int libLevel, const std::string& text);

    void InstallLibraryLog();
    void ApplyLevel();

private:
    friend TFFLogger& GetLogger();
    void deliver(const void* sender, unsigned threadId, TLogLevel level, std::string msg);
    bool passes(TLogLevel level) const;

    bool autoCreated_ = false;
    TLogLevel level_;
};

TFFLogger& GetLogger();

// The library level last given to av_log_set_level (starts at 32).
int CurrentLibLevel();

// Ends the calling thread's pending library fragment (delivers it as a line);
// engine threads call it before they end, since thread ids are reused.
void FlushThreadLog();

// The label of the calling thread's lines: the work it does (a task), so that
// a host that runs several at once can tell whose a line is. Empty: none.
void SetThreadLogLabel(std::string label);
const std::string& ThreadLogLabel();

// While one lives, the calling thread's lines carry label; the previous label
// comes back after it.
class TThreadLogLabel {
public:
    explicit TThreadLogLabel(std::string label);
    ~TThreadLogLabel();
    TThreadLogLabel(const TThreadLogLabel&) = delete;
    TThreadLogLabel& operator=(const TThreadLogLabel&) = delete;

private:
    std::string previous_;
};

// While one lives, the library's lines from the calling thread are dropped
// (for work that repeats what was already logged).
class TQuietLibraryLog {
public:
    TQuietLibraryLog();
    ~TQuietLibraryLog();
    TQuietLibraryLog(const TQuietLibraryLog&) = delete;
    TQuietLibraryLog& operator=(const TQuietLibraryLog&) = delete;
};

// The library log callback, exposed for tests that feed it directly.
void LibraryLogCallback(void* context, int libLevel, const char* fmt, va_list args);

} // namespace ffe
