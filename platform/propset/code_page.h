// Text in a property set's code page.
//
// A section's strings (LPSTR, BSTR, dictionary names) are stored in the code
// page its property 1 names: 1200 is UTF-16LE, 65001 UTF-8, 1252 the fixed
// Windows-1252 of the text layer; every other code page goes through the C
// library's iconv ("CP932", "CP1251", ...). Conversions are strict both
// ways: nothing is replaced on the way in, so text the code page cannot
// hold is refused instead of stored as '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace propset {

inline constexpr std::uint16_t kCodePageUtf16 = 1200;
inline constexpr std::uint16_t kCodePageUtf8 = 65001;
inline constexpr std::uint16_t kCodePageWindows1252 = 1252;

// True when the code page can be converted at all (a known code page, or
// one iconv offers).
bool CodePageSupported(std::uint16_t code_page);

// `bytes` (no terminator expected; one is not removed) into *text. False
// when the bytes are not valid in the code page or the code page is
// unsupported: *text then holds the conversion with each bad piece as
// U+FFFD, for display.
bool DecodeText(std::uint16_t code_page, std::string_view bytes, std::u16string* text);

// `text` into *bytes (no terminator added). False when a character cannot
// be represented (or `text` is not well-formed UTF-16, or the code page is
// unsupported); *bytes is then unspecified.
bool EncodeText(std::uint16_t code_page, std::u16string_view text, std::string* bytes);

// The size of one character unit of the code page's strings (and of its
// terminator): 2 for UTF-16 (1200, 1201), 4 for UTF-32 (12000, 12001), 1 for
// every other.
std::size_t CodeUnitSize(std::uint16_t code_page);

// `bytes` up to its first NUL character (a whole unit of zero bytes).
std::string_view UpToNul(std::uint16_t code_page, std::string_view bytes);

}  // namespace propset
