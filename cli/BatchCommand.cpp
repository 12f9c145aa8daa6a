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
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BatchReport.h"
#include "Commands.h"
#include "FailureWords.h"
#include "OptionValues.h"
#include "ProgressJson.h"
#include "StandardStreams.h"
#include "TaskLog.h"
#include "TaskArguments.h"
#include "TaskPlans.h"
#include "encoder/FFEncode.h"
#include "encoder/FFEncodeFiles.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MainThread.h"
#include "support/MyUtils.h"
#include "support/UsableCores.h"

namespace cli {

namespace {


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

// The option text of each file of a task plan.
std::vector<PreparedTask> Prepare(const std::vector<TaskPlan>& plans) {
    std::vector<PreparedTask> tasks;
    for (const TaskPlan& plan : plans) {
        PreparedTask t;
        t.input = plan.input;
        t.in.ExtOptions = JoinLines(plan.inputOptions);
        for (const auto& line : plan.inputOptions)
            if (line.rfind("f=", 0) == 0)
                t.inputFormat = line.substr(2);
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

struct Batch {
    std::vector<PreparedTask> tasks;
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
    std::string progressTarget, logFolder;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError("option '" + args[i] + "' needs a value");
            return args[++i];
        };
        if (args[i] == "-j") {
            batch.settings.jobs = PositiveNumber("-j", value());
        } else if (args[i] == "--interval") {
            batch.settings.intervalMs = PositiveNumber("--interval", value());
        } else if (args[i] == "--progress") {
            progressTarget = value();
        } else if (args[i] == "--log-dir") {
            logFolder = value();
        } else if (args[i] == "--tasks") {
            for (auto& words : ReadTaskFile(value()))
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
        // Past the batch's words these would be read as a task's options and
        // refused as unknown, which leaves the user guessing.
        for (const char* word : {"-j", "--interval", "--progress", "--log-dir", "--tasks"})
            if (args[i] == word)
                throw UsageError("option " + args[i] +
                                 " is the batch's: give it before the tasks and -o DIR");
        if (args[i] == "--next")
            groups.emplace_back();
        else
            groups.back().push_back(args[i]);
    }
    for (auto& g : groups)
        if (!g.empty() || groups.size() > 1)
            taskWords.push_back(std::move(g));
    const std::vector<TaskPlan> plans = PlanTasks(taskWords, batch.policy);
    if (plans.empty())
        throw UsageError("no task given");
    for (const TaskPlan& plan : plans)
        for (const auto& output : plan.outputs)
            if (progressTarget == "json" && WritesStandardOutput(output.file))
                throw UsageError("--progress json and the output '" + output.file +
                                 "' would both write to standard output: give --progress json:FILE");
    RefuseFileClashes(plans);
    batch.tasks = Prepare(plans);
    OptionValueCheck values;
    for (std::size_t k = 0; k < plans.size(); ++k)
        values.Check(batch.tasks[k], plans[k].typed);
    // Made only once the whole line is sound: a wrong one writes nothing.
    if (!progressTarget.empty())
        batch.settings.progress = std::make_shared<ProgressJson>(progressTarget);
    if (!logFolder.empty())
        batch.settings.logs = std::make_shared<TaskLogs>(logFolder);
    return batch;
}

volatile std::sig_atomic_t interrupted = 0;

// The first signal stops every task cleanly; a second one, of any of them,
// ends the process at once: its outputs stay under their working names.
extern "C" void OnInterrupt(int signal) {
    if (interrupted) {
        static constexpr char Words[] = "rmconv-cli: interrupted again: ending now; the unfinished outputs stay "
                                        "under their hidden working names (.NAME.part-XXXXXX)\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, Words, sizeof Words - 1);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    interrupted = signal;
}

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &sa, nullptr);
    // A reader that goes away (a progress pipe closed early) ends what is
    // written to it, not the conversion.
    std::signal(SIGPIPE, SIG_IGN);
}

// A hook that nobody draws in: its picture stays as it is, and the task
// stops calling it.
void DropHook(ffe::THookInfo& hook) {
    hook.Update = false;
    hook.StopHook = true;
}

// The engine's verbose lines pass every level but quiet. Most are its set-up
// blocks (the stream mapping, the sizes and muxing overhead at the end) and
// its own progress figures, which the display shows; the others (a codec
// option that was not used) are for every level. The library's dumps of the
// files come at the info level. A line that begins with a blank goes on the
// block above it.
bool SetUpBlock(const ffe::TLogLine& line) {
    const auto opens = [&line](std::initializer_list<const char*> openings) {
        for (const char* opening : openings)
            if (line.Message.rfind(opening, 0) == 0)
                return true;
        return false;
    };
    if (line.Level == ffe::llVerbose)
        return opens({"Stream mapping:", "video:", "frame=", "size=", " "});
    if (line.Level == ffe::llInfo)
        return opens({"Input #", "Output #", " "});
    return false;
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
        logger.SetOnLogLine([this](const ffe::TLogLine& line) { Log(line); });
        encoder_.SetProgressInterval(settings_.intervalMs);
        if (!encoder_.LibrariesLoaded() &&
            !encoder_.LoadLibraries(ffe::TFFLoader::Instance().LibraryFolder())) {
            std::fprintf(stderr, "rmconv-cli: %s\n", encoder_.LastError().c_str());
            logger.SetOnLog(nullptr);
            outcomes.assign(tasks_.size(), {TaskState::Failed, encoder_.LastError()});
            return 1;
        }
        if (settings_.logs) {
            std::vector<std::string> inputs;
            for (const auto& v : views_)
                inputs.push_back(v.input);
            settings_.logs->open(inputs);
        }
        AddTasks();
        // A task's -loglevel has been applied by now.
        quiet_ = logger.LogLevel() == ffe::llQuiet;
        display_.setQuiet(quiet_);
        for (std::size_t k = 0; k < views_.size(); ++k)
            if (views_[k].state == TaskState::Failed || views_[k].state == TaskState::Skipped) {
                display_.changed(k);
                Ended(k);
            }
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
        return Summarize(views_, interrupted, quiet_);
    }

