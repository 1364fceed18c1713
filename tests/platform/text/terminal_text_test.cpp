// Text escaped for a terminal: nothing a file holds reaches the terminal as
// a control, in either layout.
#include <gtest/gtest.h>

#include "platform/text/terminal_text.h"

namespace {

TEST(TerminalText, EscapesWhatATerminalWouldObey) {
    // With kLines, line feeds and tabs stay, a CR LF pair becomes one line feed and a CR on its
    // own is escaped. With kOneLine all of these are escaped and a backslash is doubled, so a
    // typed \x1B can be told from an escaped control. U+1FFFE is escaped as its two UTF-16 units,
    // D83F and DFFE.
    const struct {
        const char* name;
        std::u16string text;
        const char* lines;     // TextLayout::kLines
        const char* one_line;  // TextLayout::kOneLine
    } cases[] = {
        {"plain and accented", u"Caf\u00E9 \u20AC", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"clear screen and colour", u"\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred", "\\x1B[2J\\x1B[31mred"},
        {"window title (OSC ... BEL)", u"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07", "\\x1B]0;pwned\\x07"},
        {"C1 control CSI", u"\u009B2J", "\\x9B2J", "\\x9B2J"},
        {"NUL and DEL", std::u16string(u"a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
        {"line breaks and tabs", u"a\r\nb\tc\rd", "a\nb\tc\\x0Dd", "a\\x0D\\x0Ab\\x09c\\x0Dd"},
        {"backslash", u"C:\\x1B", "C:\\x1B", "C:\\\\x1B"},
        {"bidirectional override", u"abc\u202Etxt.exe", "abc\\u202Etxt.exe", "abc\\u202Etxt.exe"},
        {"zero width and BOM", u"a\u200Bb\uFEFF", "a\\u200Bb\\uFEFF", "a\\u200Bb\\uFEFF"},
        {"lone surrogate", std::u16string(1, char16_t(0xDC00)), "\\uDC00", "\\uDC00"},
        {"pair beyond the BMP", u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"noncharacter beyond the BMP", u"\U0001FFFE", "\\uD83F\\uDFFE", "\\uD83F\\uDFFE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText(c.text, TextLayout::kLines), c.lines);
        EXPECT_EQ(TerminalText(c.text, TextLayout::kOneLine), c.one_line);
    }
}

TEST(TerminalText, NoEscapedTextHoldsAControlOtherThanLineBreakAndTab) {
    std::u16string every;
    // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and loop forever. In
    // this order only DBFF followed by DC00 forms a pair; the other surrogates stand alone.
    for (char32_t c = 0; c < 0x10000; ++c) every.push_back(static_cast<char16_t>(c));
    for (const TextLayout layout : {TextLayout::kLines, TextLayout::kOneLine}) {
        const std::string out = TerminalText(every, layout);
        for (const char c : out) {
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would fail the
            // comparison with 0x20.
            const unsigned char b = static_cast<unsigned char>(c);
            const bool allowed = layout == TextLayout::kLines && (b == '\n' || b == '\t');
            EXPECT_TRUE(b >= 0x20 || allowed) << "byte " << int(b);
            EXPECT_NE(b, 0x7F);
        }
        // No C1 control in UTF-8 form (C2 80..C2 9F).
        EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos);
        // C2 85 is U+0085, the next-line control.
        EXPECT_EQ(out.find("\xC2\x85"), std::string::npos);
    }
}

}  // namespace
