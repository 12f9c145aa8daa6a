// The command-line form of one conversion task:
//   [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT]...
// Options use the task's own option names ("-vcodec copy", "-ss 2"); an
// option that stands alone ("-an") gets an empty value. A file name that
// begins with "-" is given as "./-name", or after "--".
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TaskArgument {
    enum Kind { Option, Input, Output };
    Kind kind;
    std::string name;  // the option's name without "-", or the file name
    std::string value; // the option's value
};

// What the task's option table says of an option: it takes no value; it is
// consumed by the next input, and so belongs before "-i".
bool TakesNoValue(const std::string& name);
bool AppliesToInputOnly(const std::string& name);

// The steps of one task in command-line order. Raises UsageError for a
// missing value, a missing input or a missing output.
std::vector<TaskArgument> ParseTaskArguments(const std::vector<std::string>& args);

} // namespace cli
