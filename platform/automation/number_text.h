// Decimal numbers as text: the number syntax of the invariant locale, exact
// rounding of decimal digits to a fixed scale, and formatting of scaled
// integers and doubles. Used by the variant conversions.
#pragma once

#include <string>

#include "platform/automation/automation_types.h"
#include "platform/base/hresult.h"

namespace automation {

using UInt128 = unsigned __int128;

// A parsed number. Decimal form: value = (negative ? -1 : 1) * digits *
// 10^exponent, digits holding no leading or trailing zeros (empty for zero).
// VB hex/octal form (&H..., &O...): `radix_bits` holds the unsigned value and
// `is_radix` is set; such a number keeps its bit pattern in narrower types.
struct ParsedNumber {
    bool negative = false;
    std::string digits;
    long long exponent = 0;
    bool is_radix = false;
    ULONGLONG radix_bits = 0;
};

// Parses `length` code units of text: white space (space, tab) around, one
// sign leading or trailing or parentheses for negative, digits with ","
// thousands separators, one "." decimal point, an e/E exponent with optional
// sign, or &H hexadecimal / &O octal integers. DISP_E_TYPEMISMATCH for
// anything else (empty text included); DISP_E_OVERFLOW for a hex or octal
// value beyond 64 bits.
HRESULT ParseNumber(const OLECHAR* text, std::size_t length, ParsedNumber* out);

// The parsed decimal value times 10^scale, rounded half to even, as a
// magnitude. False when the magnitude reaches 2^127.
bool RoundToScale(const ParsedNumber& number, int scale, UInt128* magnitude);
// magnitude / 10^from_scale re-expressed with to_scale decimals, rounded half
// to even. False when the result reaches 2^127.
bool Rescale(UInt128 magnitude, int from_scale, int to_scale, UInt128* result);

// The nearest double to the parsed decimal value. False on overflow
// (values too small for a double become 0).
bool ParsedToDouble(const ParsedNumber& number, double* value);
// The decimal digits of a finite double rounded to `significant` digits.
ParsedNumber DoubleToParsed(double value, int significant);
// Stores the parsed value in a DECIMAL with the largest scale (at most 28)
// that keeps the magnitude within 96 bits. DISP_E_OVERFLOW when even scale 0
// does not fit.
HRESULT ParsedToDecimal(const ParsedNumber& number, DECIMAL* out);

// "-123.45" for (true, 12345, 2); trailing zeros of the fraction and a point
// with no digits after it are dropped; zero has no sign.
std::string FormatScaled(bool negative, UInt128 magnitude, int scale);
// Like printf's %.{significant}G ("1E+20", "1E-05", trailing zeros removed),
// except that -0 gives "0".
std::string FormatDouble(double value, int significant);

}  // namespace automation
