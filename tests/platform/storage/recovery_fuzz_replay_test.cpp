// Replays the recovery fuzz target's stored corpus through its entry
// function, with the analysis target's and the engine's file targets'
// stored inputs: each plan keeps the recovery layer's promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/recovery_fuzz_entry.h"

namespace {

TEST(RecoveryFuzzReplayTest, EveryStoredInputIsPlannedWithinItsPromises) {
    int replayed = 0;
    for (const char* target : {"recovery", "analysis", "open_walk", "open_modify"}) {
        for (const std::string& dir : {std::string(FUZZ_SOURCE_DIR "/corpus/") + target,
                                      std::string(HARDENING_SOURCE_DIR "/data/fuzz-") + target}) {
            if (!std::filesystem::is_directory(dir)) continue;
            for (const auto& item : std::filesystem::directory_iterator(dir)) {
                std::ifstream in(item.path(), std::ios::binary);
                const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                EXPECT_EQ(fuzzing::PlanAndCheckRecovery(bytes.data(), bytes.size()), "") << item.path();
                ++replayed;
            }
        }
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
