// Text read from a file and shown on a terminal: names, macro source,
// property values, excerpts. Every character that shows nothing, or that a
// terminal or a text tool takes as something other than a visible
// character (the C0 and C1 controls, ESC among them; bidirectional
// overrides; zero-width and format characters; noncharacters), is written
// as an escape, so that no content can move the cursor, recolour the screen,
// retitle the window or make text read in another order than stored.
//
// An escape is \xHH for a code unit up to 0xFF and \uHHHH for any other
// (uppercase hex); a lone surrogate is escaped as its unit. Everything else
// is written as UTF-8.
#pragma once

#include <string>
#include <string_view>

// Whether `c` (a code point) is written escaped.
bool IsInvisibleCharacter(char32_t c);

// Appends the escape of one UTF-16 code unit (\xHH or \uHHHH); a code
// point beyond the BMP is escaped as its two surrogates.
void AppendCharacterEscape(char16_t unit, std::string* out);

enum class TextLayout {
    // Listings of source text: line breaks and tabs stay (a carriage return
    // before a line feed is dropped), a backslash is itself.
    kLines,
    // One field on one line: line breaks and tabs are escaped too, and a
    // backslash is doubled, so every escape reads back unambiguously.
    kOneLine,
};

// Appends `text` to *out in UTF-8, escaped as above.
void AppendTerminalText(std::u16string_view text, TextLayout layout, std::string* out);

// The same, returned.
std::string TerminalText(std::u16string_view text, TextLayout layout);