  private:
    static std::vector<TaskView> Views(const std::vector<PreparedTask>& tasks) {
        std::vector<TaskView> views;
        for (const auto& t : tasks) {
            TaskView v;
            v.input = t.input;
            for (const auto& o : t.outputs)
                v.outputs.push_back(o.FileName);
            if (!t.failure.empty()) {
                v.state = TaskState::Failed;
                v.reason = t.failure;
            } else if (!t.skipped.empty()) {
                v.state = TaskState::Skipped;
                v.reason = t.skipped;
            }
            views.push_back(v);
        }
        return views;
    }

    std::string Label(std::size_t k) const { return views_[k].label(k + 1, views_.size()); }

    // The lines a task logs carry its label; the set-up blocks are shown
    // only when the verbose level is asked for.
    void Log(const ffe::TLogLine& line) {
        if (SetUpBlock(line) && ffe::GetLogger().LogLevel() < ffe::llVerbose)
            return;
        const auto task = taskOfLabel_.find(line.Label);
        std::size_t from = 0;
        while (from < line.Message.size()) {
            std::size_t to = line.Message.find('\n', from);
            if (to == std::string::npos)
                to = line.Message.size();
            std::string text = line.Message.substr(from, to - from);
            from = to + 1;
            while (!text.empty() && text.back() == '\r')
                text.pop_back();
            // At -loglevel quiet a line passes only when the engine says it
            // at every level: a task's failure, which its failed line says.
            if (task == taskOfLabel_.end()) {
                if (!quiet_)
                    display_.message(text);
                continue;
            }
            if (!quiet_)
                display_.message("[" + line.Label + "] " + text);
            if (settings_.logs)
                settings_.logs->line(task->second, text);
        }
    }

