// Several conversion tasks at once on the encoder:
//   rmconv-cli --batch [-j N] [--interval MS] [--tasks FILE] TASK [--next TASK]...
//   TASK: [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT]...
// Progress per task and a summary on stderr; exit 0 only when every
// task finished, 3 when they all finished but some from a damaged source, 1
// when one failed or was stopped, 2 on a usage error, 130 after Ctrl+C (every
// task stopped cleanly).
#include "BatchCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Commands.h"
#include "TaskArguments.h"
#include "TaskPlans.h"
#include "encoder/FFEncode.h"
#include "encoder/FFEncodeFiles.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MainThread.h"
#include "support/MyUtils.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

// A line of a task file as words; "..." or '...' keep blanks.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote)
        throw UsageError("unclosed quote in: " + line);
    if (inWord)
        words.push_back(word);
    return words;
}

std::vector<std::vector<std::string>> ReadTaskFile(const std::string& name) {
    std::ifstream in(name);
    if (!in)
        throw UsageError("cannot read the task file '" + name + "'");
    std::vector<std::vector<std::string>> tasks;
    for (std::string line; std::getline(in, line);) {
        auto words = SplitWords(line);
        if (!words.empty() && words[0][0] != '#')
            tasks.push_back(std::move(words));
    }
    return tasks;
}

// Before anything is opened: no output may destroy an input of the batch or
// another output.
void RefuseFileClashes(const std::vector<TaskPlan>& plans) {
    std::vector<ffe::TTaskFiles> files(plans.size());
    std::vector<const ffe::TTaskFiles*> batch;
    for (std::size_t k = 0; k < plans.size(); ++k) {
        batch.push_back(&files[k]);
        const ffe::TBatchFile input = ffe::BatchFile(plans[k].input);
        if (std::string clash = ffe::InputClash(batch, k, input); !clash.empty())
            throw UsageError(clash);
        files[k].Inputs.push_back(input);
        for (const auto& output : plans[k].outputs) {
            const ffe::TBatchFile file = ffe::BatchFile(output.file);
            if (std::string clash = ffe::OutputClash(batch, k, file); !clash.empty())
                throw UsageError(clash);
            files[k].Outputs.push_back(file);
        }
    }
}

struct Batch {
    std::vector<TaskPlan> tasks;
    BatchSettings settings;
    OutputPolicy policy;
};

int PositiveNumber(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        if (used == text.size() && n > 0)
            return n;
    } catch (const std::exception&) {
    }
    throw UsageError(option + " needs a positive number, not '" + text + "'");
}

Batch ParseBatch(const std::vector<std::string>& args) {
    Batch batch;
    std::vector<std::vector<std::string>> taskWords, groups(1);
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "-j" && i + 1 < args.size()) {
            batch.settings.jobs = PositiveNumber("-j", args[++i]);
        } else if (args[i] == "--interval" && i + 1 < args.size()) {
            batch.settings.intervalMs = PositiveNumber("--interval", args[++i]);
        } else if (args[i] == "--tasks" && i + 1 < args.size()) {
            for (auto& words : ReadTaskFile(args[++i]))
                taskWords.push_back(std::move(words));
        } else if (const std::size_t n = SettingLength(args[i]); n > 0 && i + n <= args.size()) {
            // The command line's own words (-y, -o DIR) may stand among these.
            groups[0].insert(groups[0].end(), args.begin() + i, args.begin() + i + n);
            i += n - 1;
        } else {
            break;
        }
    }
    for (; i < args.size(); ++i) {
        if (args[i] == "--next")
            groups.emplace_back();
        else
            groups.back().push_back(args[i]);
    }
    for (auto& g : groups)
        if (!g.empty() || groups.size() > 1)
            taskWords.push_back(std::move(g));
    batch.tasks = PlanTasks(taskWords, batch.policy);
    if (batch.tasks.empty())
        throw UsageError("no task given");
    RefuseFileClashes(batch.tasks);
    return batch;
}

// The file name without its folder, its end kept when it is long; never cut
// inside a UTF-8 character.
std::string Clip(const std::string& name, std::size_t width) {
    const std::string base = name.substr(name.find_last_of('/') + 1);
    if (base.size() <= width)
        return base;
    std::size_t start = base.size() - (width - 3);
    while (start < base.size() && (static_cast<unsigned char>(base[start]) & 0xC0) == 0x80)
        ++start;
    return "..." + base.substr(start);
}

