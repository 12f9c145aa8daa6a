// Standard input and output as a task's files. The engine opens its input
// once to set the task up and again to run it, which a pipe cannot give
// twice, so standard input is first kept in a temporary file that no name
// holds.
#pragma once

#include <string>
#include <vector>

#include "BatchCommand.h"

namespace cli {

// The name that reads standard input ("-" is given as this).
inline constexpr const char* StandardInputName = "pipe:0";

// Whether an output of that name writes standard output.
bool WritesStandardOutput(const std::string& output);

// Reads standard input to its end into an unlinked temporary file and makes
// the task that reads it (at most one: UsageError otherwise) open that file.
// Raises std::runtime_error when the file cannot be made or written.
void KeepStandardInput(std::vector<PreparedTask>& tasks);

} // namespace cli
