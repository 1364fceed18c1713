// Replays the stored corpora of the analysis and recovery fuzz targets
// through both their entry functions, and with them every stored input of
// the engine's file targets: each keeps the analysis layer's promises and
// those of its recovery plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/analysis_fuzz_entry.h"
#include "fuzz/recovery_fuzz_entry.h"

namespace {

TEST(AnalysisFuzzReplayTest, EveryStoredInputIsAccountedForAndPlanned) {
    int replayed = 0;
    for (const char* target : {"analysis", "recovery", "open_walk", "open_modify"}) {
        for (const std::string& dir : {std::string(FUZZ_SOURCE_DIR "/corpus/") + target,
                                      std::string(HARDENING_SOURCE_DIR "/data/fuzz-") + target}) {
            if (!std::filesystem::is_directory(dir)) continue;
            for (const auto& item : std::filesystem::directory_iterator(dir)) {
                std::ifstream in(item.path(), std::ios::binary);
                const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                EXPECT_EQ(fuzzing::AnalyzeAndAccount(bytes.data(), bytes.size()), "") << item.path();
                EXPECT_EQ(fuzzing::PlanAndCheckRecovery(bytes.data(), bytes.size()), "") << item.path();
                ++replayed;
            }
        }
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
