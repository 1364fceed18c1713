// libFuzzer target of the property-set codec: bytes as a property-set
// stream (fuzz/propset_fuzz_entry.h). Built like the other targets (see
// fuzz/run.sh for the clang configuration) and run with
//   build/fuzz/bin/propset_decode_fuzzer fuzz/corpus/propset_decode
//     -max_total_time=1800 -max_len=16384 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256
#include "fuzz/propset_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PropsetFuzzOne(data, size);
    return 0;
}
