// Windows-1252 <-> UTF-16.
#include "platform/text/ansi.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// UTF-16 for the bytes 0x80-0x9F; the rest of the code page is Latin-1.
// The five bytes 1252 leaves undefined stand for the C1 control of the same
// value so that every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighControls = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 0x80
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',  // 0x88
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 0x90
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',  // 0x98
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::size_t WideLength(const char16_t* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // namespace

char16_t AnsiCharToWide(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kHighControls[c - 0x80];
    return static_cast<char16_t>(c);
}

bool WideCharToAnsi(char16_t c, char* out) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        *out = static_cast<char>(c);
        return true;
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) {
            *out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::u16string AnsiToWide(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        if (c == '\0') break;
        out.push_back(AnsiCharToWide(static_cast<unsigned char>(c)));
    }
    return out;
}

std::size_t AnsiToWideInPlace(char16_t* text, std::size_t count) {
    // From the end, a block at a time: a block's bytes are loaded before its
    // code units are stored, and the code units of bytes i onwards cover
    // bytes 2i onwards, past every byte not loaded yet. Each byte first
    // becomes the code point of its value (right for all but 0x80-0x9F);
    // only text holding a byte of 0x80 or above is then looked over again,
    // and only text holding a NUL is searched for it.
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    constexpr std::size_t kBlock = 16;
    constexpr std::uint64_t kLowBits = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t any_high = 0;
    std::uint64_t any_nul = 0;  // a high bit set where a byte is 0 (or, after a 0, may be 1)
    std::size_t end = count;
    for (; end >= kBlock; end -= kBlock) {
        unsigned char block[kBlock];
        std::memcpy(block, bytes + end - kBlock, kBlock);
        std::uint64_t halves[2];
        std::memcpy(halves, block, kBlock);
        any_high |= halves[0] | halves[1];
        any_nul |= ((halves[0] - kLowBits) & ~halves[0]) | ((halves[1] - kLowBits) & ~halves[1]);
        char16_t wide[kBlock];
        for (std::size_t k = 0; k < kBlock; ++k) wide[k] = block[k];
        std::memcpy(text + end - kBlock, wide, sizeof wide);
    }
    while (end > 0) {
        --end;
        const unsigned char c = bytes[end];
        any_high |= c;
        if (c == 0) any_nul = kHighBits;
        text[end] = c;
    }
    if ((any_high & kHighBits) != 0) {
        for (std::size_t i = 0; i < count; ++i)
            if (text[i] >= 0x80 && text[i] <= 0x9F) text[i] = AnsiCharToWide(static_cast<unsigned char>(text[i]));
    }
    if ((any_nul & kHighBits) == 0) return count;
    std::size_t length = 0;
    while (length < count && text[length] != 0) ++length;
    return length;
}

std::string WideToAnsi(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char16_t c = wide[i];
        if (c == 0) break;
        char b;
        if (WideCharToAnsi(c, &b)) {
            out.push_back(b);
            continue;
        }
        // A surrogate pair is one character and gives one replacement.
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) ++i;
        out.push_back(kAnsiDefaultChar);
    }
    return out;
}

std::u16string AnsiToWide(const char* ansi) {
    if (ansi == nullptr) return {};
    return AnsiToWide(std::string_view(ansi));
}

std::string WideToAnsi(const char16_t* wide) {
    if (wide == nullptr) return {};
    return WideToAnsi(std::u16string_view(wide, WideLength(wide)));
}
