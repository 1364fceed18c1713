// The hex view's column texts, and hexadecimal text and offsets read back:
// what each accepts, and the message for what it refuses.
#include "editor/BinaryRows.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/OleError.h"

namespace {

TEST(BinaryRowsTest, FormatsCells) {
    EXPECT_EQ(BinaryAddress(0), "000000");
    EXPECT_EQ(BinaryAddress(0x10), "000010");
    EXPECT_EQ(BinaryAddress(0xABCDEF), "ABCDEF");
    // Six digits are a minimum width, not a limit: larger addresses grow to the left.
    EXPECT_EQ(BinaryAddress(0x1000000), "1000000");
    const char bytes[] = {0x00, 0x1F, 0x41, 0x42, 0x43, 0x7F, static_cast<char>(0x80), static_cast<char>(0xFF)};
    // Each byte is followed by a space, the last one included.
    EXPECT_EQ(BinaryHexText(bytes, 8), "00 1F 41 42 43 7F 80 FF ");
    // Control characters stay themselves: the view draws each as its glyph.
    EXPECT_EQ(BinaryCharText(bytes, 8), QString::fromUtf16(u" \x1F" u"ABC\x7F\u20AC\u00FF"));
    // Bytes are read as Windows-1252, where 0x80 is the euro sign. Five codes have no character
    // there; they become the code point of the same number, so that each byte still gives exactly
    // one character and the columns stay aligned.
    const char undefined[] = {static_cast<char>(0x81), static_cast<char>(0x8D), static_cast<char>(0x8F),
                              static_cast<char>(0x90), static_cast<char>(0x9D), '\n', '\t', static_cast<char>(0xA0)};
    EXPECT_EQ(BinaryCharText(undefined, 8), QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D\n\t\u00A0"));
}

struct HexCase {
    const char* Name;
    QString Text;
    QByteArray Expected;  // empty: refused with `Message`
    QString Message;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.Name; }

class ParseHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexTest, ReadsOrRefuses) {
    const HexCase& c = GetParam();
    // An empty result marks a refusal, which works because text without a single digit is itself
    // refused.
    if (!c.Expected.isEmpty()) {
        // Compared as hexadecimal text so that a failure prints readable bytes.
        EXPECT_EQ(ParseHexBytes(c.Text).toHex(' '), c.Expected.toHex(' '));
        return;
    }
    try {
        ParseHexBytes(c.Text);
        FAIL() << "no refusal";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unable to paste as hexadecimal: ") + c.Message);
    }
}

// Positions in the messages count from 1: in "41 4G" the G is the fifth character. A prefix
// belongs to its group but adds no digits, so "0x4344" gives two bytes and a lone "0x" counts as a
// group with none. Digits of other scripts are refused although Unicode classes them as digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHexTest,
    ::testing::Values(
        HexCase{"AsTheViewCopiesIt", "41 42 0A ff", QByteArray("AB\n\xFF"), {}},
        HexCase{"RunTogether", "414243", QByteArray("ABC"), {}},
        HexCase{"WithPrefixesAndCommas", "0x41, 0X42,0x4344", QByteArray("ABCD"), {}},
        HexCase{"ColonsDashesAndLines", "de:ad-be\n\tef\r\n", QByteArray("\xDE\xAD\xBE\xEF"), {}},
        HexCase{"NotADigit", "41 4G", {}, "'G' at position 5 is not a hexadecimal digit"},
        HexCase{"NotADigitBeyondLatin", QString::fromUtf16(u"41 \u0660\u0661"), {},
                QString::fromUtf16(u"'\u0660' at position 4 is not a hexadecimal digit")},
        HexCase{"OddGroup", "ABC 12", {}, "the group 'ABC' at position 1 has an odd number of digits or none"},
        HexCase{"PrefixAlone", "41 0x", {}, "the group '0x' at position 4 has an odd number of digits or none"},
        HexCase{"Empty", "", {}, "the text holds no hexadecimal digits"},
        HexCase{"OnlySeparators", " , \n", {}, "the text holds no hexadecimal digits"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct OffsetCase {
    const char* Name;
    QString Text;
    qint64 Expected;  // -1: refused with `Message`
    QString Message;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.Name; }

class ParseOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

// From a cursor at 0x100 in 0x1000 bytes.
TEST_P(ParseOffsetTest, ReadsOrRefuses) {
    const OffsetCase& c = GetParam();
    // 0 is a valid offset, so the refusals are marked with -1.
    if (c.Expected >= 0) {
        EXPECT_EQ(ParseOffset(c.Text, 0x100, 0x1000), c.Expected);
        return;
    }
    try {
        ParseOffset(c.Text, 0x100, 0x1000);
        FAIL() << "no refusal";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), c.Message);
    }
}

// Text is hexadecimal with or without a prefix, and a sign makes it relative to the cursor: +10
// gives 0x100 + 0x10 = 0x110. The offset just behind the last byte, 0x1000, is accepted while
// 0x1001 is not, and -101 would land at -1. Twenty digits exceed 64 bits and are reported as not
// hexadecimal. Messages quote the text without outer spaces and give the stream size in decimal.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseOffsetTest,
    ::testing::Values(OffsetCase{"AsTheAddressColumnShowsIt", "000A10", 0xA10, {}},
                      OffsetCase{"WithPrefixAndSpace", "  0x1f ", 0x1F, {}},
                      OffsetCase{"Forward", "+10", 0x110, {}},
                      OffsetCase{"Back", "- 0x100", 0, {}},
                      OffsetCase{"TheEnd", "1000", 0x1000, {}},
                      OffsetCase{"NotHex", "12z", -1, "Unable to go to '12z': it is not a hexadecimal offset"},
                      OffsetCase{"Empty", " ", -1, "Unable to go to '': it is not a hexadecimal offset"},
                      OffsetCase{"Huge", "FFFFFFFFFFFFFFFFFFFF", -1,
                                 "Unable to go to 'FFFFFFFFFFFFFFFFFFFF': it is not a hexadecimal offset"},
                      OffsetCase{"PastTheEnd", "1001", -1, "Unable to go to '1001': the stream holds 4096 bytes"},
                      OffsetCase{"BeforeTheStart", "-101", -1, "Unable to go to '-101': the stream holds 4096 bytes"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
