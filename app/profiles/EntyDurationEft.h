// The clip range of one conversion item.
#pragma once

#include <cstdint>

class TDurationEft {
public:
    bool Enabled = false;
    int64_t StartTime = 0; // microseconds into the source
    int SelStart = 0;      // the effects editor's track bar positions,
    int64_t Duration = 0;  // microseconds, end minus start
    int SelEnd = 0;        // kept to show the range again
};
