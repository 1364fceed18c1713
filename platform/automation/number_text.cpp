/*
 * Converts numbers between text, double, DECIMAL and scaled 128-bit integers. ParsedNumber is the
 * common form: a sign, a string of decimal digits and a power of ten, so that "1,234.5" is held as
 * 12345 with exponent -1. ParseNumber and DoubleToParsed both pass decimal digits through
 * Normalise, and the later conversions rely on the result having no leading or trailing zeros.
 * RoundToScale does the rounding for scaled integers and for DECIMAL, while FormatScaled and
 * FormatDouble write text directly from their values.
 */
#include "platform/automation/number_text.h"
#include "platform/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace automation {

namespace {

// One above the largest signed 128-bit value; magnitudes are kept below it and signs are held
// separately.
constexpr UInt128 kMagnitudeLimit = UInt128{1} << 127;
// A DECIMAL stores its magnitude in 96 bits, Hi32 above Lo64.
constexpr UInt128 kDecimalLimit = UInt128{1} << 96;
constexpr int kMaxDecimalScale = 28;
// Exponents are clamped here while parsing: far beyond any type's range, far
// from overflowing the arithmetic on them.
constexpr long long kExponentClamp = 100000000;

bool IsBlank(OLECHAR c) { return c == u' ' || c == u'\t'; }
bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

// Multiplies by 10 and adds `digit`, failing when the result reaches 2^127.
bool AppendDigit(UInt128* value, int digit) {
    constexpr UInt128 kLargestToScale = (kMagnitudeLimit - 1) / 10;
    // Tested before multiplying so that the product cannot wrap. A value equal to this bound still
    // takes a last digit of 7, but 8 reaches 2^127 and fails below; after that failure *value has
    // already changed and must not be used.
    if (*value > kLargestToScale) return false;
    *value = *value * 10 + static_cast<unsigned>(digit);
    return *value < kMagnitudeLimit;
}

// Reads the H or O of &H.../&O... at text[*i] and the digits after it,
// leaving *i after them.
HRESULT ParseRadix(const OLECHAR* text, std::size_t length, std::size_t* i, ULONGLONG* bits) {
    // The caller has made sure that a character follows the '&', so this read is within the text.
    const OLECHAR kind = text[*i];
    const int shift = (kind == u'h' || kind == u'H') ? 4 : (kind == u'o' || kind == u'O') ? 3 : 0;
    if (shift == 0) return DISP_E_TYPEMISMATCH;
    ++*i;
    const int radix = 1 << shift;
    const std::size_t start = *i;
    UInt128 value = 0;
    bool overflow = false;
    while (*i < length) {
        const int d = HexDigitValue(text[*i]);
        if (d < 0 || d >= radix) break;
        value = (value << shift) | static_cast<UInt128>(d);
        // Overflow is remembered but reading goes on, so that ParseNumber can still check what
        // follows: too many digits followed by junk is a type mismatch, not an overflow. Resetting
        // value keeps the later shifts small.
        if (value > ~ULONGLONG{0}) {
            overflow = true;
            value = 0;
        }
        ++*i;
    }
    if (*i == start) return DISP_E_TYPEMISMATCH;
    *bits = static_cast<ULONGLONG>(value);
    return overflow ? DISP_E_OVERFLOW : S_OK;
}

// "0012300" with exponent 0 becomes "123" with exponent 2. Zero ends up as an empty digit string
// with exponent 0, which the other functions treat as zero; the sign is left alone.
void Normalise(ParsedNumber* number) {
    std::string& d = number->digits;
    std::size_t lead = 0;
    while (lead < d.size() && d[lead] == '0') ++lead;
    d.erase(0, lead);
    std::size_t trail = 0;
    while (trail < d.size() && d[d.size() - 1 - trail] == '0') ++trail;
    d.resize(d.size() - trail);
    number->exponent += static_cast<long long>(trail);
    if (d.empty()) number->exponent = 0;
}

}  // namespace

