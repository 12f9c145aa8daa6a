// Option values judged before anything is handed to the encoder: a value the
// task's own handlers refuse is a malformed command line naming the words
// it was typed as, not a task that fails.
#pragma once

#include <set>
#include <string>

#include "BatchCommand.h"
#include "TaskPlans.h"

namespace cli {

class OptionValueCheck {
  public:
    // Applies the task's records, as the encoder does, to a task of no file.
    // Raises UsageError ("-s abc: Incorrect frame size") for the first call
    // that raises or makes the libraries log an error, for a format asked
    // for that no library has, and for an output whose name tells no format.
    void Check(const PreparedTask& task, const TypedWords& typed);

  private:
    std::set<std::string> checked_; // records judged already (-o DIR repeats them)
};

} // namespace cli
