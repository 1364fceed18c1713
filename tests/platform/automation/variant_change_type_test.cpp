/*
 * Checks how VariantChangeType converts a VARIANT to another type, with most of the rules written
 * as tables of named cases. A parameterized test takes one row, builds a source with ConvertText
 * or Fill, converts it into an OwnedVariant and compares the HRESULT first, and the value only
 * when the row expects S_OK. Plain tests cover what a table row can't express: reference counts,
 * pointer identity, BYREF and dispatch sources, and what is left in the destination after a
 * failure. Sources and destinations are local to each test, so no test depends on another having
 * run. Rows compare integers through IntegerOf, which widens them all to one signed 64-bit value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/automation/automation.h"
#include "tests/platform/automation/automation_test_support.h"

using automation_test::Bstr;
using automation_test::CountedUnknown;
using automation_test::Text;
using automation_test::ValueDispatch;

namespace {

// Gives the CASE_NAMES lambda a std::string to return, which is the type gtest uses for a
// generated test name.
std::string Name(const char* name) { return name; }
// Works for any case struct with a `name` member, because the lambda takes the gtest parameter
// info generically. gtest builds the test name from it, so a `name` must be unique within its
// table and hold only letters, digits and underscores.
#define CASE_NAMES [](const auto& info) { return Name(info.param.name); }

// A scalar source value: integers and CY/BOOL from `i`, floating types from `d`.
struct Scalar {
    VARTYPE vt;
    // Holds the stored bits, not always the readable number: CY counts ten-thousandths, so 2.5 is
    // 25000; VARIANT_TRUE is -1; and the largest UI8 is also written as -1.
    LONGLONG i = 0;
    double d = 0.0;
};

// Overwrites the VARIANT without releasing what it held, so it suits only fresh variants or ones
// holding plain scalars. The results need no clearing either, since no type used with it owns
// memory.
void Fill(VARIANT* v, const Scalar& s) {
    // Clears the bytes that a narrow member such as fltVal doesn't write, so a conversion reading
    // too many bytes sees zeros and not stack contents.
    std::memset(v, 0, sizeof(VARIANT));
    switch (s.vt) {
        case VT_R4: v->fltVal = static_cast<float>(s.d); break;
        case VT_R8: v->dblVal = s.d; break;
        case VT_DATE: v->date = s.d; break;
        default: v->llVal = s.i; break;  // the low bytes are the narrower types
    }
    // Set after the value, so the tag is right whichever union member was written above.
    v->vt = s.vt;
}

// Builds the number (hi * 2^64 + lo) / 10^scale with the given sign. For example Decimal(true, 1,
// 0, 15) is -1.5. The scale isn't checked, which lets a test build a DECIMAL with a scale above
// the legal 28.
DECIMAL Decimal(bool negative, BYTE scale, ULONG hi, ULONGLONG lo) {
    DECIMAL d{};
    d.sign = negative ? DECIMAL_NEG : 0;
    d.scale = scale;
    d.Hi32 = hi;
    d.Lo64 = lo;
    return d;
}

// The integer a VARIANT of an integer, BOOL or CY type holds.
LONGLONG IntegerOf(const VARIANT& v) {
    switch (v.vt) {
        // Plain char may be unsigned on some compilers, so the cast makes 0xFF read as -1 on each
        // of them.
        case VT_I1: return static_cast<std::int8_t>(v.cVal);
        case VT_UI1: return v.bVal;
        case VT_I2: return v.iVal;
        case VT_UI2: return v.uiVal;
        case VT_I4: return v.lVal;
        case VT_INT: return v.intVal;
        case VT_UI4: return v.ulVal;
        case VT_UINT: return v.uintVal;
        case VT_I8: return v.llVal;
        // Values above the signed maximum come out negative: 18446744073709551615 is returned as
        // -1, and the tables list it that way.
        case VT_UI8: return static_cast<LONGLONG>(v.ullVal);
        // Returns the stored 16-bit value, so true is -1 and not 1.
        case VT_BOOL: return v.boolVal;
        // Returns the scaled integer without dividing by 10000, so -3 as currency reads as -30000.
        case VT_CY: return v.cyVal.int64;
        // An unexpected type fails the running test instead of passing silently when the expected
        // value happens to be 0.
        default: ADD_FAILURE() << "not an integer type: " << v.vt; return 0;
    }
}

// Wraps the text in a BSTR variant and converts it in one step. The source is destroyed on return,
// so a result that still pointed into its string would be left dangling. `out` must already be a
// valid VARIANT, because a successful conversion replaces its contents and a failed one is
// expected to leave them alone.
HRESULT ConvertText(std::u16string_view text, VARTYPE vt, VARIANT* out, USHORT flags = 0) {
    OwnedVariant src;
    src.vt = VT_BSTR;
    // The length comes from the view and not from a terminator, so text with an embedded NUL
    // reaches the converter whole.
    src.bstrVal = Bstr(text);
    return VariantChangeType(out, &src, flags, vt);
}

// ---- Text to integers -----------------------------------------------------

struct TextToIntegerCase {
    const char* name;
    std::u16string_view text;
    VARTYPE vt;
    HRESULT hr;
    // Compared with IntegerOf, so a UI8 above the signed range is given as its negative bit
    // pattern. Rows that expect an error put 0 here and it isn't read.
    LONGLONG value;
};

// gtest finds this overload by argument type and prints the case name in failure messages; without
// it the struct would appear as a dump of its bytes.
void PrintTo(const TextToIntegerCase& c, std::ostream* os) { *os << c.name; }

class TextToInteger : public testing::TestWithParam<TextToIntegerCase> {};

// Runs one row through ConvertText. The ASSERT on the HRESULT stops the test before the value
// checks, because after an unexpected result the union member may not be the one the row expects.
TEST_P(TextToInteger, ParsesRoundsAndChecksRange) {
    const auto& c = GetParam();
    OwnedVariant out;
    ASSERT_EQ(ConvertText(c.text, c.vt, &out), c.hr);
    if (c.hr == S_OK) {
        EXPECT_EQ(out.vt, c.vt);
        EXPECT_EQ(IntegerOf(out), c.value);
    } else {
        // The destination started out empty, so this shows that a failed conversion wrote no
        // partial result into it.
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

// The rows fix the number grammar. One sign may stand before or after the digits, parentheses
// negate, and commas are skipped after the first digit without checking group sizes. &H and &O
// give bit patterns sized by the target: &HFFFF fills 16 bits, so it is -1 as I2 but 65535 as I4,
// while &H10000 needs 17 bits and overflows I2. Rounding is half to even, so 2.5 gives 2 and
// 2.50001 gives 3. Exponents too large for a 32-bit counter must still give overflow or zero.
INSTANTIATE_TEST_SUITE_P(
    Syntax, TextToInteger,
    testing::Values(
        TextToIntegerCase{"Plain", u"12", VT_I4, S_OK, 12},
        TextToIntegerCase{"WhiteSpaceAround", u" \t12 \t", VT_I4, S_OK, 12},
        TextToIntegerCase{"LeadingPlus", u"+5", VT_I4, S_OK, 5},
        TextToIntegerCase{"LeadingMinus", u"-5", VT_I4, S_OK, -5},
        TextToIntegerCase{"TrailingMinus", u"5-", VT_I4, S_OK, -5},
        TextToIntegerCase{"TrailingPlus", u"5+", VT_I4, S_OK, 5},
        TextToIntegerCase{"BothSigns", u"+5-", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"RepeatedSign", u"--5", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"Parentheses", u"(5)", VT_I4, S_OK, -5},
        TextToIntegerCase{"EmptyParentheses", u"()", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"UnclosedParenthesis", u"(5", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"ThousandsSeparator", u"1,000", VT_I4, S_OK, 1000},
        TextToIntegerCase{"UncheckedGrouping", u"1,0,00", VT_I4, S_OK, 1000},
        TextToIntegerCase{"LeadingSeparator", u",5", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"TwoDecimalPoints", u"1.2.3", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"Exponent", u"1e+01", VT_I4, S_OK, 10},
        TextToIntegerCase{"FractionalExponent", u"1.5E1", VT_I4, S_OK, 15},
        TextToIntegerCase{"ExponentWithoutDigits", u"1e", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"LeadingZeroIsDecimal", u"0100", VT_I4, S_OK, 100},
        TextToIntegerCase{"VbHexKeepsBitsInI2", u"&HFFFF", VT_I2, S_OK, -1},
        TextToIntegerCase{"VbHexInI4", u"&hFFFF", VT_I4, S_OK, 65535},
        TextToIntegerCase{"VbHexTooWideForI2", u"&H10000", VT_I2, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"VbHexAllOnesInI8", u"&HFFFFFFFFFFFFFFFF", VT_I8, S_OK, -1},
        TextToIntegerCase{"VbHexBeyond64Bits", u"&H1FFFFFFFFFFFFFFFF", VT_I8, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"VbOctal", u"&O17", VT_I4, S_OK, 15},
        TextToIntegerCase{"VbOctalBadDigit", u"&O8", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"CHex", u"0x10", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"HexSuffix", u"10h", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"CurrencySymbol", u"$11", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"Empty", u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"Blank", u"  ", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"Letters", u"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        TextToIntegerCase{"EndsAtEmbeddedNul", std::u16string_view(u"12\0ab", 5), VT_I4, S_OK, 12},
        TextToIntegerCase{"HalfRoundsToEvenZero", u"0.5", VT_I4, S_OK, 0},
        TextToIntegerCase{"HalfRoundsToEvenTwo", u"1.5", VT_I4, S_OK, 2},
        TextToIntegerCase{"TwoAndAHalfRoundsDown", u"2.5", VT_I4, S_OK, 2},
        TextToIntegerCase{"JustAboveHalfRoundsUp", u"2.50001", VT_I4, S_OK, 3},
        TextToIntegerCase{"NegativeHalfToZero", u"-0.5", VT_I4, S_OK, 0},
        TextToIntegerCase{"NegativeOneAndAHalf", u"-1.5", VT_I4, S_OK, -2},
        TextToIntegerCase{"I1Overflow", u"128", VT_I1, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"I1Minimum", u"-128", VT_I1, S_OK, -128},
        TextToIntegerCase{"NegativeToUI1", u"-1", VT_UI1, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"NegativeToUI4", u"-1", VT_UI4, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"I4Overflow", u"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"I4Minimum", u"-2147483648", VT_I4, S_OK, -2147483647LL - 1},
        TextToIntegerCase{"I8Maximum", u"9223372036854775807", VT_I8, S_OK, 9223372036854775807LL},
        TextToIntegerCase{"UI8Maximum", u"18446744073709551615", VT_UI8, S_OK, -1},
        TextToIntegerCase{"UI8Overflow", u"18446744073709551616", VT_UI8, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"HugeExponent", u"1e999999999999", VT_I4, DISP_E_OVERFLOW, 0},
        TextToIntegerCase{"TinyExponent", u"1e-999999999999", VT_I4, S_OK, 0},
        TextToIntegerCase{"ToUint", u"4294967295", VT_UINT, S_OK, 4294967295LL},
        TextToIntegerCase{"ToInt", u"-7", VT_INT, S_OK, -7}),
    CASE_NAMES);

// ---- Text to floating point, currency and decimal -------------------------

struct TextToRealCase {
    const char* name;
    std::u16string_view text;
    VARTYPE vt;
    HRESULT hr;
    // Written as a double even for VT_R4 rows; the test narrows it before comparing.
    double value;
};

void PrintTo(const TextToRealCase& c, std::ostream* os) { *os << c.name; }

class TextToReal : public testing::TestWithParam<TextToRealCase> {};

// Compares with exact equality, since a correctly rounded parse yields the same bits as the
// compiler's literal. A tolerance would hide an error in the last place.
TEST_P(TextToReal, GivesTheNearestValue) {
    const auto& c = GetParam();
    OwnedVariant out;
    ASSERT_EQ(ConvertText(c.text, c.vt, &out), c.hr);
    if (c.hr != S_OK) return;
    ASSERT_EQ(out.vt, c.vt);
    if (c.vt == VT_R4) {
        // 0.1 as a float differs from 0.1 as a double, so the expected value has to be narrowed
        // the same way before an exact comparison.
        EXPECT_EQ(out.fltVal, static_cast<float>(c.value));
    } else {
        // Only VT_R8 rows get here, because the VT_DATE row expects an error and returned above.
        EXPECT_EQ(out.dblVal, c.value);
    }
}

// The two ends of the range behave differently: 1e400 is an overflow error, but 1e-400 quietly
// becomes zero. 3.5e38 fits a double but lies above the largest float, about 3.4028e38, so it
// overflows only as VT_R4. The last row shows that the text of a plain number isn't accepted as a
// date, although a numeric 1.5 would be.
INSTANTIATE_TEST_SUITE_P(Values, TextToReal,
                         testing::Values(TextToRealCase{"Fraction", u"-0.25", VT_R8, S_OK, -0.25},
                                         TextToRealCase{"SmallExponent", u"1.5e-20", VT_R8, S_OK, 1.5e-20},
                                         TextToRealCase{"Grouped", u"1,234.5", VT_R8, S_OK, 1234.5},
                                         TextToRealCase{"ManyDigits", u"0.1000000000000000000000001", VT_R8, S_OK, 0.1},
                                         TextToRealCase{"DoubleOverflow", u"1e400", VT_R8, DISP_E_OVERFLOW, 0},
                                         TextToRealCase{"DoubleUnderflowIsZero", u"1e-400", VT_R8, S_OK, 0.0},
                                         TextToRealCase{"Hex", u"&H10", VT_R8, S_OK, 16.0},
                                         TextToRealCase{"Single", u"0.1", VT_R4, S_OK, 0.1},
                                         TextToRealCase{"SingleOverflow", u"3.5e38", VT_R4, DISP_E_OVERFLOW, 0},
                                         TextToRealCase{"Date", u"1.5", VT_DATE, DISP_E_TYPEMISMATCH, 0}),
                         CASE_NAMES);

struct TextToCurrencyCase {
    const char* name;
    std::u16string_view text;
    HRESULT hr;
    // The expected value in units of 1/10000, the way CY stores it, so 1.5 is 15000.
    LONGLONG ten_thousandths;
};

void PrintTo(const TextToCurrencyCase& c, std::ostream* os) { *os << c.name; }

class TextToCurrency : public testing::TestWithParam<TextToCurrencyCase> {};

// Compares the raw 64-bit integer, so a result that is off by one ten-thousandth fails.
TEST_P(TextToCurrency, RoundsToFourDecimals) {
    const auto& c = GetParam();
    OwnedVariant out;
    ASSERT_EQ(ConvertText(c.text, VT_CY, &out), c.hr);
    if (c.hr == S_OK) {
        EXPECT_EQ(out.cyVal.int64, c.ten_thousandths);
    }
}

// Text is rounded half to even at the fourth decimal: 0.00005 is 0.5 units and gives 0, while
// 0.00015 is 1.5 units and gives 2. The limits are the 64-bit limits divided by 10000, and one
// unit above the maximum must overflow. The minimum is written as a subtraction because its
// magnitude doesn't fit a signed literal.
INSTANTIATE_TEST_SUITE_P(
    Values, TextToCurrency,
    testing::Values(TextToCurrencyCase{"OneAndAHalf", u"1.5", S_OK, 15000},
                    TextToCurrencyCase{"HalfOfLastDigitToEven", u"0.00005", S_OK, 0},
                    TextToCurrencyCase{"OneAndAHalfOfLastDigit", u"0.00015", S_OK, 2},
                    TextToCurrencyCase{"Maximum", u"922337203685477.5807", S_OK, 9223372036854775807LL},
                    TextToCurrencyCase{"Minimum", u"-922337203685477.5808", S_OK, -9223372036854775807LL - 1},
                    TextToCurrencyCase{"JustAboveMaximum", u"922337203685477.5808", DISP_E_OVERFLOW, 0}),
    CASE_NAMES);

struct TextToDecimalCase {
    const char* name;
    std::u16string_view text;
    HRESULT hr;
    // Compared field by field, so it must have the exact scale the converter chooses and not
    // merely an equal value; 15 at scale 1 and 150 at scale 2 would not match.
    DECIMAL expected;
};

void PrintTo(const TextToDecimalCase& c, std::ostream* os) { *os << c.name; }

class TextToDecimal : public testing::TestWithParam<TextToDecimalCase> {};

// Checks sign, scale and the 96-bit magnitude one by one. The DECIMAL can't be compared as a
// whole, because in a VARIANT its reserved word shares storage with `vt`.
TEST_P(TextToDecimal, KeepsEveryDigitThatFits) {
    const auto& c = GetParam();
    OwnedVariant out;
    ASSERT_EQ(ConvertText(c.text, VT_DECIMAL, &out), c.hr);
    if (c.hr != S_OK) return;
    EXPECT_EQ(out.vt, VT_DECIMAL);
    EXPECT_EQ(out.decVal.scale, c.expected.scale);
    EXPECT_EQ(out.decVal.sign, c.expected.sign);
    EXPECT_EQ(out.decVal.Hi32, c.expected.Hi32);
    EXPECT_EQ(out.decVal.Lo64, c.expected.Lo64);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TextToDecimal,
    testing::Values(
        TextToDecimalCase{"Tenth", u"0.1", S_OK, Decimal(false, 1, 0, 1)},
        TextToDecimalCase{"NegativeWithTrailingZeros", u"-1.500", S_OK, Decimal(true, 1, 0, 15)},
        TextToDecimalCase{"Maximum", u"79228162514264337593543950335", S_OK,
                          Decimal(false, 0, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull)},
        TextToDecimalCase{"BeyondMaximum", u"79228162514264337593543950336", DISP_E_OVERFLOW, DECIMAL{}},
        TextToDecimalCase{"ScaleCappedAt28", u"0.00000000000000000000000000015", S_OK, Decimal(false, 28, 0, 2)},
        TextToDecimalCase{"LargeExponent", u"1e20", S_OK, Decimal(false, 0, 5, 0x6BC75E2D63100000ull)}),
    CASE_NAMES);

// ---- Rounding of numbers to integers and currency -------------------------

struct RoundingCase {
    const char* name;
    Scalar source;
    VARTYPE vt;
    HRESULT hr;
    LONGLONG value;
};

void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.name; }

class NumberRounding : public testing::TestWithParam<RoundingCase> {};

// The order of rounding and range check decides the results at the limits: -128.5 rounds to the
// even -128 and fits I1, while 127.5 rounds to 128 and overflows. Checking the range first would
// refuse the former.
TEST_P(NumberRounding, RoundsHalfToEvenBeforeTheRangeCheck) {
    const auto& c = GetParam();
    // A plain VARIANT is enough, because the scalar types in this table own nothing that needs
    // releasing.
    VARIANT src;
    Fill(&src, c.source);
    OwnedVariant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, c.vt), c.hr);
    if (c.hr == S_OK) {
        EXPECT_EQ(out.vt, c.vt);
        EXPECT_EQ(IntegerOf(out), c.value);
    }
}

// Besides rounding, the rows fix three exceptions. VT_UINT keeps its bits when going to I4 or INT,
// so 0xFFFFFFFF becomes -1, while VT_UI4 with the same value overflows. BOOL true wraps into
// unsigned types, giving 255 in UI1, while an I2 of -1 overflows UI2. A conversion to BOOL tests
// for nonzero before any rounding, so 0.4 is true although it would round to 0 as an integer. NaN
// counts as an overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberRounding,
    testing::Values(
        RoundingCase{"HalfToZero", {VT_R8, 0, 0.5}, VT_I4, S_OK, 0},
        RoundingCase{"OneAndAHalfToTwo", {VT_R8, 0, 1.5}, VT_I4, S_OK, 2},
        RoundingCase{"TwoAndAHalfToTwo", {VT_R8, 0, 2.5}, VT_I4, S_OK, 2},
        RoundingCase{"MinusHalfToZero", {VT_R8, 0, -0.5}, VT_I4, S_OK, 0},
        RoundingCase{"MinusOneAndAHalf", {VT_R8, 0, -1.5}, VT_I4, S_OK, -2},
        RoundingCase{"I1JustBelowHalfAboveMax", {VT_R8, 0, 127.49}, VT_I1, S_OK, 127},
        RoundingCase{"I1HalfAboveMaxOverflows", {VT_R8, 0, 127.5}, VT_I1, DISP_E_OVERFLOW, 0},
        RoundingCase{"I1HalfBelowMinRoundsIn", {VT_R8, 0, -128.5}, VT_I1, S_OK, -128},
        RoundingCase{"I1BeyondHalfBelowMin", {VT_R8, 0, -128.51}, VT_I1, DISP_E_OVERFLOW, 0},
        RoundingCase{"UI1MinusHalfIsZero", {VT_R8, 0, -0.5}, VT_UI1, S_OK, 0},
        RoundingCase{"UI1BeyondMinusHalf", {VT_R8, 0, -0.51}, VT_UI1, DISP_E_OVERFLOW, 0},
        RoundingCase{"UI4MinusHalfIsZero", {VT_R8, 0, -0.5}, VT_UI4, S_OK, 0},
        RoundingCase{"UI4BeyondMinusHalf", {VT_R8, 0, -0.51}, VT_UI4, DISP_E_OVERFLOW, 0},
        RoundingCase{"NotANumberOverflows", {VT_R8, 0, NAN}, VT_I4, DISP_E_OVERFLOW, 0},
        RoundingCase{"SingleToI2", {VT_R4, 0, 3.5}, VT_I2, S_OK, 4},
        RoundingCase{"DateToI4", {VT_DATE, 0, 25569.5}, VT_I4, S_OK, 25570},
        RoundingCase{"I8BeyondRange", {VT_R8, 0, 9.3e18}, VT_I8, DISP_E_OVERFLOW, 0},
        RoundingCase{"CurrencyHalfToEven", {VT_CY, 25000}, VT_I4, S_OK, 2},
        RoundingCase{"CurrencyNegativeHalf", {VT_CY, -15000}, VT_I4, S_OK, -2},
        RoundingCase{"CurrencyToUI1Overflow", {VT_CY, 2560000}, VT_UI1, DISP_E_OVERFLOW, 0},
        RoundingCase{"DoubleToCurrencyHalfOfLastDigit", {VT_R8, 0, 0.00005}, VT_CY, S_OK, 0},
        RoundingCase{"DoubleToCurrencyUp", {VT_R8, 0, 0.00009}, VT_CY, S_OK, 1},
        RoundingCase{"DoubleToCurrencyOverflow", {VT_R8, 0, 1e15}, VT_CY, DISP_E_OVERFLOW, 0},
        RoundingCase{"IntegerToCurrency", {VT_I4, -3}, VT_CY, S_OK, -30000},
        RoundingCase{"I8ToCurrencyOverflow", {VT_I8, 1000000000000000LL}, VT_CY, DISP_E_OVERFLOW, 0},
        RoundingCase{"UintToI4KeepsBits", {VT_UINT, 0xFFFFFFFFLL}, VT_I4, S_OK, -1},
        RoundingCase{"UintToIntKeepsBits", {VT_UINT, 0xFFFFFFFFLL}, VT_INT, S_OK, -1},
        RoundingCase{"UintToI2Overflows", {VT_UINT, 0x10000LL}, VT_I2, DISP_E_OVERFLOW, 0},
        RoundingCase{"UI4ToI4Overflows", {VT_UI4, 0xFFFFFFFFLL}, VT_I4, DISP_E_OVERFLOW, 0},
        RoundingCase{"TrueToUI1Wraps", {VT_BOOL, -1}, VT_UI1, S_OK, 255},
        RoundingCase{"TrueToUI2Wraps", {VT_BOOL, -1}, VT_UI2, S_OK, 65535},
        RoundingCase{"TrueToUI4Wraps", {VT_BOOL, -1}, VT_UI4, S_OK, 0xFFFFFFFFLL},
        RoundingCase{"TrueToI1", {VT_BOOL, -1}, VT_I1, S_OK, -1},
        RoundingCase{"TrueToI4", {VT_BOOL, -1}, VT_I4, S_OK, -1},
        RoundingCase{"TrueToCurrency", {VT_BOOL, -1}, VT_CY, S_OK, -10000},
        RoundingCase{"NegativeToUI2", {VT_I2, -1}, VT_UI2, DISP_E_OVERFLOW, 0},
        RoundingCase{"I8ToI4Overflow", {VT_I8, 1LL << 31}, VT_I4, DISP_E_OVERFLOW, 0},
        RoundingCase{"UI8ToI8Overflow", {VT_UI8, -1}, VT_I8, DISP_E_OVERFLOW, 0},
        RoundingCase{"ZeroToFalse", {VT_I4, 0}, VT_BOOL, S_OK, 0},
        RoundingCase{"FractionToTrue", {VT_R8, 0, 0.4}, VT_BOOL, S_OK, -1},
        RoundingCase{"NegativeToTrue", {VT_I2, -7}, VT_BOOL, S_OK, -1}),
    CASE_NAMES);

TEST(DecimalConversion, RoundsToIntegersHalfToEven) {
    const struct {
        DECIMAL value;
        VARTYPE vt;
        HRESULT hr;
        LONGLONG expected;
    } cases[] = {
        {Decimal(false, 1, 0, 25), VT_I4, S_OK, 2},
        {Decimal(true, 1, 0, 35), VT_I4, S_OK, -4},
        {Decimal(false, 2, 0, 12345), VT_CY, S_OK, 1234500},
        {Decimal(false, 5, 0, 123455), VT_CY, S_OK, 12346},
        {Decimal(false, 0, 1, 0), VT_I8, DISP_E_OVERFLOW, 0},
        {Decimal(false, 29, 0, 1), VT_I4, E_INVALIDARG, 0},
        {Decimal(false, 0, 0, 1), VT_I4, S_OK, 1},
    };
    for (const auto& c : cases) {
        VARIANT src;
        // The DECIMAL covers the whole VARIANT, and its first two bytes are `vt`. The tag must
        // therefore be written after the value, or this assignment would overwrite it.
        src.decVal = c.value;
        src.vt = VT_DECIMAL;
        OwnedVariant out;
        // Rows here have no names, so the expected value is printed to tell which one failed.
        ASSERT_EQ(VariantChangeType(&out, &src, 0, c.vt), c.hr) << c.expected;
        if (c.hr == S_OK) {
            EXPECT_EQ(IntegerOf(out), c.expected);
        }
    }
    VARIANT bad_sign;
    bad_sign.decVal = Decimal(false, 0, 0, 1);
    // The sign byte must be 0 or DECIMAL_NEG. Any other value, such as 1, makes the DECIMAL
    // malformed, and the conversion has to report that instead of treating it as positive or
    // negative.
    bad_sign.decVal.sign = 1;
    bad_sign.vt = VT_DECIMAL;
    OwnedVariant out;
    EXPECT_EQ(VariantChangeType(&out, &bad_sign, 0, VT_R8), E_INVALIDARG);
}

// Reuses one destination through several conversions, so each success also has to replace the
// previous result, and its type tag, completely.
TEST(DecimalConversion, FromOtherNumbers) {
    VARIANT src;
    // The most negative I8 has no positive counterpart in I8. Its magnitude 2^63 must be formed as
    // an unsigned value, with the sign kept apart.
    Fill(&src, {VT_I8, -9223372036854775807LL - 1});
    OwnedVariant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_DECIMAL), S_OK);
    EXPECT_EQ(out.decVal.sign, DECIMAL_NEG);
    EXPECT_EQ(out.decVal.scale, 0);
    EXPECT_EQ(out.decVal.Lo64, 0x8000000000000000ull);

    // The double nearest to 0.1 isn't exactly 0.1, yet the result must be the short decimal 1 at
    // scale 1 and not the long binary expansion.
    Fill(&src, {VT_R8, 0, 0.1});
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_DECIMAL), S_OK);
    EXPECT_EQ(out.decVal.scale, 1);
    EXPECT_EQ(out.decVal.Lo64, 1u);

    Fill(&src, {VT_CY, 15000});
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_DECIMAL), S_OK);
    // Currency keeps its four decimals here: 1.5 stays 15000 at scale 4 and isn't reduced to 15 at
    // scale 1, unlike the same number converted from text.
    EXPECT_EQ(out.decVal.scale, 4);
    EXPECT_EQ(out.decVal.Lo64, 15000u);

    // The largest DECIMAL is about 7.9e28, so 1e30 doesn't fit at any scale.
    Fill(&src, {VT_R8, 0, 1e30});
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_DECIMAL), DISP_E_OVERFLOW);

    VARIANT dec;
    dec.decVal = Decimal(true, 3, 0, 1500);
    // Written after decVal, because the two share storage. The value is -1500 / 1000, or -1.5,
    // which a double holds exactly.
    dec.vt = VT_DECIMAL;
    ASSERT_EQ(VariantChangeType(&out, &dec, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, -1.5);
}

// A DATE counts days from 1899-12-30, and the accepted range runs from -657434 (0100-01-01) to
// 2958465 (9999-12-31). A time on the last day is still allowed, so 2958465.99 passes while the
// whole number 2958466 overflows.
TEST(DateConversion, NumbersMustLieInTheDateRange) {
    const struct {
        Scalar source;
        HRESULT hr;
    } cases[] = {
        {{VT_I4, 2958465}, S_OK},     {{VT_I4, 2958466}, DISP_E_OVERFLOW}, {{VT_I4, -657434}, S_OK},
        {{VT_I4, -657435}, DISP_E_OVERFLOW}, {{VT_R8, 0, 2958465.99}, S_OK}, {{VT_R8, 0, INFINITY}, DISP_E_OVERFLOW},
    };
    for (const auto& c : cases) {
        VARIANT src;
        Fill(&src, c.source);
        OwnedVariant out;
        // Both scalar members are printed, since only one of them carries the row's value and the
        // rows have no names.
        EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_DATE), c.hr) << c.source.i << " " << c.source.d;
    }
}

// ---- Numbers to text ------------------------------------------------------

struct NumberToTextCase {
    const char* name;
    Scalar source;
    // VARIANT_* options for the conversion, such as VARIANT_ALPHABOOL; 0 asks for the default
    // text.
    USHORT flags;
    std::u16string_view text;
};

void PrintTo(const NumberToTextCase& c, std::ostream* os) { *os << c.name; }

class NumberToText : public testing::TestWithParam<NumberToTextCase> {};

// Expects success for each row, so errors when formatting are tested separately. The text is
// compared exactly, including the padding of exponents and time fields.
TEST_P(NumberToText, FormatsInTheInvariantLocale) {
    const auto& c = GetParam();
    VARIANT src;
    Fill(&src, c.source);
    OwnedVariant out;
    ASSERT_EQ(VariantChangeType(&out, &src, c.flags, VT_BSTR), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(Text(out.bstrVal), c.text);
}

// Doubles print at most 15 significant digits and floats 7, so a third differs between them. Large
// and small values switch to an exponent of at least two digits: 0.0001 stays plain but 1e-5 is
// 1E-05. Dates drop a zero time, and drop the date on day 0, unless VARIANT_USE_NLS is given. A
// negative date takes its time from the absolute fraction: -1.5 is day -1 plus 12 hours, or
// 1899-12-29 12:00:00, and -0.25 is 06:00:00 on day 0.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberToText,
    testing::Values(
        NumberToTextCase{"NegativeI4", {VT_I4, -123}, 0, u"-123"},
        NumberToTextCase{"I1", {VT_I1, -1}, 0, u"-1"},
        NumberToTextCase{"UI1", {VT_UI1, 255}, 0, u"255"},
        NumberToTextCase{"I8Minimum", {VT_I8, -9223372036854775807LL - 1}, 0, u"-9223372036854775808"},
        NumberToTextCase{"UI8Maximum", {VT_UI8, -1}, 0, u"18446744073709551615"},
        NumberToTextCase{"UintMaximum", {VT_UINT, 0xFFFFFFFFLL}, 0, u"4294967295"},
        NumberToTextCase{"DoubleTenth", {VT_R8, 0, 0.1}, 0, u"0.1"},
        NumberToTextCase{"DoubleThird", {VT_R8, 0, 1.0 / 3}, 0, u"0.333333333333333"},
        NumberToTextCase{"DoubleLargeExponent", {VT_R8, 0, 1e20}, 0, u"1E+20"},
        NumberToTextCase{"DoubleSmallExponent", {VT_R8, 0, 1e-5}, 0, u"1E-05"},
        NumberToTextCase{"DoubleStillPlain", {VT_R8, 0, 0.0001}, 0, u"0.0001"},
        NumberToTextCase{"DoubleFifteenDigits", {VT_R8, 0, 123456789012345678.0}, 0, u"1.23456789012346E+17"},
        NumberToTextCase{"DoubleLargestPlain", {VT_R8, 0, 123456789012345.0}, 0, u"123456789012345"},
        NumberToTextCase{"DoubleNegativeZero", {VT_R8, 0, -0.0}, 0, u"0"},
        NumberToTextCase{"DoubleNegative", {VT_R8, 0, -2.5}, 0, u"-2.5"},
        NumberToTextCase{"SingleTenth", {VT_R4, 0, 0.1}, 0, u"0.1"},
        NumberToTextCase{"SingleThird", {VT_R4, 0, 1.0 / 3}, 0, u"0.3333333"},
        NumberToTextCase{"CurrencyTrimmed", {VT_CY, 15000}, 0, u"1.5"},
        NumberToTextCase{"CurrencySmallest", {VT_CY, 9}, 0, u"0.0009"},
        NumberToTextCase{"CurrencyWhole", {VT_CY, -20000}, 0, u"-2"},
        NumberToTextCase{"CurrencyMaximum", {VT_CY, 9223372036854775807LL}, 0, u"922337203685477.5807"},
        NumberToTextCase{"TrueIsMinusOne", {VT_BOOL, -1}, 0, u"-1"},
        NumberToTextCase{"FalseIsZero", {VT_BOOL, 0}, 0, u"0"},
        NumberToTextCase{"AlphaTrue", {VT_BOOL, -1}, VARIANT_ALPHABOOL, u"True"},
        NumberToTextCase{"AlphaFalse", {VT_BOOL, 0}, VARIANT_ALPHABOOL, u"False"},
        NumberToTextCase{"LocalTrue", {VT_BOOL, -1}, VARIANT_LOCALBOOL, u"True"},
        NumberToTextCase{"DateOnly", {VT_DATE, 0, 25570.0}, 0, u"1970-01-02"},
        NumberToTextCase{"TimeOnlyAtDayZero", {VT_DATE, 0, 0.0}, 0, u"00:00:00"},
        NumberToTextCase{"DateAndTime", {VT_DATE, 0, 25570.34}, 0, u"1970-01-02 08:09:36"},
        NumberToTextCase{"EarlyDateAndTime", {VT_DATE, 0, 3.34}, 0, u"1900-01-02 08:09:36"},
        NumberToTextCase{"NegativeDateTimeOnly", {VT_DATE, 0, -0.25}, 0, u"06:00:00"},
        NumberToTextCase{"NegativeDate", {VT_DATE, 0, -1.5}, 0, u"1899-12-29 12:00:00"},
        NumberToTextCase{"DateWithNls", {VT_DATE, 0, 25570.0}, VARIANT_USE_NLS, u"1970-01-02 00:00:00"},
        NumberToTextCase{"TimeWithNls", {VT_DATE, 0, 0.5}, VARIANT_USE_NLS, u"1899-12-30 12:00:00"}),
    CASE_NAMES);

// Covers DECIMAL apart from the table, because Scalar can't hold one. gtest lists it under
// NumberToText and the table rows under Table/NumberToText, so a filter for one doesn't select the
// other.
TEST(NumberToText, DecimalKeepsExactDigitsWithoutTrailingZeros) {
    const struct {
        DECIMAL value;
        std::u16string_view text;
    } cases[] = {
        {Decimal(false, 3, 0, 1500), u"1.5"},
        {Decimal(true, 2, 0, 5), u"-0.05"},
        {Decimal(false, 0, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFull), u"79228162514264337593543950335"},
        {Decimal(false, 28, 0, 1), u"0.0000000000000000000000000001"},
        {Decimal(true, 4, 0, 0), u"0"},
    };
    for (const auto& c : cases) {
        VARIANT src;
        src.decVal = c.value;
        src.vt = VT_DECIMAL;
        OwnedVariant out;
        ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK);
        EXPECT_EQ(Text(out.bstrVal), c.text);
    }
}

// 3e6 is past the last valid day, 2958465. Formatting such a date is an invalid argument, whereas
// converting an out-of-range number to a date is an overflow.
TEST(NumberToText, DateOutsideTheRangeIsRejected) {
    VARIANT src;
    Fill(&src, {VT_DATE, 0, 3e6});
    OwnedVariant out;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), E_INVALIDARG);
}

// Feeds the formatter's own output back to the parser, including exponent forms such as 1E+20 and
// 1E-05, so the two must agree on syntax.
TEST(NumberToText, TextConvertsBackToTheSameValue) {
    const double values[] = {0.1, 1.0 / 3, 1e20, -123.456, 1e-5};
    for (double value : values) {
        VARIANT src;
        Fill(&src, {VT_R8, 0, value});
        OwnedVariant text, back;
        ASSERT_EQ(VariantChangeType(&text, &src, 0, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_R8), S_OK);
        // The text keeps only 15 digits, so exact equality can't be expected: a third comes back
        // about 3.3e-16 too low. The tolerance is relative, which means a zero in the list would
        // have to match exactly.
        EXPECT_NEAR(back.dblVal, value, std::fabs(value) * 1e-14);
    }
}

// ---- Text to BOOL ---------------------------------------------------------

struct TextToBoolCase {
    const char* name;
    std::u16string_view text;
    HRESULT hr;
    VARIANT_BOOL value;
};

void PrintTo(const TextToBoolCase& c, std::ostream* os) { *os << c.name; }

class TextToBool : public testing::TestWithParam<TextToBoolCase> {};

// Words are tried as well as numbers, and a refused word gives a type mismatch. Only the exact
// values VARIANT_TRUE and VARIANT_FALSE are accepted, so a 1 stored as true would fail.
TEST_P(TextToBool, AcceptsWordsAndNumbers) {
    const auto& c = GetParam();
    OwnedVariant out;
    ASSERT_EQ(ConvertText(c.text, VT_BOOL, &out), c.hr);
    if (c.hr == S_OK) {
        EXPECT_EQ(out.boolVal, c.value);
    }
}

// The two forms with # marks must be in upper case, while plain true and false match in any case.
// Numeric text is true when it is nonzero, without rounding, so 0.1 is true. A space before a word
// isn't skipped, unlike the spaces around numbers.
INSTANTIATE_TEST_SUITE_P(Table, TextToBool,
                         testing::Values(TextToBoolCase{"HashTrue", u"#TRUE#", S_OK, VARIANT_TRUE},
                                         TextToBoolCase{"HashFalse", u"#FALSE#", S_OK, VARIANT_FALSE},
                                         TextToBoolCase{"HashMixedCase", u"#False#", DISP_E_TYPEMISMATCH, 0},
                                         TextToBoolCase{"LowerTrue", u"true", S_OK, VARIANT_TRUE},
                                         TextToBoolCase{"UpperTrue", u"TRUE", S_OK, VARIANT_TRUE},
                                         TextToBoolCase{"MixedFalse", u"fAlSe", S_OK, VARIANT_FALSE},
                                         TextToBoolCase{"MinusOne", u"-1", S_OK, VARIANT_TRUE},
                                         TextToBoolCase{"PlusOne", u"+1", S_OK, VARIANT_TRUE},
                                         TextToBoolCase{"Tenth", u"0.1", S_OK, VARIANT_TRUE},
                                         TextToBoolCase{"Zero", u"0", S_OK, VARIANT_FALSE},
                                         TextToBoolCase{"On", u"On", DISP_E_TYPEMISMATCH, 0},
                                         TextToBoolCase{"Yes", u"Yes", DISP_E_TYPEMISMATCH, 0},
                                         TextToBoolCase{"SpacedWord", u" true", DISP_E_TYPEMISMATCH, 0},
                                         TextToBoolCase{"Empty", u"", DISP_E_TYPEMISMATCH, 0}),
                         CASE_NAMES);

// ---- Text to DATE ---------------------------------------------------------

struct TextToDateCase {
    const char* name;
    std::u16string_view text;
    HRESULT hr;
    double value;
};

void PrintTo(const TextToDateCase& c, std::ostream* os) { *os << c.name; }

class TextToDate : public testing::TestWithParam<TextToDateCase> {};

// Success is compared in days since 1899-12-30, with the time of day as the fraction.
TEST_P(TextToDate, AcceptsIsoAndMonthDayYear) {
    const auto& c = GetParam();
    OwnedVariant out;
    ASSERT_EQ(ConvertText(c.text, VT_DATE, &out), c.hr);
    if (c.hr == S_OK) {
        // The tolerance of 1e-9 days is under a tenth of a millisecond. It absorbs the error of
        // adding day and fraction but still catches a time that is one second off, about 1.16e-5
        // days.
        EXPECT_NEAR(out.date, c.value, 1e-9);
    }
}

// Returns the time of day as a fraction of a day, without checking the ranges. Time(3, 5, 0) is
// 11100 / 86400, about 0.1285. The seconds are summed as integers, so only the final division
// rounds.
constexpr double Time(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }

// Year-first dates use dashes; otherwise the order is month, day, year, and 13/1/2000 isn't reread
// as day first. A two-digit 29 means 2029 and 70 means 1970. 12 AM is hour 0, 12 PM stays 12, and
// PM adds nothing to 13:00. A lone number needs am or pm to count as a time. Separators can't be
// mixed, fractions of a second are refused, and impossible days or times give a mismatch instead
// of rolling over.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToDate,
    testing::Values(TextToDateCase{"IsoDate", u"1970-01-02", S_OK, 25570.0},
                    TextToDateCase{"IsoShortFields", u"1970-1-13", S_OK, 25581.0},
                    TextToDateCase{"IsoDateAndTime", u"2013-05-14 02:04:12", S_OK, 41408.0 + Time(2, 4, 12)},
                    TextToDateCase{"IsoWithT", u"1970-01-02T08:09:36", S_OK, 25570.0 + Time(8, 9, 36)},
                    TextToDateCase{"MonthDayYear", u"1/2/1970", S_OK, 25570.0},
                    TextToDateCase{"MonthDayYearDashes", u"1-2-1970", S_OK, 25570.0},
                    TextToDateCase{"TwoDigitYearLate", u"1/2/70", S_OK, 25570.0},
                    TextToDateCase{"TwoDigitYearEarly", u"1/1/29", S_OK, 47119.0},
                    TextToDateCase{"AfternoonWithSeconds", u"6/30/2011 01:20:34 PM", S_OK, 40724.0 + Time(13, 20, 34)},
                    TextToDateCase{"TimeOnlyWithoutSeconds", u"3:5", S_OK, Time(3, 5, 0)},
                    TextToDateCase{"HourAndMeridiem", u"1 am", S_OK, Time(1, 0, 0)},
                    TextToDateCase{"NoonPm", u"12:59 pm", S_OK, Time(12, 59, 0)},
                    TextToDateCase{"MidnightAm", u"12:00 AM", S_OK, 0.0},
                    TextToDateCase{"PmIgnoredAfterNoon", u"13:00 PM", S_OK, Time(13, 0, 0)},
                    TextToDateCase{"Spaces", u"  1970-01-02  ", S_OK, 25570.0},
                    TextToDateCase{"Word", u"True", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"SingleNumber", u"1", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"Zero", u"0", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"DecimalNumber", u"0.0", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"MinuteSixty", u"0:60", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"HourTwentyFour", u"24:00", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"FractionalSeconds", u"2013-05-14 02:04:12.017", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"Semicolons", u"1;2;3", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"AtSigns", u"1@2@3", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"MixedSeparators", u"1/2-1970", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"NoSuchDay", u"2/29/2001", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"NoSuchMonth", u"13/1/2000", DISP_E_TYPEMISMATCH, 0},
                    TextToDateCase{"Empty", u"", DISP_E_TYPEMISMATCH, 0}),
    CASE_NAMES);

// By convention a null BSTR stands for an empty string, so it must give the same error as the
// Empty row above and must not be dereferenced.
TEST(TextToDate, NullStringIsRejected) {
    OwnedVariant src, out;
    src.vt = VT_BSTR;
    src.bstrVal = nullptr;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_DATE), DISP_E_TYPEMISMATCH);
}

// The dates are chosen for their text shapes: date only, date with time, time only, a negative day
// with a time, and both ends of the valid range. Each shape the formatter can produce here has to
// be one the parser accepts.
TEST(DateText, FormattedDatesParseBack) {
    const double dates[] = {25570.0, 25570.34, 0.5, -1.5, 2958465.0, -657434.0};
    for (double date : dates) {
        VARIANT src;
        Fill(&src, {VT_DATE, 0, date});
        OwnedVariant text, back;
        ASSERT_EQ(VariantChangeType(&text, &src, 0, VT_BSTR), S_OK);
        // The BSTR is narrowed character by character for the message, which is enough for date
        // text made of digits and punctuation.
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_DATE), S_OK) << std::string(text.bstrVal, text.bstrVal + SysStringLen(text.bstrVal));
        // The text stops at whole seconds, so up to one second may be lost.
        EXPECT_NEAR(back.date, date, 1.0 / 86400);
    }
}

// ---- Source kinds: EMPTY, NULL, ERROR, UNKNOWN ----------------------------

struct MatrixCase {
    const char* name;
    VARTYPE source;
    VARTYPE target;
    HRESULT hr;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

class SourceKindMatrix : public testing::TestWithParam<MatrixCase> {};

// Checks only the result code, the resulting type and the reference count; the values are covered
// by the other tables. A source with no special setup below is all zero bytes, so numeric sources
// hold 0.
TEST_P(SourceKindMatrix, ConvertsOrRefuses) {
    const auto& c = GetParam();
    // Declared before the variants that point at it, so it is still alive when they go out of
    // scope.
    CountedUnknown object;
    VARIANT src;
    std::memset(&src, 0, sizeof src);
    src.vt = c.source;
    // The pointer is stored without AddRef and `src` is a plain VARIANT, so the source only
    // borrows the object and the count stays at 1.
    if (c.source == VT_UNKNOWN) src.punkVal = &object;
    if (c.source == VT_ERROR) src.scode = DISP_E_PARAMNOTFOUND;
    {
        OwnedVariant out;
        ASSERT_EQ(VariantChangeType(&out, &src, 0, c.target), c.hr);
        // An error row must leave the destination in its initial empty state.
        EXPECT_EQ(out.vt, c.hr == S_OK ? c.target : VT_EMPTY);
    }
    // Checked after the inner block, when `out` has been destroyed. UnknownToUnknown gives `out` a
    // reference of its own that must be gone by now, and a failed or discarding conversion must
    // not have kept or dropped one.
    EXPECT_EQ(object.references, 1u);
}

// Two errors are kept apart. DISP_E_TYPEMISMATCH is for types a VARIANT may hold but that have no
// conversion here, such as I4 to VT_ERROR. DISP_E_BADVARTYPE is for tags a VARIANT can't hold,
// such as VT_VOID, VT_VECTOR or the unused number 15, as source or target. EMPTY converts to
// numbers, while NULL converts only to itself and ERROR only to ERROR. Numbers and objects may be
// turned into EMPTY or NULL, which discards the value.
INSTANTIATE_TEST_SUITE_P(
    Table, SourceKindMatrix,
    testing::Values(MatrixCase{"EmptyToI2", VT_EMPTY, VT_I2, S_OK}, MatrixCase{"EmptyToI8", VT_EMPTY, VT_I8, S_OK},
                    MatrixCase{"EmptyToUI8", VT_EMPTY, VT_UI8, S_OK}, MatrixCase{"EmptyToR4", VT_EMPTY, VT_R4, S_OK},
                    MatrixCase{"EmptyToCurrency", VT_EMPTY, VT_CY, S_OK},
                    MatrixCase{"EmptyToDecimal", VT_EMPTY, VT_DECIMAL, S_OK},
                    MatrixCase{"EmptyToBool", VT_EMPTY, VT_BOOL, S_OK}, MatrixCase{"EmptyToDate", VT_EMPTY, VT_DATE, S_OK},
                    MatrixCase{"EmptyToEmpty", VT_EMPTY, VT_EMPTY, S_OK}, MatrixCase{"EmptyToNull", VT_EMPTY, VT_NULL, S_OK},
                    MatrixCase{"EmptyToDispatch", VT_EMPTY, VT_DISPATCH, DISP_E_TYPEMISMATCH},
                    MatrixCase{"EmptyToUnknown", VT_EMPTY, VT_UNKNOWN, DISP_E_TYPEMISMATCH},
                    MatrixCase{"EmptyToError", VT_EMPTY, VT_ERROR, DISP_E_TYPEMISMATCH},
                    MatrixCase{"EmptyToVariant", VT_EMPTY, VT_VARIANT, DISP_E_TYPEMISMATCH},
                    MatrixCase{"EmptyToRecord", VT_EMPTY, VT_RECORD, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToNull", VT_NULL, VT_NULL, S_OK},
                    MatrixCase{"NullToEmpty", VT_NULL, VT_EMPTY, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToBstr", VT_NULL, VT_BSTR, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToI4", VT_NULL, VT_I4, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToI8", VT_NULL, VT_I8, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToBool", VT_NULL, VT_BOOL, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToDate", VT_NULL, VT_DATE, DISP_E_TYPEMISMATCH},
                    MatrixCase{"NullToUnknown", VT_NULL, VT_UNKNOWN, DISP_E_TYPEMISMATCH},
                    MatrixCase{"ErrorToError", VT_ERROR, VT_ERROR, S_OK},
                    MatrixCase{"ErrorToEmpty", VT_ERROR, VT_EMPTY, DISP_E_TYPEMISMATCH},
                    MatrixCase{"ErrorToI4", VT_ERROR, VT_I4, DISP_E_TYPEMISMATCH},
                    MatrixCase{"ErrorToBstr", VT_ERROR, VT_BSTR, DISP_E_TYPEMISMATCH},
                    MatrixCase{"ErrorToDecimal", VT_ERROR, VT_DECIMAL, DISP_E_TYPEMISMATCH},
                    MatrixCase{"UnknownToUnknown", VT_UNKNOWN, VT_UNKNOWN, S_OK},
                    MatrixCase{"UnknownToEmpty", VT_UNKNOWN, VT_EMPTY, S_OK},
                    MatrixCase{"UnknownToNull", VT_UNKNOWN, VT_NULL, S_OK},
                    MatrixCase{"UnknownWithoutDispatch", VT_UNKNOWN, VT_DISPATCH, E_NOINTERFACE},
                    MatrixCase{"UnknownToI4", VT_UNKNOWN, VT_I4, DISP_E_TYPEMISMATCH},
                    MatrixCase{"UnknownToBstr", VT_UNKNOWN, VT_BSTR, DISP_E_TYPEMISMATCH},
                    MatrixCase{"I4ToEmpty", VT_I4, VT_EMPTY, S_OK}, MatrixCase{"I4ToNull", VT_I4, VT_NULL, S_OK},
                    MatrixCase{"I4ToDispatch", VT_I4, VT_DISPATCH, DISP_E_TYPEMISMATCH},
                    MatrixCase{"I4ToUnknown", VT_I4, VT_UNKNOWN, DISP_E_TYPEMISMATCH},
                    MatrixCase{"I4ToError", VT_I4, VT_ERROR, DISP_E_TYPEMISMATCH},
                    MatrixCase{"I4ToVariant", VT_I4, VT_VARIANT, DISP_E_TYPEMISMATCH},
                    MatrixCase{"I4ToRecord", VT_I4, VT_RECORD, DISP_E_TYPEMISMATCH},
                    MatrixCase{"BoolToDate", VT_BOOL, VT_DATE, S_OK},
                    MatrixCase{"DateToUI8", VT_DATE, VT_UI8, S_OK},
                    MatrixCase{"ToVoid", VT_I4, VT_VOID, DISP_E_BADVARTYPE},
                    MatrixCase{"ToHresult", VT_I4, VT_HRESULT, DISP_E_BADVARTYPE},
                    MatrixCase{"ToPtr", VT_I4, VT_PTR, DISP_E_BADVARTYPE},
                    MatrixCase{"ToSafearray", VT_I4, VT_SAFEARRAY, DISP_E_BADVARTYPE},
                    MatrixCase{"ToLpwstr", VT_I4, VT_LPWSTR, DISP_E_BADVARTYPE},
                    MatrixCase{"ToIntPtr", VT_I4, VT_INT_PTR, DISP_E_BADVARTYPE},
                    MatrixCase{"ToFiletime", VT_I4, VT_FILETIME, DISP_E_BADVARTYPE},
                    MatrixCase{"ToClsid", VT_I4, VT_CLSID, DISP_E_BADVARTYPE},
                    MatrixCase{"ToBstrBlob", VT_I4, VT_BSTR_BLOB, DISP_E_BADVARTYPE},
                    MatrixCase{"ToUnused15", VT_I4, 15, DISP_E_BADVARTYPE},
                    MatrixCase{"ToGarbage", VT_I4, 0x3847, DISP_E_BADVARTYPE},
                    MatrixCase{"ToVector", VT_I4, VT_VECTOR | VT_I4, DISP_E_BADVARTYPE},
                    MatrixCase{"ToByref", VT_I4, VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH},
                    MatrixCase{"ToArray", VT_I4, VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH},
                    MatrixCase{"FromUnused15", 15, VT_I4, DISP_E_BADVARTYPE}),
    CASE_NAMES);

// The result must be an allocated string of length zero. The null check matters because
// SysStringLen also returns 0 for a null BSTR, so the length alone couldn't tell them apart.
TEST(SourceKinds, EmptyBecomesAnEmptyNonNullString) {
    VARIANT src;
    VariantInit(&src);
    OwnedVariant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK);
    ASSERT_NE(out.bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(out.bstrVal), 0u);
}

// The success side of the UnknownWithoutDispatch row: this object does offer IDispatch, so the
// conversion returns it with a reference of its own.
TEST(SourceKinds, UnknownToDispatchQueriesTheInterface) {
    ValueDispatch object;
    VARIANT src;
    src.vt = VT_UNKNOWN;
    src.punkVal = &object;
    {
        OwnedVariant out;
        ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(out.pdispVal, &object);
        // One reference belongs to the test and one to `out`. A count of 1 here would mean the
        // destination later releases a reference it never took.
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);
    // A null VT_UNKNOWN isn't an error: there is nothing to query, and the result is a null
    // VT_DISPATCH with S_OK.
    src.punkVal = nullptr;
    OwnedVariant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.pdispVal, nullptr);
}

// ---- Dispatch sources -----------------------------------------------------

TEST(DispatchSource, ScalarsComeFromTheValueProperty) {
    ValueDispatch object;
    object.value.vt = VT_BSTR;
    object.value.bstrVal = Bstr(u"42");
    VARIANT src;
    src.vt = VT_DISPATCH;
    src.pdispVal = &object;
    OwnedVariant out;
    ASSERT_EQ(VariantChangeTypeEx(&out, &src, LOCALE_INVARIANT, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 42);
    // The recorded call must be a property read of DISPID_VALUE without arguments, since objects
    // may react differently to a method call or to extra arguments.
    EXPECT_EQ(object.last_member, DISPID_VALUE);
    EXPECT_EQ(object.last_flags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(object.last_arg_count, 0u);
    // The target now equals the property's own type, but the source is still an object, so its
    // value has to be fetched again and not the object copied.
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(out.bstrVal), u"42");
    // Reading the property may take references only for the time of the call.
    EXPECT_EQ(object.references, 1u);
}

TEST(DispatchSource, NoValuePropFailureAndNullAreMismatches) {
    ValueDispatch object;
    object.value.vt = VT_I4;
    object.value.lVal = 1;
    VARIANT src;
    src.vt = VT_DISPATCH;
    src.pdispVal = &object;
    OwnedVariant out;
    // VARIANT_NOVALUEPROP forbids asking the object, and without a value there is nothing to
    // convert. The call counter below proves that Invoke wasn't reached.
    EXPECT_EQ(VariantChangeType(&out, &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.calls, 0);
    // The object's own error code isn't passed on: E_FAIL from Invoke comes out as a type
    // mismatch.
    object.invoke_result = E_FAIL;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    src.pdispVal = nullptr;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    // Holds for the three failures together, since none of them may write to the destination.
    EXPECT_EQ(out.vt, VT_EMPTY);
}

// Unlike a failing Invoke, an error from converting the fetched value is returned unchanged. 1e10
// is above the I4 maximum of 2147483647, so the caller sees an overflow and not a mismatch.
TEST(DispatchSource, ValueThatCannotConvertGivesItsError) {
    ValueDispatch object;
    object.value.vt = VT_R8;
    object.value.dblVal = 1e10;
    VARIANT src;
    src.vt = VT_DISPATCH;
    src.pdispVal = &object;
    OwnedVariant out;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I4), DISP_E_OVERFLOW);
}

// An object is already an IUnknown, so this conversion hands over the same pointer with one more
// reference and must not read the value property, as the zero call count shows.
TEST(DispatchSource, ToUnknownIsTheSamePointerAddRefd) {
    ValueDispatch object;
    VARIANT src;
    src.vt = VT_DISPATCH;
    src.pdispVal = &object;
    {
        OwnedVariant out;
        ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_UNKNOWN), S_OK);
        // The cast gives both sides the same pointer type, so the comparison is between IUnknown
        // addresses.
        EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&object));
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.calls, 0);
    EXPECT_EQ(object.references, 1u);
}

// ---- BYREF sources, arrays ------------------------------------------------

TEST(ByrefSource, IsDereferencedFirst) {
    LONG number = 5;
    VARIANT src;
    src.vt = VT_BYREF | VT_I4;
    src.plVal = &number;
    OwnedVariant out;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(out.bstrVal), u"5");

    OwnedVariant inner;
    inner.vt = VT_BSTR;
    inner.bstrVal = Bstr(u"7");
    // `src` only points at `inner`, which keeps ownership of the string, so `src` needs no
    // cleanup.
    src.vt = VT_BYREF | VT_VARIANT;
    src.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_I2), S_OK);
    EXPECT_EQ(out.vt, VT_I2);
    EXPECT_EQ(out.iVal, 7);
    // Converting through a reference must leave the variant it points at unchanged.
    EXPECT_EQ(Text(inner.bstrVal), u"7");

    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), S_OK) << "same base type after dereferencing";
    // The string must be a copy. `out` and `inner` each own their BSTR, so a shared pointer would
    // be freed twice when both are destroyed.
    EXPECT_NE(out.bstrVal, inner.bstrVal);
}

// A null reference gives an error before any read through it, even though I4 to I2 would otherwise
// convert.
TEST(ByrefSource, NullPointerIsAMismatch) {
    VARIANT src;
    src.vt = VT_BYREF | VT_I4;
    src.plVal = nullptr;
    OwnedVariant out;
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_I2), DISP_E_TYPEMISMATCH);
}

// Arrays aren't converted element by element: I4 elements to an I2 array is a mismatch, just like
// an array to text. A matching type makes a new array, which both owners can destroy
// independently.
TEST(ArraySource, CopiesToItsOwnTypeOnly) {
    OwnedVariant src, out;
    src.vt = VT_ARRAY | VT_I4;
    src.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_EQ(VariantChangeType(&out, &src, 0, VT_ARRAY | VT_I4), S_OK);
    EXPECT_NE(out.parray, src.parray);
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_ARRAY | VT_I2), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    // The two failed calls must leave the array copied by the first one in place.
    EXPECT_EQ(out.vt, VT_ARRAY | VT_I4);
}

// ---- The destination on failure -------------------------------------------

TEST(Destination, UntouchedWhenTheConversionFails) {
    OwnedVariant dest;
    dest.vt = VT_BSTR;
    dest.bstrVal = Bstr(u"keep");
    BSTR before = dest.bstrVal;
    EXPECT_EQ(ConvertText(u"abc", VT_I4, &dest), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(ConvertText(u"99999", VT_I2, &dest), DISP_E_OVERFLOW);
    EXPECT_EQ(dest.vt, VT_BSTR);
    // Comparing the pointer is stricter than comparing the text, since it also rules out freeing
    // the string and allocating an equal one.
    EXPECT_EQ(dest.bstrVal, before);
    EXPECT_EQ(Text(dest.bstrVal), u"keep");
}

// Source and destination are the same VARIANT, so clearing the destination before the result is
// known would destroy the caller's only copy of the value.
TEST(Destination, InPlaceFailureKeepsTheSource) {
    OwnedVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = Bstr(u"not a number");
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Text(v.bstrVal), u"not a number");
}

// With source and destination the same, the number must be computed before the string is released,
// and the string must be released before the new value overwrites its pointer.
TEST(Destination, InPlaceSuccessReplacesTheSource) {
    OwnedVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = Bstr(u"42");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // the string is freed (leak checker)
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);
}

// The destination's type is checked although it would only be overwritten, because its old
// contents have to be cleared first and that is impossible for an invalid tag. A plain VARIANT is
// used here, so nothing tries to clear it at the end of the test.
TEST(Destination, InvalidTypeInDestinationIsReportedAndKept) {
    VARIANT dest;
    dest.vt = VT_VOID;
    dest.lVal = 3;
    VARIANT src;
    Fill(&src, {VT_I2, 8});
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.vt, VT_VOID);
    EXPECT_EQ(dest.lVal, 3);
    EXPECT_EQ(VariantChangeType(nullptr, &src, 0, VT_I4), E_INVALIDARG);
    // `dest` still holds the invalid VT_VOID tag, yet the result is E_INVALIDARG: the null source
    // is reported ahead of the bad destination type.
    EXPECT_EQ(VariantChangeType(&dest, nullptr, 0, VT_I4), E_INVALIDARG);
}

}  // namespace
