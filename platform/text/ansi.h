// The one fixed 8-bit code page: Windows-1252.
//
// Bytes 0x00-0x7F and 0xA0-0xFF are the Unicode code points of the same
// value; 0x80-0x9F hold the 1252 punctuation and letters (0x80 is U+20AC ...),
// and the five bytes 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map
// to U+0081, U+008D, U+008F, U+0090 and U+009D, so every byte round-trips.
//
// Both directions stop at the first NUL. A UTF-16 character the code page
// cannot represent (including a surrogate pair, which counts as one
// character, and a lone surrogate) becomes '?'.
#pragma once

#include <string>
#include <string_view>

std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);

// NUL-terminated forms; a null pointer is the empty string.
std::u16string AnsiToWide(const char* ansi);
std::string WideToAnsi(const char16_t* wide);

// In place: the first `count` bytes at `text` (Windows-1252, NULs included)
// become the `count` UTF-16 code units at `text`, which must have room for
// them. Returns how many come before the first NUL (`count` for none). For
// reading 8-bit text straight into the buffer of its wide result.
std::size_t AnsiToWideInPlace(char16_t* text, std::size_t count);

// One character each way. AnsiCharToWide never fails; WideCharToAnsi gives
// false (and leaves *out alone) for a character the code page lacks.
char16_t AnsiCharToWide(unsigned char c);
bool WideCharToAnsi(char16_t c, char* out);

// The replacement for an unmappable character.
inline constexpr char kAnsiDefaultChar = '?';
