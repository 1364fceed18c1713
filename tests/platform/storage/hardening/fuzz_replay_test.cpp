// Replays every stored input of the fuzz targets through the targets' own
// entry functions: the corpus each target grew (fuzz/corpus/TARGET), the
// inputs that once crashed, hung or allocated too much (data/fuzz-TARGET),
// and for the targets that take files the whole real and malformed files
// their runs start from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "fuzz/storage_fuzz_entries.h"

namespace {

struct Target {
    const char* name;
    std::function<std::string(const std::uint8_t*, std::size_t)> entry;
    bool takes_files;
};

void PrintTo(const Target& c, std::ostream* os) { *os << c.name; }

class FuzzReplayTest : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplayTest, EveryStoredInputKeepsThePromises) {
    const Target& target = GetParam();
    int replayed = 0;
    std::vector<std::string> dirs = {std::string(FUZZ_SOURCE_DIR "/corpus/") + target.name,
                                     std::string(HARDENING_SOURCE_DIR "/data/fuzz-") + target.name};
    if (target.takes_files) {
        dirs.push_back(STORAGE_CORPUS_DIR "/real");
        dirs.push_back(STORAGE_CORPUS_DIR "/malformed");
    }
    for (const std::string& dir : dirs) {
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
                         testing::Values(Target{"open_walk", fuzzing::OpenAndWalk, true},
                                         Target{"open_modify", fuzzing::OpenModifyReopen, true},
                                         Target{"api", fuzzing::RunApiOperations, false}),
                         [](const testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