std::string Duration(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

struct TaskView {
    std::string input, output;
    TaskState state = TaskState::Waiting;
    std::string reason;
    int64_t reached = -1; // microseconds of output, at the end
    ffe::TProgressInfo last;
    Clock::time_point firstAt;
    int64_t firstTime = 0;
    bool seen = false;

    std::string line(std::size_t number, std::size_t count) const {
        char head[64];
        std::snprintf(head, sizeof head, "[%zu/%zu] ", number, count);
        std::string text = head + Clip(input, 28) + "  ";
        switch (state) {
        case TaskState::Waiting:
            return text + "waiting";
        case TaskState::Finished:
            return text + "finished";
        case TaskState::FinishedWithWarnings:
            return text + "finished with warnings: " + reason;
        case TaskState::Stopped:
            return text + "stopped";
        case TaskState::Failed:
            return text + "failed: " + reason;
        case TaskState::Running:
            break;
        }
        char buf[128];
        const double done = last.OutputTime / 1e6;
        const double total = last.Duration > 0 ? last.Duration / 1e6 : 0;
        const double wall = std::chrono::duration<double>(Clock::now() - firstAt).count();
        const double speed = wall > 0.2 ? (last.OutputTime - firstTime) / 1e6 / wall : 0;
        if (total > 0)
            std::snprintf(buf, sizeof buf, "%5.1f%%", std::min(100.0, 100.0 * done / total));
        else
            std::snprintf(buf, sizeof buf, "%s", Duration(done).c_str());
        text += buf;
        std::snprintf(buf, sizeof buf, "  frame=%5d fps=%3d size=%8.0fkB bitrate=%6.1fkbits/s",
                      last.Frame, last.Fps, static_cast<double>(last.OutputSize) / 1024,
                      last.BitRate);
        text += buf;
        if (speed > 0) {
            std::snprintf(buf, sizeof buf, "  %.2fx", speed);
            text += buf;
            if (total > done)
                text += "  ETA " + Duration((total - done) / speed);
        }
        return text;
    }
};

// Progress on stderr: one line per task, rewritten in place on a terminal,
// plain lines otherwise. Log lines are printed above the block.
class Display {
  public:
    explicit Display(std::vector<TaskView>& views)
        : views_(views), tty_(::isatty(STDERR_FILENO) == 1) {}

    void message(const std::string& text) {
        erase();
        std::fprintf(stderr, "%s\n", text.c_str());
        draw();
    }
    void changed(std::size_t index) {
        if (!tty_) {
            std::fprintf(stderr, "%s\n", views_[index].line(index + 1, views_.size()).c_str());
            return;
        }
        const auto now = Clock::now();
        if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(200) &&
            views_[index].state == TaskState::Running)
            return;
        erase();
        draw();
    }
    void finish() {
        if (tty_) {
            erase();
            draw();
        }
    }

  private:
    void erase() {
        if (!tty_ || !drawn_)
            return;
        std::fprintf(stderr, "\x1b[%zuA", views_.size());
        for (std::size_t i = 0; i < views_.size(); ++i)
            std::fputs("\r\x1b[K\n", stderr);
        std::fprintf(stderr, "\x1b[%zuA", views_.size());
        drawn_ = false;
    }
    void draw() {
        if (!tty_)
            return;
        for (std::size_t i = 0; i < views_.size(); ++i)
            std::fprintf(stderr, "\r\x1b[K%s\n", views_[i].line(i + 1, views_.size()).c_str());
        std::fflush(stderr);
        drawn_ = true;
        lastDraw_ = Clock::now();
    }

    std::vector<TaskView>& views_;
    const bool tty_;
    bool drawn_ = false;
    Clock::time_point lastDraw_;
};

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int) {
    interrupted = 1;
}

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESETHAND; // a second Ctrl+C ends the process at once
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// The option text of each file of a task plan.
std::vector<PreparedTask> Prepare(const std::vector<TaskPlan>& plans) {
    std::vector<PreparedTask> tasks;
    for (const TaskPlan& plan : plans) {
        PreparedTask t;
        t.input = plan.input;
        t.in.ExtOptions = JoinLines(plan.inputOptions);
        for (const auto& o : plan.outputs) {
            ffe::TOutputOptions out;
            out.FileName = o.file;
            out.ExtOptions = JoinLines(o.options);
            t.outputs.push_back(out);
        }
        tasks.push_back(std::move(t));
    }
    return tasks;
}

