// libFuzzer entry points; FUZZ_BODY names the harness's body.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ConvertFuzz.h"
#include "InspectorFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!fuzz::LoadEngine(error)) {
        std::fprintf(stderr, "fuzz: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

// FUZZ_BODY must expand to something callable with data and size; its result is dropped, since
// libFuzzer gives nonzero returns their own meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_BODY(data, size);
    return 0;
}
