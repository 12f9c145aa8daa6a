// The tasks a command line asks for: each group of words (a task, or with
// -o DIR a task per input file) made into the encoder's input and outputs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "OutputNaming.h"

namespace cli {

struct OutputSpec {
    std::vector<std::string> options; // name=value lines
    std::string file;
};

// The words each option line ("s=abc") of a task was typed as ("-s abc").
using TypedWords = std::map<std::string, std::string>;

struct TaskPlan {
    std::vector<std::string> inputOptions;
    std::string input;
    std::vector<OutputSpec> outputs;
    TypedWords typed; // for messages
};

// groups: the words of each task (--next apart). The command line's own
// words of every group go to policy, which holds for the whole batch.
// Raises UsageError naming the word that is wrong.
std::vector<TaskPlan> PlanTasks(const std::vector<std::vector<std::string>>& groups,
                                OutputPolicy& policy);

} // namespace cli
