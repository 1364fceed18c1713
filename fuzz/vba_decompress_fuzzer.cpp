// libFuzzer target of the VBA decoders: bytes as a compressed container and
// as a dir stream (fuzz/vba_fuzz_entry.h). Built like the other targets
// (see fuzz/run.sh for the clang configuration) and run with
//   build/fuzz/bin/vba_decompress_fuzzer fuzz/corpus/vba_decompress
//     -max_total_time=1800 -max_len=16384 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256
#include "fuzz/vba_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VbaFuzzOne(data, size);
    return 0;
}
