// Replays every stored input of the fuzz targets through the targets' own
// entry functions: the corpus each target grew (fuzz/corpus/TARGET) and the
// inputs that once crashed, hung or allocated too much (data/fuzz-TARGET).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fuzz/storage_fuzz_entries.h"

namespace {

struct Target {
    const char* name;
    std::function<std::string(const std::uint8_t*, std::size_t)> entry;
};

void PrintTo(const Target& c, std::ostream* os) { *os << c.name; }

class FuzzReplayTest : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplayTest, EveryStoredInputKeepsThePromises) {
    const Target& target = GetParam();
    int replayed = 0;
    for (const std::string& dir : {std::string(FUZZ_SOURCE_DIR "/corpus/") + target.name,
                                  std::string(HARDENING_SOURCE_DIR "/data/fuzz-") + target.name}) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& item : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(item.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(target.entry(bytes.data(), bytes.size()), "") << item.path();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no stored inputs for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest,
                         testing::Values(Target{"open_walk", fuzzing::OpenAndWalk}, Target{"open_modify", fuzzing::OpenModifyReopen},
                                         Target{"api", fuzzing::RunApiOperations}),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
