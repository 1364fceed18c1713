/*
 * Tests the conversions between single-byte text in code page 1252 and UTF-16, for whole strings,
 * for single characters and for text widened inside its own buffer. A round trip over the bytes 1
 * to 255 covers the whole mapping, and a table pins chosen characters. The in-place form is held
 * against the character conversion, byte by byte. The last tests fix what happens to characters
 * that have no byte and to text after a NUL.
 */
#include "platform/text/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TEST(Ansi, EveryNonNulByteRoundTrips) {
    std::string all;
    // Byte 0 is left out because the string conversions stop there, which leaves 255 bytes.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string wide = AnsiToWide(all);
    ASSERT_EQ(wide.size(), 255u);
    EXPECT_EQ(WideToAnsi(wide), all);
    // Distinct bytes give distinct characters.
    for (std::size_t i = 0; i < wide.size(); ++i) {
        for (std::size_t j = i + 1; j < wide.size(); ++j) ASSERT_NE(wide[i], wide[j]) << i << " " << j;
    }
}

TEST(Ansi, CodePageTable) {
    struct Case {
        unsigned char byte;
        char16_t wide;
    };
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character of their own in code page 1252 and map to
    // the control with the same number, so they still round trip. 0x80 shows the other kind: it
    // becomes U+20AC.
    const Case cases[] = {
        {0x41, u'A'},       {0x7F, u'\u007F'},  {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x82, u'\u201A'},
        {0x8A, u'\u0160'},  {0x8D, u'\u008D'},  {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x92, u'\u2019'},
        {0x99, u'\u2122'},  {0x9D, u'\u009D'},  {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xC4, u'\u00C4'},
        {0xE9, u'\u00E9'},  {0xFF, u'\u00FF'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(AnsiCharToWide(c.byte), c.wide);
        char back = 0;
        ASSERT_TRUE(WideCharToAnsi(c.wide, &back));
        EXPECT_EQ(static_cast<unsigned char>(back), c.byte);
        EXPECT_EQ(AnsiToWide(std::string(1, static_cast<char>(c.byte))), std::u16string(1, c.wide));
    }
}

// Widening in place gives what the copying conversion gives, for every
// length (the buffer overlaps itself differently at each) and with NULs
// kept where they are.
TEST(Ansi, WideningInPlaceMatchesTheCopy) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The names count in blocks of 16 bytes, with any odd bytes as a head in front: 17 bytes are
    // one byte and a block, 34 are two bytes and two blocks. The 34 include the literal's own
    // closing NUL.
    const Case cases[] = {
        {"Empty", ""},
        {"OneAsciiByte", "A"},
        {"OneHighByte", "\x80"},
        {"TwoBytes", "\x9F\xE9"},
        {"OddLength", "abc\x8A\xFF"},
        {"EveryNonNulByte", all},
        {"NulsInside", std::string("a\0b\0\0\x80", 6)},
        {"OneWholeBlockEndingHigh", "abcdefghijklmno\x9F"},
        {"BlockAndOneHighByteBeforeIt", "\x80" "abcdefghijklmnop"},
        {"TwoBlocksAsciiOnly", "abcdefghijklmnopqrstuvwxyz012345"},
        {"TwoBlocksAndOneWithHighBytesApart", "\x8Abcdefghijklmnopqrstuvwxyz01234\x99"},
        {"NulInTheSecondBlock", std::string("abcdefghijklmnopqrstu\0wxyz012345", 32)},
        {"NulInTheHeadBeforeTwoBlocks", std::string("a\0cdefghijklmnopqrstuvwxyz0123456", 34)},
        {"OneAfterEveryOtherByteDoesNotLookLikeANul", "\x01\x02\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One char16_t per byte, so the narrow text fills the first half. Writing unit 0 covers
        // bytes 0 and 1, so a simple front-to-back loop would destroy bytes not yet read. The
        // 0xAAAA filling exposes units left unwritten.
        std::u16string buffer(c.bytes.size(), u'\xAAAA');
        std::memcpy(buffer.data(), c.bytes.data(), c.bytes.size());
        // The result is the index of the first NUL, or the length if there is none: find then
        // gives npos and min picks the size. "a\0b\0\0\x80" gives 1, yet all six bytes are
        // widened.
        EXPECT_EQ(AnsiToWideInPlace(buffer.data(), c.bytes.size()), std::min(c.bytes.find('\0'), c.bytes.size()));
        std::u16string expected;
        for (const char byte : c.bytes) expected.push_back(AnsiCharToWide(static_cast<unsigned char>(byte)));
        EXPECT_EQ(buffer, expected);
        // AnsiToWide ends at the first NUL, so it can only be compared for text without one.
        if (c.bytes.find('\0') == std::string::npos) EXPECT_EQ(buffer, AnsiToWide(c.bytes));
    }
}

TEST(Ansi, UnmappableCharactersBecomeQuestionMarks) {
    // C1 controls that 1252 uses for other characters, CJK, a lone
    // surrogate, and a surrogate pair (one character, one '?').
    EXPECT_EQ(WideToAnsi(u"a\u0080b"), "a?b");
    EXPECT_EQ(WideToAnsi(u"\u0100\u4E2D"), "??");
    EXPECT_EQ(WideToAnsi(u"x\U0001F600y"), "x?y");
    EXPECT_EQ(WideToAnsi(std::u16string_view(u"\xD800z", 2)), "?z");
    EXPECT_EQ(WideToAnsi(std::u16string_view(u"\xDC00", 1)), "?");
    // The expected literal is split before the 'e', which would otherwise be read as another hex
    // digit of \xDF.
    EXPECT_EQ(WideToAnsi(u"Gr\u00FC\u00DFe \u20AC"), "Gr\xFC\xDF" "e \x80");
    char out = 'k';
    // On failure the output character keeps its old value.
    EXPECT_FALSE(WideCharToAnsi(u'\u0151', &out));
    EXPECT_EQ(out, 'k');
    // A name the code page cannot hold comes back with '?' in place.
    EXPECT_EQ(AnsiToWide(WideToAnsi(u"Caf\u00E9 \u0416")), u"Caf\u00E9 ?");
}

TEST(Ansi, ConversionStopsAtFirstNul) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length; a plain literal would already end at the NUL before the
    // conversion saw it.
    EXPECT_EQ(AnsiToWide("ab\0cd"sv), u"ab");
    EXPECT_EQ(WideToAnsi(u"ab\0cd"sv), "ab");
    EXPECT_EQ(AnsiToWide("\0x"sv), u"");
    EXPECT_EQ(AnsiToWide(""sv), u"");
    EXPECT_EQ(WideToAnsi(u""sv), "");
    // Pointer forms: NUL-terminated; null is empty.
    EXPECT_EQ(AnsiToWide(static_cast<const char*>("\xE4x")), u"\u00E4x");
    EXPECT_EQ(WideToAnsi(static_cast<const char16_t*>(u"\u00E4x")), "\xE4x");
    EXPECT_EQ(AnsiToWide(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(WideToAnsi(static_cast<const char16_t*>(nullptr)), "");
}

}  // namespace
