// The stream list's texts and orders, apart from the window: size text,
// preview range and texts, ordinal and size comparisons.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "editor/StreamRows.h"

namespace {

// A count of 0 gives an empty array, which the "Empty" text case below relies on.
QByteArray Bytes(int count, char fill) { return QByteArray(count, fill); }

// `length` is unsigned so that 0x80000000 and 0xFFFFFFFF stay large lengths and do not turn
// negative. `count` is how many bytes the preview should read, and `cut` whether the stream holds
// more than that.
struct PreviewCase {
    const char* name;
    quint32 length;
    int count;
    bool cut;
};
// googletest finds this overload through the argument's namespace and prints the case's name when
// a test fails, where it would otherwise dump the struct's raw bytes.
void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }

class PreviewRangeTest : public ::testing::TestWithParam<PreviewCase> {};

// The range is the smaller of the length and 100, and it is cut only when the length is above 100:
// 100 gives 100 and false, 101 gives 100 and true.
TEST_P(PreviewRangeTest, ReadsAtMostOneHundredBytes) {
    const TPreviewRange range = PreviewRange(GetParam().length);
    EXPECT_EQ(range.Count, GetParam().count);
    EXPECT_EQ(range.Cut, GetParam().cut);
}

// The cases sit on both sides of the limit, then at the two lengths that a signed 32-bit
// comparison would take for negative and so for short.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PreviewRangeTest,
    ::testing::Values(PreviewCase{"Empty", 0, 0, false}, PreviewCase{"NinetyNine", 99, 99, false},
                      PreviewCase{"ExactlyOneHundred", 100, 100, false}, PreviewCase{"OneHundredOne", 101, 100, true},
                      PreviewCase{"TwoGiB", 0x80000000u, 100, true},
                      PreviewCase{"FourGiBLessOne", 0xFFFFFFFFu, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A length arrives as a signed LONG, and its bits are to be read as unsigned: -1 has the bits
// 0xFFFFFFFF and must show as 4294967295, not as a negative size.
TEST(StreamRows, SizeTextOfARecordBeyondThirtyOneBitsIsTheRealLength) {
    EXPECT_EQ(SizeText(StreamLength(1234)), QStringLiteral("1234 b"));
    EXPECT_EQ(SizeText(StreamLength(0)), QStringLiteral("0 b"));
    EXPECT_EQ(SizeText(StreamLength(static_cast<LONG>(0x80000000u))), QStringLiteral("2147483648 b"));
    EXPECT_EQ(SizeText(StreamLength(-1)), QStringLiteral("4294967295 b"));
}

// The explicit length 4 is needed because the literal holds a zero byte, which would end it after
// the "A". In the characters that zero byte shows as a space, while the line feed and 0x7F pass
// through unchanged, so one character still stands for one byte.
TEST(StreamRows, PreviewOfControlCharactersAndZeroBytes) {
    const TPreviewTexts texts = PreviewTexts(QByteArray("\x41\x00\x0A\x7F", 4), false);
    EXPECT_EQ(texts.Hex, QStringLiteral("41 00 0A 7F "));
    ASSERT_EQ(texts.Chars.size(), 4);
    EXPECT_EQ(texts.Chars, QString::fromUtf16(u"A \n\x7F"));
}

// Byte 0x80 tells Windows-1252 from Latin-1: it must become U+20AC, where Latin-1 would give a
// control character. The other three bytes have the same code points in both.
TEST(StreamRows, PreviewShowsWindows1252CharactersAndUpperCaseDigits) {
    const TPreviewTexts texts = PreviewTexts(QByteArray("\x80\xE9\xFF\xAB", 4), false);
    EXPECT_EQ(texts.Hex, QStringLiteral("80 E9 FF AB "));
    EXPECT_EQ(texts.Chars, QString::fromUtf16(u"\u20AC\u00E9\u00FF\u00AB"));
}

struct PreviewTextCase {
    const char* name;
    int bytes;
    bool cut;
};
void PrintTo(const PreviewTextCase& c, std::ostream* os) { *os << c.name; }

class PreviewTextsTest : public ::testing::TestWithParam<PreviewTextCase> {};

// Each byte takes three characters of hex, its trailing space included, and one of text. A hundred
// bytes with the cut flag give 303 and 103 characters, the three dots coming straight after the
// last entry.
TEST_P(PreviewTextsTest, OneEntryPerByteAndDotsWhenCut) {
    const TPreviewTexts texts = PreviewTexts(Bytes(GetParam().bytes, 'a'), GetParam().cut);
    const QString dots = GetParam().cut ? QStringLiteral("...") : QString();
    EXPECT_EQ(texts.Hex, QStringLiteral("61 ").repeated(GetParam().bytes) + dots);
    EXPECT_EQ(texts.Chars, QStringLiteral("a").repeated(GetParam().bytes) + dots);
}

// The two cases of a hundred bytes differ only in the flag, which shows that the dots follow `cut`
// and not the number of bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, PreviewTextsTest,
                         ::testing::Values(PreviewTextCase{"Empty", 0, false}, PreviewTextCase{"NinetyNine", 99, false},
                                           PreviewTextCase{"OneHundredWhole", 100, false},
                                           PreviewTextCase{"OneHundredOfMoreCut", 100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// `expected` is the exact result, -1, 0 or 1, and not just its sign.
struct OrderCase {
    const char* name;
    QString a;
    QString b;
    int expected;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class OrdinalTest : public ::testing::TestWithParam<OrderCase> {};

// Both directions are compared because a sort needs them to agree: swapping the arguments must
// negate the result, and equal texts stay at 0.
TEST_P(OrdinalTest, ComparesAsWindows1252BytesThenCodePoints) {
    EXPECT_EQ(CompareOrdinal(GetParam().a, GetParam().b), GetParam().expected);
    EXPECT_EQ(CompareOrdinal(GetParam().b, GetParam().a), -GetParam().expected);
}

// Several pairs would come out the other way under a simpler rule. U+03B1 is below U+20AC as a
// code point, yet sorts after it because only the euro sign is in Windows-1252. The last pair
// starts with the surrogate 0xD83D, which is below 0xFFFD as a UTF-16 unit, but its code point
// 0x1F600 is above.
INSTANTIATE_TEST_SUITE_P(
    Pairs, OrdinalTest,
    ::testing::Values(
        OrderCase{"UpperBeforeLower", QStringLiteral("B"), QStringLiteral("a"), -1},
        OrderCase{"PrefixFirst", QStringLiteral("Data"), QStringLiteral("Data1"), -1},
        OrderCase{"Equal", QStringLiteral("x"), QStringLiteral("x"), 0},
        OrderCase{"ControlCharacterFirst", QString::fromUtf16(u"\x05Summary"), QStringLiteral("1Table"), -1},
        // The euro sign is byte 0x80 in Windows-1252: before e-acute (0xE9).
        OrderCase{"EuroByteBeforeEAcute", QString::fromUtf16(u"\u20AC"), QString::fromUtf16(u"\u00E9"), -1},
        // Outside Windows-1252 after every Windows-1252 character.
        OrderCase{"HanAfterYDiaeresis", QString::fromUtf16(u"\u4840"), QString::fromUtf16(u"\u00FF"), 1},
        OrderCase{"GreekAfterEuro", QString::fromUtf16(u"\u03B1"), QString::fromUtf16(u"\u20AC"), 1},
        OrderCase{"ByCodePointOutside", QString::fromUtf16(u"\u3800"), QString::fromUtf16(u"\u4840"), -1},
        OrderCase{"SurrogatePairAfterBmp", QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\uFFFD"), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Compared as text, "9 b" would come after "10 b". The last pair needs more than 31 bits, since
// 4294967295 would wrap to -1 in a signed 32-bit number and lose to 2147483647.
TEST(StreamRows, SizeTextsCompareAsNumbers) {
    EXPECT_EQ(CompareSizeTexts(QStringLiteral("9 b"), QStringLiteral("10 b")), -1);
    EXPECT_EQ(CompareSizeTexts(QStringLiteral("10 b"), QStringLiteral("9 b")), 1);
    EXPECT_EQ(CompareSizeTexts(QStringLiteral("7 b"), QStringLiteral("7 b")), 0);
    EXPECT_EQ(CompareSizeTexts(QStringLiteral("4294967295 b"), QStringLiteral("2147483647 b")), 1);
}

}  // namespace
