// UTF-8 and UTF-16 conversion for the command line, which speaks UTF-8
// while element and file names travel as UTF-16.
#pragma once

#include <string>
#include <string_view>

// Appends the UTF-8 form of one code point (at most 0x10FFFF, not a
// surrogate) to *out.
void AppendUtf8(char32_t code_point, std::string* out);

// Decodes one code point at text[*at] and moves *at past it. False for a
// malformed, overlong or truncated sequence or an encoded surrogate.
bool DecodeUtf8(std::string_view text, std::size_t* at, char32_t* code_point);

// Whole-string conversions. Utf8ToUtf16 fails on malformed input;
// Utf16ToUtf8 turns a lone surrogate into U+FFFD (it is for display).
bool Utf8ToUtf16(std::string_view text, std::u16string* out);
std::string Utf16ToUtf8(std::u16string_view text);
