/*
 * Keeps one open log file per task of a batch. open has to run before line, whose task number
 * counts from 0 while the file names count from 1.
 */
#include "TaskLog.h"

#include <filesystem>

#include "TaskArguments.h"

namespace cli {

TaskLogs::TaskLogs(std::string folder) : folder_(std::move(folder)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // The test is the folder itself, not the error, so one that exists already is accepted.
    if (!std::filesystem::is_directory(folder_))
        throw UsageError("cannot make the log folder '" + folder_ + "'" +
                         (error ? ": " + error.message() : std::string()));
}

void TaskLogs::open(const std::vector<std::string>& inputs) {
    files_.clear();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Only the last part of the path is used; the number keeps equal names apart, as in
        // "1-a.rm.log" and "2-a.rm.log".
        const std::string name = std::filesystem::path(inputs[k]).filename().string();
        const auto path = std::filesystem::path(folder_) / (std::to_string(k + 1) + "-" + name + ".log");
        files_.push_back(std::make_unique<std::ofstream>(path));
        if (!*files_.back())
            throw UsageError("cannot write the log file '" + path.string() + "'");
    }
}

void TaskLogs::line(std::size_t task, const std::string& text) {
    // A task without a file is passed over. Flushing lets the log be read while the task runs.
    if (task < files_.size())
        *files_[task] << text << '\n' << std::flush;
}

} // namespace cli
