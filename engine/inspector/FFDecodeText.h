// printf-style texts of the inspector's messages (internal to the inspector).
#pragma once

#include <string>

namespace ffe::inspector {

std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace ffe::inspector
