/*
 * Looks for a file about to join a batch among the files its tasks already hold, and words the
 * refusal when one would destroy the other. Both checks share one search, with a pointer to member
 * choosing inputs or outputs, and an empty text means no clash.
 */
#include "encoder/FFEncodeFiles.h"

namespace ffe {

namespace {

// The first task (index) holding a file that is the same as identity, or -1.
int Holder(const std::vector<const TTaskFiles*>& tasks, const TFileIdentity& identity,
           std::vector<TBatchFile> TTaskFiles::*role) {
    // Null entries are passed over but still counted, so the result stays a position in the batch.
    for (std::size_t t = 0; t < tasks.size(); ++t)
        if (tasks[t])
            for (const auto& file : tasks[t]->*role)
                if (SameFile(file.Identity, identity))
                    return static_cast<int>(t);
    return -1;
}

std::string TaskName(std::size_t task) {
    return "task " + std::to_string(task + 1);
}

} // namespace

TBatchFile BatchFile(const std::string& name) {
    return {name, IdentifyFile(name)};
}

std::string InputClash(const std::vector<const TTaskFiles*>& tasks, std::size_t task,
                       const TBatchFile& file) {
    // The task's own outputs are searched too. Two tasks may share an input, so inputs are not
    // compared with inputs.
    const int writer = Holder(tasks, file.Identity, &TTaskFiles::Outputs);
    if (writer < 0)
        return {};
    return "Input file '" + file.Name + "' of " + TaskName(task) + " is the output of " +
           TaskName(static_cast<std::size_t>(writer)) + " (it would be overwritten)";
}

std::string OutputClash(const std::vector<const TTaskFiles*>& tasks, std::size_t task,
                        const TBatchFile& file) {
    // Inputs come first, so the loss of a source is reported before a doubled output.
    if (const int reader = Holder(tasks, file.Identity, &TTaskFiles::Inputs); reader >= 0)
        return "Output file '" + file.Name + "' of " + TaskName(task) + " is the input of " +
               TaskName(static_cast<std::size_t>(reader)) + " (it would be destroyed)";
    if (const int writer = Holder(tasks, file.Identity, &TTaskFiles::Outputs); writer >= 0)
        return "Output file '" + file.Name + "' of " + TaskName(task) + " is also the output of " +
               TaskName(static_cast<std::size_t>(writer));
    return {};
}

} // namespace ffe
