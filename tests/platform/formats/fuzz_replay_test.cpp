// The stored corpus of the VBA fuzz target, replayed: every input keeps to
// the target's rules (fuzz/vba_fuzz_entry.h), which abort the run when one
// breaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/vba_fuzz_entry.h"

TEST(VbaFuzzReplay, EveryStoredInputKeepsTheRules) {
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_SOURCE_DIR "/corpus/vba_decompress")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        VbaFuzzOne(bytes.data(), bytes.size());
        ++replayed;
    }
    EXPECT_GE(replayed, 10u);
}
