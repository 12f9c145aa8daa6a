/*
 * Counts the processors in the affinity mask; when that query fails, the hardware's count stands
 * in, or 1.
 */
#include "UsableCores.h"

#include <sched.h>

#include <thread>

namespace ffe {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? int(all) : 1;
}

} // namespace ffe