// Works on a local number, so *out is untouched unless the whole text is valid. Parentheses, a
// leading sign and a trailing sign exclude one another: "(5)", "-5" and "5-" all give -5, while
// "(-5)" and "-5-" fail. Blanks are allowed inside parentheses but not after a leading sign.
HRESULT ParseNumber(const OLECHAR* text, std::size_t length, ParsedNumber* out) {
    ParsedNumber number;
    std::size_t i = 0;
    while (i < length && IsBlank(text[i])) ++i;
    bool parenthesis = false;
    bool signed_number = false;
    if (i < length && text[i] == u'(') {
        parenthesis = true;
        number.negative = true;
        ++i;
        while (i < length && IsBlank(text[i])) ++i;
    } else if (i < length && (text[i] == u'+' || text[i] == u'-')) {
        signed_number = true;
        number.negative = text[i] == u'-';
        ++i;
    }
    if (!parenthesis && !signed_number && i + 1 < length && text[i] == u'&') {
        ++i;
        const HRESULT hr = ParseRadix(text, length, &i, &number.radix_bits);
        if (FAILED(hr) && hr != DISP_E_OVERFLOW) return hr;
        while (i < length && IsBlank(text[i])) ++i;
        if (i != length) return DISP_E_TYPEMISMATCH;
        if (FAILED(hr)) return hr;
        number.is_radix = true;
        *out = std::move(number);
        return S_OK;
    }

    bool any_digit = false;
    // Commas are dropped wherever they stand after the first digit, without checking groups of
    // three: "1,2,3" reads as 123, but ",5" fails.
    while (i < length && (IsDigit(text[i]) || (any_digit && text[i] == u','))) {
        if (text[i] != u',') {
            number.digits.push_back(static_cast<char>(text[i]));
            any_digit = true;
        }
        ++i;
    }
    if (i < length && text[i] == u'.') {
        ++i;
        while (i < length && IsDigit(text[i])) {
            number.digits.push_back(static_cast<char>(text[i]));
            // Each fraction digit joins the same string and lowers the exponent by one, so "1.50"
            // is 150 with exponent -2 until Normalise makes it 15 with -1.
            --number.exponent;
            any_digit = true;
            ++i;
        }
    }
    if (!any_digit) return DISP_E_TYPEMISMATCH;
    if (i < length && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < length && (text[i] == u'+' || text[i] == u'-')) {
            exponent_negative = text[i] == u'-';
            ++i;
        }
        if (i >= length || !IsDigit(text[i])) return DISP_E_TYPEMISMATCH;
        long long exponent = 0;
        while (i < length && IsDigit(text[i])) {
            // Clamping at every step keeps an exponent of any length from overflowing.
            exponent = std::min(exponent * 10 + (text[i] - u'0'), kExponentClamp);
            ++i;
        }
        // Added to what the fraction digits left: "1.5E3" has -1 + 3, giving 15 with exponent 2.
        number.exponent += exponent_negative ? -exponent : exponent;
    }
    while (i < length && IsBlank(text[i])) ++i;
    if (!parenthesis && !signed_number && i < length && (text[i] == u'+' || text[i] == u'-')) {
        number.negative = text[i] == u'-';
        ++i;
        while (i < length && IsBlank(text[i])) ++i;
    }
    if (parenthesis) {
        if (i >= length || text[i] != u')') return DISP_E_TYPEMISMATCH;
        ++i;
        while (i < length && IsBlank(text[i])) ++i;
    }
    if (i != length) return DISP_E_TYPEMISMATCH;
    Normalise(&number);
    *out = std::move(number);
    return S_OK;
}

// Computes the absolute value times 10^scale as an integer, rounding halves to even; the sign is
// left to the caller. At scale 2, 12.345 gives 1234 and 12.355 gives 1236.
bool RoundToScale(const ParsedNumber& number, int scale, UInt128* magnitude) {
    const long long count = static_cast<long long>(number.digits.size());
    const long long shift = number.exponent + scale;
    UInt128 value = 0;
    if (shift >= 0) {
        // 2^127 has 39 digits, so a longer result cannot fit. The test also bounds the
        // zero-appending loop below, whose count could otherwise run to the exponent clamp.
        if (count > 0 && count + shift > 39) return false;
        for (char c : number.digits) {
            if (!AppendDigit(&value, c - '0')) return false;
        }
        for (long long k = 0; count > 0 && k < shift; ++k) {
            if (!AppendDigit(&value, 0)) return false;
        }
        *magnitude = value;
        return true;
    }
    const long long kept = count + shift;  // digits before the rounding point
    // For 0.05 at scale 0 kept is -1: the value lies below a tenth of a unit and rounds to 0. With
    // kept at 0, as for 0.5, the first digit alone decides, and the tie goes to the even 0.
    if (kept > 39) return false;
    for (long long k = 0; k < kept; ++k) {
        if (!AppendDigit(&value, number.digits[static_cast<std::size_t>(k)] - '0')) return false;
    }
    if (kept >= 0 && kept < count) {
        const int next = number.digits[static_cast<std::size_t>(kept)] - '0';
        const bool beyond = kept + 1 < count;  // digits carry no trailing zeros
        if (next > 5 || (next == 5 && (beyond || (value & 1) != 0))) {
            if (++value >= kMagnitudeLimit) return false;
        }
    }
    *magnitude = value;
    return true;
}

