/*
 * Checks the case-insensitive comparison of byte strings with one table, in both argument orders,
 * and that the equality function agrees with it.
 */
#include "platform/text/compare.h"

#include <gtest/gtest.h>

namespace {

// The table fixes only the sign of a result, so any positive number counts as 1 and any negative
// one as -1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Compare, Table) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view a, b;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},
        {"abc", "ABC", 0},
        {"Root Entry", "ROOT ENTRY", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"abc", "abcd", -1},
        {"", "a", -1},
        {"Z", "_", -1},  // letters fold to upper case: 'Z' < '_'
        {"z", "_", -1},
        {"a", "[", -1},
        {"@", "a", -1},
        {"\xC4", "\xE4", -1},  // 1252 letters do not fold
        {"\xE4", "a", 1},      // bytes compare unsigned
        {"\x7F", "\x80", -1},
        {"a\0b"sv, "a\0c"sv, -1},  // NULs are ordinary bytes
        {"a\0"sv, "a"sv, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
        EXPECT_EQ(Sign(AnsiCompareTextInsensitive(c.a, c.b)), c.sign);
        // Swapping the arguments must turn the sign around, which a sort relies on.
        EXPECT_EQ(Sign(AnsiCompareTextInsensitive(c.b, c.a)), -c.sign);
        EXPECT_EQ(AnsiSameTextInsensitive(c.a, c.b), c.sign == 0);
    }
}

}  // namespace
