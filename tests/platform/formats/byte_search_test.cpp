// The fixed-pattern search: matches inside and across chunks however the
// data is cut, against a plain reference search; text encodings; hex input.
#include <gtest/gtest.h>

#include <random>

#include "platform/formats/byte_search.h"

namespace {

using formats::ByteMatch;
using formats::ByteSearch;
using formats::TextEncoding;

using Found = std::vector<std::pair<std::uint64_t, std::size_t>>;

// Every (offset, pattern) where a pattern occurs, by offset then pattern.
Found Reference(const std::string& data, const std::vector<std::string>& patterns) {
    // Brute force kept independent of the code under test. Callers compare whole vectors, so the
    // order of the two loops is part of the result.
    Found found;
    for (std::size_t at = 0; at < data.size(); ++at) {
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            // An empty pattern would compare equal at every offset, so it is skipped. Near the end
            // compare() clips the data, so "cd" against a final "c" is unequal and no bounds check
            // is needed.
            if (!patterns[p].empty() && data.compare(at, patterns[p].size(), patterns[p]) == 0)
                found.emplace_back(at, p);
        }
    }
    return found;
}

// Feeds `data` in chunks of the given sizes (the last size repeats).
Found Search(const std::string& data, const std::vector<std::string>& patterns, const std::vector<std::size_t>& cuts) {
    // One search object takes all the chunks, so a match that spans a cut can only be found
    // through what it keeps between calls.
    ByteSearch search(patterns);
    Found found;
    std::size_t at = 0, cut = 0;
    while (at < data.size()) {
        // The index stops at the last entry: cuts {3, 1} over 8 bytes give chunks of 3, 1, 1, 1,
        // 1, 1. The list must not be empty, or size() - 1 wraps, and a size of 0 would never
        // advance the loop.
        const std::size_t size = std::min(cuts[std::min(cut++, cuts.size() - 1)], data.size() - at);
        EXPECT_TRUE(search.Feed(std::string_view(data).substr(at, size), [&](const ByteMatch& match) {
            found.emplace_back(match.offset, match.pattern);
            return true;
        }));
        at += size;
    }
    // Counts every byte handed in, including those still held back for a possible match; Finish
    // then reports what was held and sets the count back to 0.
    EXPECT_EQ(search.fed(), data.size());
    EXPECT_TRUE(search.Finish([&](const ByteMatch& match) {
        found.emplace_back(match.offset, match.pattern);
        return true;
    }));
    EXPECT_EQ(search.fed(), 0u);
    return found;
}

TEST(ByteSearch, FindsEveryMatchHoweverTheDataIsCut) {
    const struct {
        const char* name;
        std::string data;
        std::vector<std::string> patterns;
        std::vector<std::size_t> cuts;
        // Pairs of offset in the whole data, not in the chunk, and index into patterns.
        Found expected;
    } cases[] = {
        {"one chunk", "xxabcxxabc", {"abc"}, {100}, {{2, 0}, {7, 0}}},
        {"split inside the match", "xxabcxx", {"abc"}, {3, 100}, {{2, 0}}},
        {"byte by byte", "abcabc", {"abc"}, {1}, {{0, 0}, {3, 0}}},
        {"overlapping", "aaaa", {"aa"}, {1}, {{0, 0}, {1, 0}, {2, 0}}},
        {"across three chunks", "-abcdef-", {"abcdef"}, {2, 2, 2, 2}, {{1, 0}}},
        {"two patterns at one offset, in pattern order", "xabc", {"abc", "ab"}, {2}, {{1, 0}, {1, 1}}},
        {"short pattern inside the kept tail", "abcdefgh", {"abcdefgh", "cd"}, {3, 1}, {{0, 0}, {2, 1}}},
        {"at the very start and end", "abzzab", {"ab"}, {5, 1}, {{0, 0}, {4, 0}}},
        {"empty pattern never matches", "abc", {"", "b"}, {1}, {{1, 1}}},
        {"longer than the data", "abc", {"abcd"}, {1}, {}},
        {"NUL bytes", std::string("\0a\0\0a\0", 6), {std::string("a\0", 2)}, {1}, {{1, 0}, {4, 0}}},
    };
    // The "kept tail" row shows why order matters. With cuts {3, 1}, "cd" at offset 2 is complete
    // after the second chunk, but "abcdefgh" at offset 0 is settled only by the last byte. As the
    // result must be sorted by offset, the short match has to wait for the long one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search(c.data, c.patterns, c.cuts), c.expected);
        // Running the reference over the same rows checks the hand-written expectations, and the
        // reference itself before the random test relies on it.
        EXPECT_EQ(Reference(c.data, c.patterns), c.expected);
    }
}