// Growing the scale appends zeros and can fail; shrinking it divides and rounds halves to even, so
// from scale 2 to 1, 125 gives 12 and 135 gives 14. The scale may shrink by at most 38, as 10^39
// does not fit in 128 bits.
bool Rescale(UInt128 magnitude, int from_scale, int to_scale, UInt128* result) {
    if (to_scale >= from_scale) {
        for (int k = from_scale; k < to_scale; ++k) {
            if (!AppendDigit(&magnitude, 0)) return false;
        }
        *result = magnitude;
        return true;
    }
    UInt128 divisor = 1;
    for (int k = to_scale; k < from_scale; ++k) divisor *= 10;
    const UInt128 quotient = magnitude / divisor;
    const UInt128 remainder = magnitude % divisor;
    const UInt128 half = divisor / 2;
    const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
    *result = quotient + (up ? 1 : 0);
    return true;
}

bool ParsedToDouble(const ParsedNumber& number, double* value) {
    if (number.digits.empty()) {
        *value = 0.0;
        return true;
    }
    // The value lies from 10^(m-1) up to but not including 10^m, where m is this sum. The limits
    // of 400 are well outside the range of a double and settle extreme exponents without building
    // text.
    const long long magnitude_exponent = static_cast<long long>(number.digits.size()) + number.exponent;
    if (magnitude_exponent > 400) return false;
    if (magnitude_exponent < -400) {
        *value = 0.0;
        return true;
    }
    std::string text = number.digits;
    text += 'e';
    text += std::to_string(number.exponent);
    double parsed = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same code, so the size of the number
        // tells them apart: 1e309 fails, 1e-350 becomes 0.
        if (magnitude_exponent > 0) return false;
        parsed = 0.0;
    } else if (!std::isfinite(parsed)) {
        return false;
    }
    *value = number.negative ? -parsed : parsed;
    return true;
}

// Takes the digits from scientific notation: 1234.5 with 7 significant digits prints as
// "1.234500e+03", giving 1234500 with exponent 3 - 6 = -3, normalised to 12345 with -1. The value
// must be finite, since infinities and NaNs print without the 'e' that the exponent is read after.
ParsedNumber DoubleToParsed(double value, int significant) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, significant - 1);
    ParsedNumber number;
    number.negative = std::signbit(value);
    const char* p = buffer;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.') number.digits.push_back(*p);
    }
    long long exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
    number.exponent = exponent - (static_cast<long long>(number.digits.size()) - 1);
    Normalise(&number);
    return number;
}

// Starts with as many decimals as the number has, up to 28, and gives up one at a time until the
// magnitude fits in 96 bits. A value just above 10^20 with 15 decimals ends at scale 8, because
// 10^29 is too large. Each attempt rounds the original digits again, so rounding errors do not
// build up.
HRESULT ParsedToDecimal(const ParsedNumber& number, DECIMAL* out) {
    int scale = number.exponent < 0 ? static_cast<int>(std::min<long long>(-number.exponent, kMaxDecimalScale)) : 0;
    UInt128 magnitude = 0;
    for (;; --scale) {
        if (RoundToScale(number, scale, &magnitude) && magnitude < kDecimalLimit) break;
        if (scale == 0) return DISP_E_OVERFLOW;
    }
    DECIMAL result{};
    result.scale = static_cast<BYTE>(scale);
    // A negative number that rounds to zero loses its sign.
    result.sign = (number.negative && magnitude != 0) ? DECIMAL_NEG : 0;
    result.Hi32 = static_cast<ULONG>(magnitude >> 64);
    result.Lo64 = static_cast<ULONGLONG>(magnitude);
    *out = result;
    return S_OK;
}

// Digits are produced lowest first, padded so that one stands before the point, and printed
// backwards without trailing fraction zeros. Magnitude 5 at scale 2 gives "0.05", and 12300 at
// scale 4 gives "1.23".
std::string FormatScaled(bool negative, UInt128 magnitude, int scale) {
    char digits[48];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    while (count <= scale) digits[count++] = '0';  // at least one digit before the point
    int low = 0;  // fraction digits that are trailing zeros
    while (low < scale && digits[low] == '0') ++low;
    std::string text;
    // True when the digits are all zeros, so that a negative zero prints as "0".
    const bool zero = count == scale + 1 && digits[scale] == '0' && low == scale;
    if (negative && !zero) text.push_back('-');
    for (int k = count - 1; k >= scale; --k) text.push_back(digits[k]);
    if (low < scale) {
        text.push_back('.');
        for (int k = scale - 1; k >= low; --k) text.push_back(digits[k]);
    }
    return text;
}

std::string FormatDouble(double value, int significant) {
    // Negative zero also compares equal to 0.0, so it prints without a sign.
    if (value == 0.0) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significant);
    std::string text(buffer, result.ptr);
    // Turns the exponent mark into a capital, as in "1E+20".
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace automation
