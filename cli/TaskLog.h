// --log-dir DIR: one log file per task of a batch, "N-NAME.log" after the
// task's position and its input's name, holding the task's lines and, last,
// its outcome.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cli {

class TaskLogs {
  public:
    // Creates the folder; raises UsageError when it cannot.
    explicit TaskLogs(std::string folder);
    // Opens the files of a batch of these inputs (empty files, replacing
    // those of an earlier run).
    void open(const std::vector<std::string>& inputs);
    void line(std::size_t task, const std::string& text);
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::vector<std::unique_ptr<std::ofstream>> files_;
};

} // namespace cli
