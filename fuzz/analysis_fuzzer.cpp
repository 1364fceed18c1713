// libFuzzer target: arbitrary bytes analysed as a compound file, every
// sector accounted for (see analysis_fuzz_entry.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/analysis_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzzing::AnalyzeAndAccount(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
