// How many processors this process may run on (its affinity mask, as set by
// taskset or a container), at least 1: how many encoders run side by side
// by default.
#pragma once

namespace ffe {

int UsableCores();

} // namespace ffe
