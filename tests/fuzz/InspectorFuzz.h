// One hostile input through the inspector: the body of the inspector fuzzer
// and of the regression cases of the robustness suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Binds the media libraries once and quiets their log; false when they
// cannot be loaded (the reason in error).
bool LoadEngine(std::string& error);

// Opens data as a file through a custom I/O context (no file on disk),
// describes it and decodes its first picture into a bitmap. Every step is
// bounded in time. Returns how far it got: 0 not opened, 1 opened, 2 a
// picture decoded.
int RunInput(const uint8_t* data, std::size_t size);

} // namespace fuzz
