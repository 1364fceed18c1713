// The format's sibling order and the rules for new element names.
#include "platform/storage/internal/name_order.h"

#include <gtest/gtest.h>

namespace {

// One pair of names with the expected sign of their comparison: -1 when a sorts first, 0 when both
// count as the same name.
struct OrderCase {
    const char* label;
    std::u16string a;
    std::u16string b;
    int sign;  // of CompareNames(a, b)
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

class NameOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(NameOrderTest, ComparesByLengthThenSimpleUppercase) {
    const OrderCase& c = GetParam();
    int result = storage::CompareNames(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since its size carries no meaning. Swapping the arguments
    // must give the opposite sign, as a sorted sibling tree needs.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    int reverse = storage::CompareNames(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
}

// Length decides first, so "ZZ" comes before "AAA". Otherwise uppercased units are compared: '_'
// (0x5F) sorts after 'z' because that becomes 'Z' (0x5A), while the raw 'z' (0x7A) would sort
// after it.
INSTANTIATE_TEST_SUITE_P(
    Pairs, NameOrderTest,
    testing::Values(OrderCase{"ShorterFirst", u"ZZ", u"AAA", -1},
                    OrderCase{"AsciiCaseFolds", u"contents", u"CONTENTS", 0},
                    OrderCase{"SameLengthByUppercase", u"abc", u"ABD", -1},
                    OrderCase{"UnderscoreAfterUppercaseLetters", u"_", u"z", 1},
                    OrderCase{"LatinOneFolds", u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
                    OrderCase{"GreekFolds", u"\u03b1\u03b2", u"\u0391\u0392", 0},
                    OrderCase{"CyrillicFolds", u"\u0436", u"\u0416", 0},
                    OrderCase{"SharpSIsNotExpanded", u"\u00df", u"S", 1},
                    OrderCase{"DotlessIUppercasesToI", u"\u0131", u"I", 0},
                    OrderCase{"SurrogatesCompareAsUnits", u"\xD83D\xDE00", u"\xD83D\xDE01", -1},
                    OrderCase{"ControlCharactersFirst", u"\x0005X", u"AX", -1}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.label); });

TEST(NameRulesTest, NewNames) {
    EXPECT_TRUE(storage::IsValidNewName(u"Data"));
    EXPECT_TRUE(storage::IsValidNewName(u"\x0001CompObj"));
    EXPECT_TRUE(storage::IsValidNewName(std::u16string(31, u'x')));
    EXPECT_FALSE(storage::IsValidNewName(std::u16string(32, u'x')));
    EXPECT_FALSE(storage::IsValidNewName(u""));
    for (const char16_t* bad : {u"a/b", u"a\\b", u"a:b", u"a!b"}) EXPECT_FALSE(storage::IsValidNewName(bad));
}

}  // namespace
