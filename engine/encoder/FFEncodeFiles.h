// The files of each task of a batch, and the two clashes that would destroy
// one of them: an output that is an input of any task (writing it truncates
// the source), and two outputs that are one file (the second overwrites the
// first while both run). Both are refused before anything is opened.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/MyUtils.h"

namespace ffe {

struct TBatchFile {
    std::string Name; // as given
    TFileIdentity Identity;
};

struct TTaskFiles {
    std::vector<TBatchFile> Inputs, Outputs;
};

TBatchFile BatchFile(const std::string& name);

// Why file cannot be a new input (or output) of tasks[task]; empty when it
// can. The texts number the tasks from 1, in the order given; task may be
// tasks.size(), a task not yet in the batch.
std::string InputClash(const std::vector<const TTaskFiles*>& tasks, std::size_t task,
                       const TBatchFile& file);
std::string OutputClash(const std::vector<const TTaskFiles*>& tasks, std::size_t task,
                        const TBatchFile& file);

} // namespace ffe
