// libFuzzer target: arbitrary bytes planned for recovery as a compound
// file, the plan's promises checked (see recovery_fuzz_entry.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/recovery_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzzing::PlanAndCheckRecovery(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
