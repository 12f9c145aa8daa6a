// One conversion task, run to its end:
//   rmconv-cli [-loglevel LEVEL] [input options] -i INPUT [output options] OUTPUT
// Progress on stderr (one updating line on a terminal, plain lines
// otherwise), the engine's log on stderr. Exit 0 when the task completed, 1
// when it failed or was stopped, 2 on a usage error. Ctrl+C stops the task
// cleanly (its output gets its trailer).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Commands.h"
#include "TaskArguments.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"
#include "transcode/FFmpeg.h"

namespace cli {

namespace {

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler. RunTranscode polls it and makes the actual stop request from normal code.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// stderr is shared by the log and the progress line; a log line first ends
// an updating progress line.
class ErrorStream {
public:
    // Whether stderr is a terminal is asked once; the answer picks between one line rewritten in
    // place and a new line per report.
    ErrorStream() : terminal_(isatty(STDERR_FILENO) == 1) {}
    void Line(const std::string& text) {
        std::lock_guard lock(mutex_);
        // open_ means the cursor still stands at the end of a progress text without a newline.
        // Without this break the log text would be glued to it.
        if (open_)
            std::fputc('\n', stderr);
        open_ = false;
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void Progress(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (terminal_) {
            // The carriage return goes back to column one and the escape sequence erases to the
            // end of the line, so a shorter text leaves no tail of the longer one before it.
            std::fprintf(stderr, "\r%s\033[K", text.c_str());
            open_ = true;
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        std::fflush(stderr);
    }
    void End() {
        std::lock_guard lock(mutex_);
        if (open_)
            std::fputc('\n', stderr);
        open_ = false;
    }

private:
    std::mutex mutex_;
    bool terminal_;
    bool open_ = false;
};

std::string ProgressText(const ffe::TRunProgress& p) {
    char line[256];
    // Size is turned from bytes into units of 1024 and time from microseconds into seconds:
    // 2097152 bytes print as 2048kB, and an OutputTime of 12500000 as time=12.50.
    std::snprintf(line, sizeof line, "frame=%5d fps=%3d q=%3.1f size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s",
                  p.Frame, p.Fps, p.Quality, static_cast<double>(p.OutputSize) / 1024,
                  static_cast<double>(p.OutputTime) / 1e6, p.BitRate);
    std::string text = line;
    // Without a positive duration there is no percentage, which also keeps the division away from
    // zero.
    if (p.Duration > 0)
        text += " (" + std::to_string(p.OutputTime * 100 / p.Duration) + "%)";
    return text;
}

} // namespace

// Replays the steps in their given order, so an option reaches the task before the file it was
// typed in front of. A file that is refused ends the replay with the task's LastError as the
// exception text.
void ApplyTaskArguments(ffe::TCustomFFmpeg& task, const std::vector<TaskArgument>& steps) {
    for (const auto& step : steps) {
        switch (step.kind) {
        case TaskArgument::Option:
            // The log level belongs to the shared logger, not to the task, so it takes effect from
            // this step on.
            if (step.name == "loglevel")
                ffe::GetLogger().SetLogLevelText(step.value);
            else
                task.SetOption(step.name, step.value);
            break;
        case TaskArgument::Input:
            if (!task.AddInputFile(step.name))
                throw ffe::FFmpegException(task.LastError);
            break;
        case TaskArgument::Output:
            if (task.AddOutputFile(step.name, false) < 0)
                throw ffe::FFmpegException(task.LastError);
            break;
        }
    }
}

int RunTranscode(const std::vector<std::string>& args) {
    std::vector<TaskArgument> steps;
    try {
        // Parsed before the libraries are loaded, so a usage error gives exit code 2 even where
        // the engine is not installed.
        steps = ParseTaskArguments(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 2;
    }
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        std::fprintf(stderr, "%s\n", loader.GetLastLoadError().c_str());
        return 1;
    }
    ErrorStream err;
    auto& logger = ffe::GetLogger();
    logger.TriggerEventInMainThread = false;
    logger.SetOnLog([&err](const void*, unsigned, ffe::TLogLevel, const std::string& text) {
        std::string line = text;
        // Line adds its own newline, so trailing ones are cut first: "done\r\n" becomes "done". A
        // text of nothing but line ends is shown as an empty line.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        err.Line(line);
    });
    ffe::TFFmpeg task;
    try {
        task.ResetState();
        ApplyTaskArguments(task, steps);
    } catch (const std::exception& e) {
        err.Line(e.what());
        return 1;
    }
    task.SetProgressProc(
        [&err](ffe::TCustomFFmpeg&, const ffe::TRunProgress& p) { err.Progress(ProgressText(p)); });
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (task.Start(true)) {
        task.ReleaseWorker();
        while (!task.Finished()) {
            // The handler cannot wake this wait, so the deadline is set 100 ms ahead and the flag
            // is looked at again on the next pass.
            ffe::MainThread::waitPumping([&task] { return task.Finished() || interrupted; },
                                         std::chrono::milliseconds(50),
                                         ffe::MainThread::Clock::now() + std::chrono::milliseconds(100));
            // The loop does not break here: it goes on until the task reports that it finished,
            // repeating the request on later passes, so the output can still be closed properly.
            if (interrupted)
                task.RequestStop(false);
        }
        task.WaitFinished();
    }
    err.End();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    logger.SetOnLog(nullptr);
    // A recorded error decides first; a task that was stopped without an error still gives 1,
    // because it did not complete.
    if (task.ErrorOccurred())
        return 1;
    return task.Completed() ? 0 : 1;
}

} // namespace cli
