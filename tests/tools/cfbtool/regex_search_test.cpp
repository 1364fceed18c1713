// The streaming regular-expression search: the same matches however the
// bytes are cut into chunks, within the length it follows a match for.
#include <gtest/gtest.h>

#include "tools/cfbtool/regex_search.h"

namespace {

using Found = std::vector<std::pair<std::uint64_t, std::size_t>>;

// Feeds `data` in pieces of `chunk` bytes and collects each match with its offset from the start
// of all the data, not of the piece. `chunk` must not be zero, or the loop would never advance.
// Finish has to follow the last piece, because a match touching the end of the data can only be
// settled there.
Found Search(const char* expression, const std::string& data, std::size_t chunk) {
    std::unique_ptr<RegexSearch> search;
    std::string error;
    EXPECT_TRUE(RegexSearch::Compile(expression, &search, &error)) << error;
    Found found;
    const RegexSearch::OnMatch collect = [&](std::uint64_t offset, std::size_t length) {
        found.emplace_back(offset, length);
        return true;
    };
    for (std::size_t at = 0; at < data.size(); at += chunk)
        EXPECT_TRUE(search->Feed(std::string_view(data).substr(at, chunk), collect));
    EXPECT_TRUE(search->Finish(collect));
    return found;
}

TEST(RegexSearch, FindsTheSameMatchesHoweverTheBytesAreCut) {
    // The first text covers bytes 65530 to 65541 and so crosses 65536; the second occupies the
    // last three bytes.
    std::string big(200000, '.');
    big.replace(65530, 12, "begin---end!");
    big.replace(199997, 3, "end");
    const struct {
        const char* name;
        const char* expression;
        std::string data;
        Found expected;
    } cases[] = {
        {"leftmost, not overlapping", "aa", "aaaaa", {{0, 2}, {2, 2}}},
        {"bytes as Latin-1, any byte with dot", "\xE9.\\x00", std::string("x\xE9\n\0", 4), {{1, 3}}},
        {"a match of no bytes is skipped", "b*", "abba", {{1, 2}}},
        {"start of the data only", "^a", "aa", {{0, 1}}},
        {"word boundary looks at the byte before", "\\bend", "weekend end", {{8, 3}}},
        {"across the hold-back window", "begin-+end", big, {{65530, 11}}},
        {"at the very end", "end$", big, {{199997, 3}}},
    };
    for (const auto& c : cases) {
        // Chunks of one byte cut every longer match apart, while the last size delivers everything
        // at once. "^a" must still match only at offset 0, even when the second "a" opens a new
        // chunk.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{70000}, c.data.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            EXPECT_EQ(Search(c.expression, c.data, chunk), c.expected);
        }
    }
}

// A run ten bytes over the limit is reported as two matches: one of full length and, starting
// where that ended, one of ten bytes.
TEST(RegexSearch, FollowsAMatchForItsLimitOnly) {
    const std::string run(kMaxRegexMatch + 10, 'a');
    EXPECT_EQ(Search("a+", run, 4096), Found({{0, kMaxRegexMatch}, {kMaxRegexMatch, 10}}));
}

TEST(RegexSearch, RefusesWhatIsNoExpression) {
    std::unique_ptr<RegexSearch> search;
    std::string error;
    EXPECT_FALSE(RegexSearch::Compile("a(", &search, &error));
    EXPECT_EQ(error, "missing ): a(");
    EXPECT_FALSE(RegexSearch::Compile("a{2000}{2000}", &search, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
