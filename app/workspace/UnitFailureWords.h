// What went wrong with a file, in the interface's language: the kinds the
// command line also names, read from the engine's text by the same rules.
#pragma once

#include <string>

#include <QString>

namespace workspace {

// The words for a failure of input (a path as the file system holds it);
// reason: the engine's text. Empty words when the text has no plainer form.
QString FailureWords(const std::string& input, const std::string& reason);

} // namespace workspace