    // A task the encoder refuses is failed with its reason; the others run.
    // viewOf_ is written here, before the tasks start, and only read once
    // they run, also by the hooks on the workers. A task is added under its
    // label, which its lines then carry, on this thread and on its own.
    void AddTasks() {
        for (std::size_t k = 0; k < tasks_.size(); ++k)
            taskOfLabel_[Label(k)] = k;
        for (std::size_t k = 0; k < tasks_.size(); ++k) {
            const PreparedTask& task = tasks_[k];
            if (!task.failure.empty() || !task.skipped.empty())
                continue;
            const ffe::TThreadLogLabel label(Label(k));
            ffe::TInputOptions in = task.in;
            const int index = encoder_.AddTask(task.source.empty() ? task.input : task.source, &in);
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
                views_[k].reason = FailureInWords(task.input, encoder_.LastError(), task.inputFormat);
            }
        }
    }

    ProgressEvent Event(std::size_t k) const {
        const TaskView& v = views_[k];
        ProgressEvent e;
        e.task = k + 1;
        e.input = v.input;
        e.output = v.outputs.empty() ? std::string() : v.outputs.front();
        e.percent = v.percent();
        e.time = v.seen ? static_cast<double>(v.last.OutputTime) / 1e6 : 0;
        e.fps = v.seen ? v.last.Fps : -1;
        e.size = v.seen ? v.last.OutputSize : 0;
        e.eta = v.state == TaskState::Running ? v.eta() : -1;
        e.batchEta = BatchEta(views_, start_);
        return e;
    }

    // The task's last words: its outcome in the events and in its log.
    void Ended(std::size_t k) {
        const TaskView& v = views_[k];
        const std::string outcome = v.outcome();
        if (settings_.progress) {
            ProgressEvent e = Event(k);
            e.ended = true;
            e.outcome = outcome;
            e.error = v.reason;
            settings_.progress->write(e);
        }
        if (settings_.logs)
            settings_.logs->line(k, "outcome: " + outcome + (v.reason.empty() ? "" : ": " + v.reason));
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
            if (settings_.progress)
                settings_.progress->write(Event(it->second));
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
                    v.neverStarted = stopping_ && info.TaskIndex >= startedBeforeStop_;
                    break;
                case ffe::TTaskOutcome::toFailed:
                    v.state = TaskState::Failed;
                    break;
                }
                v.reason = info.Exception ? FailureInWords(v.input, info.ExceptionMsg) : info.WarningMsg;
                v.reached = info.TimeReached;
                display_.changed(it->second);
                Ended(it->second);
            });
        });
    }

    void RunToTheEnd() {
        encoder_.StartTask(settings_.jobs > 0 ? settings_.jobs : ffe::UsableCores());
        while (!allTerminated_) {
            ffe::MainThread::waitPumping(
                [&] { return allTerminated_ || (interrupted && !stopping_); },
                std::chrono::milliseconds(50));
            if (interrupted && !stopping_) {
                stopping_ = true;
                // The tasks the encoder has not taken up yet never start.
                startedBeforeStop_ = encoder_.NextTaskIndex();
                if (!quiet_)
                    display_.message("Stopping every task...");
                encoder_.StopTask(false);
            }
        }
    }

    const std::vector<PreparedTask>& tasks_;
    const BatchSettings& settings_;
    std::vector<TaskView> views_;
    Display display_;
    const Clock::time_point start_ = Clock::now();
    std::map<int, std::size_t> viewOf_; // encoder task index -> view
    std::map<std::string, std::size_t> taskOfLabel_;
    bool quiet_ = false; // -loglevel quiet: only the failures are shown
    bool allTerminated_ = false;
    bool stopping_ = false;
    int startedBeforeStop_ = 0;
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
        Batch batch = ParseBatch(args);
        KeepStandardInput(batch.tasks);
        SettleOutputs(batch.tasks, batch.policy);
        std::vector<TaskOutcome> outcomes;
        return RunPreparedTasks(batch.tasks, batch.settings, outcomes);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 2;
    } catch (const std::runtime_error& e) { // the libraries, needed to check an option
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 1;
    }
}

} // namespace cli