// A hook that nobody draws in: its picture stays as it is, and the task
// stops calling it.
void DropHook(ffe::THookInfo& hook) {
    hook.Update = false;
    hook.StopHook = true;
}

// The summary on stderr, one line per task and the counts; the exit status.
int Summarize(const std::vector<TaskView>& views) {
    int finished = 0, warned = 0, failed = 0, stopped = 0;
    for (const auto& v : views) {
        switch (v.state) {
        case TaskState::Finished:
            ++finished;
            std::fprintf(stderr, "finished  %s -> %s\n", v.input.c_str(), v.output.c_str());
            break;
        case TaskState::FinishedWithWarnings:
            ++warned;
            std::fprintf(stderr, "warnings  %s -> %s (up to %s): %s\n", v.input.c_str(),
                         v.output.c_str(), ffe::TimeText(v.reached).c_str(), v.reason.c_str());
            break;
        case TaskState::Failed:
            ++failed;
            std::fprintf(stderr, "failed    %s: %s\n", v.input.c_str(), v.reason.c_str());
            break;
        default:
            ++stopped;
            std::fprintf(stderr, "stopped   %s\n", v.input.c_str());
            break;
        }
    }
    std::fprintf(stderr, "%d finished, %d failed, %d stopped, %d finished with warnings\n",
                 finished, failed, stopped, warned);
    if (interrupted)
        return 130;
    if (finished + warned < static_cast<int>(views.size()))
        return 1;
    return warned > 0 ? 3 : 0;
}

// One batch on the encoder: its tasks added, the encoder's events wired to
// their views, and the run to the final event (or Ctrl+C).
class BatchRun {
  public:
    BatchRun(const std::vector<PreparedTask>& tasks, const BatchSettings& settings)
        : tasks_(tasks), settings_(settings), views_(Views(tasks)), display_(views_) {}

    int Run(std::vector<TaskOutcome>& outcomes) {
        auto& logger = ffe::GetLogger();
        logger.SetLogLevel(ffe::llError);
        logger.SetOnLog([&](const void*, unsigned, ffe::TLogLevel, const std::string& msg) {
            std::string line = msg;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            display_.message(line);
        });
        encoder_.SetProgressInterval(settings_.intervalMs);
        if (!encoder_.LibrariesLoaded() &&
            !encoder_.LoadLibraries(ffe::TFFLoader::Instance().LibraryFolder())) {
            std::fprintf(stderr, "rmconv-cli: %s\n", encoder_.LastError().c_str());
            logger.SetOnLog(nullptr);
            outcomes.assign(tasks_.size(), {TaskState::Failed, encoder_.LastError()});
            return 1;
        }
        AddTasks();
        WireEvents();
        CatchInterrupts();
        if (!viewOf_.empty())
            RunToTheEnd();
        display_.finish();
        encoder_.OnProgress.Set(nullptr);
        encoder_.OnTerminate.Set(nullptr);
        encoder_.OnVideoInputHook.Set(nullptr);
        encoder_.OnVideoOutputHook.Set(nullptr);
        logger.SetOnLog(nullptr);
        outcomes.clear();
        for (const auto& v : views_)
            outcomes.push_back({v.state, v.reason});
        return Summarize(views_);
    }

  private:
    static std::vector<TaskView> Views(const std::vector<PreparedTask>& tasks) {
        std::vector<TaskView> views;
        for (const auto& t : tasks) {
            TaskView v;
            v.input = t.input;
            v.output = t.outputs.empty() ? std::string() : t.outputs.front().FileName;
            if (!t.failure.empty()) {
                v.state = TaskState::Failed;
                v.reason = t.failure;
            }
            views.push_back(v);
        }
        return views;
    }

