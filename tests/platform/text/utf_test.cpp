/*
 * Exercises the conversions between UTF-8, UTF-16 and WTF-8, and the ASCII helpers for upper case
 * and hex digits. Most conversions are tried in two forms: the short call returns text with U+FFFD
 * in place of bad input, while the call with kReject returns false for it and otherwise fills an
 * output string. Each table row holds an input and its expected result, and a parameterized test
 * runs the row through the relevant forms. Well-formed rows are also converted back where a round
 * trip is promised.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/ascii.h"

namespace {

// The texts are string objects, not pointers, so that a row can hold an embedded NUL.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string replaced;  // what kReplace gives
    bool well_formed;         // kReject succeeds, with the same text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, ReplacesOrRejects) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.replaced);
    std::u16string strict;
    // After a refusal the content of strict is not looked at, so these rows promise nothing about
    // it.
    EXPECT_EQ(Utf8ToUtf16(c.utf8, InvalidUtf::kReject, &strict), c.well_formed);
    if (c.well_formed) {
        EXPECT_EQ(strict, c.replaced);
        // Well-formed text comes back byte for byte.
        std::string back;
        EXPECT_TRUE(Utf16ToUtf8(strict, InvalidUtf::kReject, &back));
        EXPECT_EQ(back, c.utf8);
    }
}

// A sequence cut short gives one U+FFFD for its valid beginning: E2 82 gives one. Bytes that
// cannot begin a valid sequence together give one each: in E0 80 AF, 80 may not follow E0, so
// there are three. Some literals are split, as in "\x80" "b", because a hex escape would otherwise
// swallow the b as another digit. Row names become test names, so they must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Test,
    testing::Values(
        Utf8Case{"Empty", "", u"", true}, Utf8Case{"Ascii", "abc/Z", u"abc/Z", true},
        Utf8Case{"TwoThreeAndFourBytes", "\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", u"\u00E9\u4E00\U0001F600", true},
        Utf8Case{"InstallerNameRange", "\xE3\xA0\x80\xE4\xA1\x80", u"\u3800\u4840", true},
        Utf8Case{"LastScalarValue", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        Utf8Case{"NonCharactersAreWellFormed", "\xEF\xBF\xBE\xEF\xB7\x90", u"\uFFFE\uFDD0", true},
        Utf8Case{"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
        Utf8Case{"OverlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"OverlongFourBytes", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"EncodedHighSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"EncodedLowSurrogate", "x\xED\xBF\xBFy", u"x\uFFFD\uFFFD\uFFFDy", false},
        Utf8Case{"PastLastScalarValue", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        Utf8Case{"LeadByteF5", "\xF5\x80", u"\uFFFD\uFFFD", false},
        Utf8Case{"LoneContinuation", "a\x80" "b", u"a\uFFFDb", false},
        Utf8Case{"CutShortAtEnd", "ab\xE2\x82", u"ab\uFFFD", false},
        Utf8Case{"CutShortBeforeAscii", "\xE2\x82" "A", u"\uFFFDA", false},
        Utf8Case{"CutShortFourBytes", "\xF0\x9F\x98" "A\xC3", u"\uFFFDA\uFFFD", false},
        Utf8Case{"ByteFF", "\xFF", u"\uFFFD", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    // Each lone surrogate turns into EF BF BD, the UTF-8 form of U+FFFD.
    std::string replaced;
    bool well_formed;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16ToUtf8Test : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8Test, ReplacesOrRejects) {
    const Utf16Case& c = GetParam();
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.replaced);
    std::string strict;
    EXPECT_EQ(Utf16ToUtf8(c.utf16, InvalidUtf::kReject, &strict), c.well_formed);
    if (c.well_formed) {
        EXPECT_EQ(strict, c.replaced);
    }
}

// In HighHighLow only the first unit is lost: D83D still pairs with the DE00 after it and gives F0
// 9F 98 80.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8Test,
    testing::Values(Utf16Case{"Pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
                    Utf16Case{"LastScalarValue", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", true},
                    Utf16Case{"LoneHigh", std::u16string(u"x\xD800y"), "x\xEF\xBF\xBDy", false},
                    Utf16Case{"LoneHighAtEnd", std::u16string(u"x\xDBFF"), "x\xEF\xBF\xBD", false},
                    Utf16Case{"LoneLow", std::u16string(u"\xDC00" "a"), "\xEF\xBF\xBD" "a", false},
                    Utf16Case{"LowThenHigh", std::u16string(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD", false},
                    Utf16Case{"HighHighLow", std::u16string(u"\xD800\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80", false}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

// WTF-8: every UTF-16 name, paired or not, has one narrow form and comes
// back from it unit for unit; the narrow form of a well-formed name is its
// UTF-8.
struct Wtf8Case {
    const char* name;
    std::u16string wide;
    std::string narrow;
};

void PrintTo(const Wtf8Case& c, std::ostream* os) { *os << c.name; }

class Wtf8RoundTripTest : public testing::TestWithParam<Wtf8Case> {};

TEST_P(Wtf8RoundTripTest, EveryNameComesBackUnitForUnit) {
    const Wtf8Case& c = GetParam();
    EXPECT_EQ(Utf16ToWtf8(c.wide), c.narrow);
    std::u16string back;
    // Strict decoding has to accept lone surrogates here, which strict UTF-8 decoding refuses.
    EXPECT_TRUE(Wtf8ToUtf16(c.narrow, InvalidUtf::kReject, &back));
    EXPECT_EQ(back, c.wide);
    std::string utf8;
    // Rows with a lone surrogate fail this conversion and skip the comparison, since they have no
    // UTF-8 form.
    if (Utf16ToUtf8(c.wide, InvalidUtf::kReject, &utf8)) {
        EXPECT_EQ(utf8, c.narrow) << "well-formed: UTF-8 itself";
    }
}

// A lone surrogate takes the ordinary three-byte pattern, so D800 becomes ED A0 80. A trail unit
// before a lead unit is not a pair, and each is written by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, Wtf8RoundTripTest,
    testing::Values(Wtf8Case{"Ascii", u"Title", "Title"},
                    Wtf8Case{"InstallerRange", u"\u4840\u3B3F", "\xE4\xA1\x80\xE3\xAC\xBF"},
                    Wtf8Case{"PairIsFourBytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
                    Wtf8Case{"LoneLead", std::u16string{u'A', char16_t(0xD800), u'B'}, "A\xED\xA0\x80" "B"},
                    Wtf8Case{"LoneTrailAtTheEnd", std::u16string{u'x', char16_t(0xDFFF)}, "x\xED\xBF\xBF"},
                    Wtf8Case{"TrailThenLeadAreTwoLoneUnits", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
                             "\xED\xB0\x80\xED\xA0\x80"}),
    [](const testing::TestParamInfo<Wtf8Case>& info) { return std::string(info.param.name); });

// Strict decoding: what is not the WTF-8 form of some UTF-16 text.
struct Wtf8BadCase {
    const char* name;
    std::string narrow;
    std::u16string replaced;
};

void PrintTo(const Wtf8BadCase& c, std::ostream* os) { *os << c.name; }

class Wtf8RejectTest : public testing::TestWithParam<Wtf8BadCase> {};

TEST_P(Wtf8RejectTest, IsRefusedOrReplaced) {
    std::u16string out;
    EXPECT_FALSE(Wtf8ToUtf16(GetParam().narrow, InvalidUtf::kReject, &out));
    EXPECT_EQ(Wtf8ToUtf16(GetParam().narrow), GetParam().replaced);
}

// ED A0 BD and ED B8 80 spell D83D and DE00, a pair whose proper form is the four bytes F0 9F 98
// 80. Accepting both spellings would give one name two narrow forms, so strict decoding refuses
// this one, and replacing keeps the first half and turns the second into U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, Wtf8RejectTest,
    testing::Values(Wtf8BadCase{"EncodedPair", "\xED\xA0\xBD\xED\xB8\x80",
                                std::u16string{char16_t(0xD83D), char16_t(0xFFFD)}},
                    Wtf8BadCase{"CutSurrogate", "\xED\xA0", u"\uFFFD\uFFFD"},
                    Wtf8BadCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"}),
    [](const testing::TestParamInfo<Wtf8BadCase>& info) { return std::string(info.param.name); });

// Values beyond ASCII must pass through unchanged in each character type; 0xE9 is a letter in
// Latin-1, which a locale-aware function could change.
TEST(Ascii, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(AsciiUpper('a'), 'A');
    EXPECT_EQ(AsciiUpper('z'), 'Z');
    EXPECT_EQ(AsciiUpper('_'), '_');
    EXPECT_EQ(AsciiUpper(u'\u00E9'), u'\u00E9');
    EXPECT_EQ(AsciiUpper(static_cast<unsigned char>(0xE9)), 0xE9);
}

TEST(Ascii, HexDigitValues) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue(u'F'), 15);
    // The characters /, :, @ and ` sit right beside the digit and letter ranges and catch a bound
    // that is off by one. U+FF10 is a full-width zero, a digit to Unicode but not here.
    for (char16_t c : std::u16string(u"gG/:@`x \uFF10")) EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
}

}  // namespace
