// How many processors this process may run on (its affinity mask, as set by
// taskset or a container), at least 1.
#pragma once

namespace ffe {

int UsableCores();

} // namespace ffe
