// Why a task failed, in words a user understands: the common failures get a
// plain sentence, the library's text follows in parentheses.
#pragma once

#include <string>

namespace cli {

// reason: the task's failure as the engine reports it. The input's name is
// left out of the result, since the line that shows it names the file.
// forcedFormat: the input format -f asked for, if any.
std::string FailureInWords(const std::string& input, const std::string& reason,
                           const std::string& forcedFormat = {});

} // namespace cli
