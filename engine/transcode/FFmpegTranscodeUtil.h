// Small helpers shared by the set-up, the main loop and the report.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "support/FFLoad.h"

namespace ffe {

// printf into a std::string of any length.
inline std::string TextFmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string TextFmt(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

inline constexpr AVRational MicrosecondBase{1, AV_TIME_BASE};

// A stream's position in seconds from a time in its time base.
inline double Seconds(int64_t ts, AVRational timeBase) {
    return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(timeBase);
}

} // namespace ffe