    // A task the encoder refuses is failed with its reason; the others run.
    // viewOf_ is written here, before the tasks start, and only read once
    // they run, also by the hooks on the workers.
    void AddTasks() {
        for (std::size_t k = 0; k < tasks_.size(); ++k) {
            const PreparedTask& task = tasks_[k];
            if (!task.failure.empty())
                continue;
            ffe::TInputOptions in = task.in;
            const int index = encoder_.AddTask(task.input, &in);
            bool ok = index >= 0;
            for (std::size_t o = 0; ok && o < task.outputs.size(); ++o) {
                ffe::TOutputOptions out = task.outputs[o];
                ok = encoder_.SetOutputFile(index, out.FileName, &out);
                if (!ok)
                    encoder_.RemoveTask(index);
            }
            if (ok) {
                viewOf_[index] = k;
            } else {
                views_[k].state = TaskState::Failed;
                views_[k].reason = encoder_.LastError();
            }
        }
    }

    void WireEvents() {
        encoder_.OnVideoInputHook.Set(
            [](ffe::TCustomEncoder&, ffe::PHookInfo hook) { DropHook(*hook); });
        encoder_.OnVideoOutputHook.Set([this](ffe::TCustomEncoder&, ffe::PHookInfo hook) {
            const auto it = viewOf_.find(hook->TaskIndex);
            if (it == viewOf_.end() || !settings_.outputHook)
                DropHook(*hook);
            else
                settings_.outputHook(it->second, *hook);
        });
        encoder_.OnProgress.Set([this](ffe::TCustomEncoder&, ffe::PProgressInfo info) {
            auto it = viewOf_.find(info->TaskIndex);
            if (it == viewOf_.end())
                return;
            TaskView& v = views_[it->second];
            if (!v.seen) {
                v.seen = true;
                v.firstAt = Clock::now();
                v.firstTime = info->OutputTime;
            }
            v.state = TaskState::Running;
            v.last = *info;
            display_.changed(it->second);
        });
        // Terminations arrive on the encoder's delivery thread: handed to this one.
        encoder_.OnTerminate.Set([this](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
            ffe::MainThread::post([this, info] {
                if (info.TaskIndex == -1) {
                    allTerminated_ = true;
                    return;
                }
                auto it = viewOf_.find(info.TaskIndex);
                if (it == viewOf_.end())
                    return;
                TaskView& v = views_[it->second];
                switch (info.Outcome()) {
                case ffe::TTaskOutcome::toFinished:
                    v.state = TaskState::Finished;
                    break;
                case ffe::TTaskOutcome::toFinishedWithWarnings:
                    v.state = TaskState::FinishedWithWarnings;
                    break;
                case ffe::TTaskOutcome::toStopped:
                    v.state = TaskState::Stopped;
                    break;
                case ffe::TTaskOutcome::toFailed:
                    v.state = TaskState::Failed;
                    break;
                }
                v.reason = info.Exception ? info.ExceptionMsg : info.WarningMsg;
                v.reached = info.TimeReached;
                display_.changed(it->second);
            });
        });
    }

    void RunToTheEnd() {
        encoder_.StartTask(settings_.jobs > 0 ? settings_.jobs : encoder_.TaskCount());
        bool stopping = false;
        while (!allTerminated_) {
            ffe::MainThread::waitPumping(
                [&] { return allTerminated_ || (interrupted && !stopping); },
                std::chrono::milliseconds(50));
            if (interrupted && !stopping) {
                stopping = true;
                display_.message("Stopping every task...");
                encoder_.StopTask(false);
            }
        }
    }

    const std::vector<PreparedTask>& tasks_;
    const BatchSettings& settings_;
    std::vector<TaskView> views_;
    Display display_;
    std::map<int, std::size_t> viewOf_; // encoder task index -> view
    bool allTerminated_ = false;
    // Last: destroyed first, while everything its handlers touch still exists.
    ffe::TFFEncoder encoder_;
};

} // namespace

int RunPreparedTasks(const std::vector<PreparedTask>& tasks, const BatchSettings& settings,
                     std::vector<TaskOutcome>& outcomes) {
    return BatchRun(tasks, settings).Run(outcomes);
}

int RunBatch(const std::vector<std::string>& args) {
    try {
        const Batch batch = ParseBatch(args);
        std::vector<PreparedTask> tasks = Prepare(batch.tasks);
        SettleOutputs(tasks, batch.policy);
        std::vector<TaskOutcome> outcomes;
        return RunPreparedTasks(tasks, batch.settings, outcomes);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 2;
    } catch (const std::runtime_error& e) { // the libraries, needed to check an option
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 1;
    }
}

} // namespace cli
