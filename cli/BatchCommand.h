// The batch runner behind --batch and --profile: tasks already made into the
// encoder's records, converted N at once with progress on stderr and a
// summary at the end.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/FFEncode.h"

namespace cli {

class ProgressJson;
class TaskLogs;

struct PreparedTask {
    std::string input; // shown in the progress and the summary
    std::string source; // what the encoder opens, when not input (standard input kept in a file)
    std::string inputFormat; // -f before -i: the format the input is read as
    ffe::TInputOptions in;
    std::vector<ffe::TOutputOptions> outputs; // FileName filled in
    // Set when the task could not be made: it counts as failed with this reason.
    std::string failure;
    // Set when the task is not to run: why (its existing output is kept).
    std::string skipped;
};

// Skipped: not to run, its existing output kept (-n, or the user said no).
enum class TaskState { Waiting, Running, Finished, FinishedWithWarnings, Failed, Stopped, Skipped };

struct TaskOutcome {
    TaskState state = TaskState::Waiting;
    std::string reason;
};

struct BatchSettings {
    int jobs = 0;         // 0: as many as the process has cores
    int intervalMs = 500; // between two progress reports of a task
    // Called on the task's worker thread with the task's position in the
    // list. A hook a task asks for and no one draws in stops at once, so that
    // its pictures are not converted for nothing.
    std::function<void(std::size_t task, ffe::THookInfo& hook)> outputHook;
    std::shared_ptr<ProgressJson> progress; // --progress json[:FILE]
    std::shared_ptr<TaskLogs> logs;         // --log-dir DIR
};

// Exit code: 0 when every task finished, 3 when they all finished but some
// from a damaged source, 1 when one failed or was stopped, 130 after Ctrl+C
// (every task stopped cleanly). outcomes gets one entry a task.
int RunPreparedTasks(const std::vector<PreparedTask>& tasks, const BatchSettings& settings,
                     std::vector<TaskOutcome>& outcomes);

} // namespace cli
