// libFuzzer target: a sequence of calls on a compound file, checked against
// a model (see storage_fuzz_entries.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/storage_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzzing::RunApiOperations(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
