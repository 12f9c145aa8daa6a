// libFuzzer entry points for the inspector harness.
#include <cstdio>
#include <string>

#include "InspectorFuzz.h"

// libFuzzer calls this once before the first input; abort stops the process there, so no input
// runs without the libraries.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!fuzz::LoadEngine(error)) {
        std::fprintf(stderr, "fuzz_inspector: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunInput(data, size);
    return 0;
}
