// One hostile input through short conversions: the body of the conversion
// fuzzer and of the regression cases of the robustness suite.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Converts the first seconds of data, read through a custom I/O context, to
// MP4 (re-encoded) and as a stream copy into rm and into Matroska, every
// output written to memory. The engine must be loaded (LoadEngine). Returns
// how many of the conversions completed.
int ConvertInput(const uint8_t* data, std::size_t size);

} // namespace fuzz
