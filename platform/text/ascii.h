// The two character helpers every text format here needs: ASCII case folding
// (only a-z fold; every other unit is its own fold) and hex digit values.
// They take any character type (char, char16_t, char32_t).
#pragma once

// The upper-case form of an ASCII letter; any other unit unchanged.
template <typename Char>
constexpr Char AsciiUpper(Char c) {
    return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

// The value 0-15 of a hex digit in either case; -1 for any other unit.
template <typename Char>
constexpr int HexDigitValue(Char c) {
    if (c >= Char('0') && c <= Char('9')) return static_cast<int>(c - Char('0'));
    if (c >= Char('a') && c <= Char('f')) return static_cast<int>(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F')) return static_cast<int>(c - Char('A')) + 10;
    return -1;
}