TEST(ByteSearch, AgreesWithTheReferenceOnRandomData) {
    // The fixed seed makes every run use the same inputs, so a failing round number can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // A small alphabet makes matches and near misses frequent.
        std::string data(random() % 300, '\0');
        for (char& c : data) c = static_cast<char>('a' + random() % 3);
        std::vector<std::string> patterns(1 + random() % 3);
        // Patterns of 1 to 6 bytes against chunks of 1 to 9 make many matches straddle a cut. Two
        // patterns may come out equal; both must then be reported, each under its own index.
        for (std::string& pattern : patterns) {
            pattern.resize(1 + random() % 6);
            for (char& c : pattern) c = static_cast<char>('a' + random() % 3);
        }
        std::vector<std::size_t> cuts(1 + random() % 5);
        // The 1 + keeps each chunk non-empty, which Search needs to make progress.
        for (std::size_t& cut : cuts) cut = 1 + random() % 9;
        EXPECT_EQ(Search(data, patterns, cuts), Reference(data, patterns));
    }
}

TEST(ByteSearch, StopsWhenAskedAndGoesOnAfterTheChunk) {
    ByteSearch search({"ab"});
    std::vector<std::uint64_t> offsets;
    // Records the match, then asks the search to stop by returning false.
    auto first_only = [&](const ByteMatch& match) {
        offsets.push_back(match.offset);
        return false;
    };
    // Stopping at offset 0 drops the second "ab" at offset 2, yet the whole chunk still counts as
    // fed.
    EXPECT_FALSE(search.Feed("abab", first_only));
    EXPECT_EQ(offsets, std::vector<std::uint64_t>({0}));
    // Four bytes came before, so "ab" at index 1 of this chunk is offset 5. The match dropped at
    // offset 2 does not turn up later.
    EXPECT_FALSE(search.Feed("xab", first_only));
    EXPECT_EQ(offsets, std::vector<std::uint64_t>({0, 5}));
    EXPECT_TRUE(search.Feed("x", first_only));
    EXPECT_TRUE(search.Finish(first_only));
    search.Reset();
    EXPECT_EQ(search.fed(), 0u);
    // Nothing of the data before the reset is kept: "a" then "b" is no match.
    EXPECT_TRUE(search.Feed("a", first_only));
    // Without this reset the kept "a" would join the next "b" and add a match.
    search.Reset();
    EXPECT_TRUE(search.Feed("b", first_only));
    EXPECT_TRUE(search.Finish(first_only));
    EXPECT_EQ(offsets, std::vector<std::uint64_t>({0, 5}));
    // A short pattern's match in the held-back end is reported by Finish.
    ByteSearch shorter({"abc", "c"});
    // The longest pattern has three bytes, so the "c" at offset 2 is held back: a longer match
    // could still start there. Feed therefore has nothing to report and returns true.
    EXPECT_TRUE(shorter.Feed("xxc", first_only));
    EXPECT_FALSE(shorter.Finish(first_only));
    EXPECT_EQ(offsets, std::vector<std::uint64_t>({0, 5, 2}));
}

TEST(ByteSearch, EncodesTextAsStored) {
    const struct {
        const char* name;
        std::u16string text;
        TextEncoding encoding;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"1252 ASCII", u"Ab", TextEncoding::kWindows1252, true, "Ab"},
        {"1252 euro and e acute", u"\u20AC\u00E9", TextEncoding::kWindows1252, true, "\x80\xE9"},
        {"1252 lacks Cyrillic", u"\u0416", TextEncoding::kWindows1252, false, ""},
        {"UTF-16LE", u"A\u20AC", TextEncoding::kUtf16Le, true, std::string("A\0\xAC\x20", 4)},
        {"empty", u"", TextEncoding::kUtf16Le, false, ""},
    };
    // Text that the encoding cannot hold fails instead of being replaced, and so does empty text.
    // In UTF-16LE the low byte comes first, so U+20AC is stored as AC 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        EXPECT_EQ(formats::EncodeSearchText(c.text, c.encoding, &bytes), c.ok);
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

// Digits may be in either case and spaces may separate bytes but not split one: "4d 5a" is
// accepted and "4 D" is refused.
TEST(ByteSearch, ReadsHexPatterns) {
    const struct {
        const char* text;
        bool ok;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"4D5a90", true, "\x4D\x5A\x90", ""},
        {"4d 5a  00", true, std::string("\x4D\x5A\x00", 3), ""},
        {"4D5", false, "", "a byte needs two hexadecimal digits"},
        {"4 D", false, "", "a byte needs two hexadecimal digits"},
        {"4G", false, "", "'G' is not a hexadecimal digit"},
        {"  ", false, "", "no bytes to search for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes, error;
        EXPECT_EQ(formats::ParseHexPattern(c.text, &bytes, &error), c.ok);
        // The bytes are checked only on success and the message only on failure; nothing is
        // asserted about the other output.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
