// A stream's times: the microsecond base and a time stamp in seconds, as the
// set-up, the main loop and the report use them.
#pragma once

#include <cstdio>
#include <string>

#include "support/FFLoad.h"
#include "support/MyUtils.h"

namespace ffe {

inline constexpr AVRational MicrosecondBase{1, AV_TIME_BASE};

// A stream's position in seconds from a time in its time base.
inline double Seconds(int64_t ts, AVRational timeBase) {
    return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(timeBase);
}

} // namespace ffe
