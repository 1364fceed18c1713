// VariantChangeType(Ex): every conversion between the scalar variant types,
// text, and objects. The result is built in a temporary VARIANT and moved
// into the destination only when everything has succeeded.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/automation/bstr.h"
#include "platform/automation/date_text.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/number_text.h"
#include "platform/automation/variant.h"
#include "platform/automation/vartype_rules.h"

using automation::UInt128;

namespace {

constexpr double kMinDate = -657434.0;
constexpr double kMaxDateExclusive = 2958466.0;
// A dispatch object's value property may itself be an object; this many
// levels are followed before giving up.
constexpr int kMaxValuePropertyDepth = 8;

// Convert uses this for both source and target. The match is on the whole vt, so a type with
// VT_BYREF or VT_ARRAY set is not numeric.
bool IsNumericType(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
        case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_DECIMAL: case VT_BOOL:
            return true;
        default:
            return false;
    }
}

// Whether `vt` may be asked for at all; anything else is DISP_E_BADVARTYPE.
bool IsConvertibleTarget(VARTYPE vt) {
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & (VT_VECTOR | VT_RESERVED)) return false;
    // An array target passes here although Convert builds no arrays: it is still good when the
    // source has the very same vt, which is a plain copy. Other sources then get
    // DISP_E_TYPEMISMATCH.
    if (vt & VT_ARRAY) return automation::IsValidVariantType(vt & ~VT_BYREF);
    // The test looks at the base type alone, so VT_BYREF | VT_I4 passes and is later refused by
    // Convert with DISP_E_TYPEMISMATCH rather than DISP_E_BADVARTYPE.
    return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT) || base == VT_RECORD;
}

// How a source integer keeps its bit pattern in a narrower type instead of
// overflowing: VARIANT_BOOL true becomes 255 as VT_UI1, VT_UINT becomes a
// negative VT_I4, &HFFFF becomes -1 as VT_I2.
enum class Wrap { kNone, kAlways, kToInt32 };

// A number taken from a source variant: either exact (sign, magnitude and a
// count of decimals), a double, or parsed decimal text.
struct Number {
    enum class Kind { kExact, kDouble, kText } kind = Kind::kExact;
    bool negative = false;
    UInt128 magnitude = 0;
    // An exact value is magnitude / 10^scale: magnitude 12345 with scale 4 is 1.2345.
    int scale = 0;
    double value = 0.0;
    int significant = 15;  // digits a double carries when made decimal
    // Borrowed, and set for kText only; the ParsedNumber must outlive this Number.
    const automation::ParsedNumber* text = nullptr;
    Wrap wrap = Wrap::kNone;
};

Number Exact(bool negative, UInt128 magnitude, int scale = 0) {
    Number n;
    // Zero is kept without a sign, so the range checks for unsigned targets need not treat a
    // negative zero.
    n.negative = negative && magnitude != 0;
    n.magnitude = magnitude;
    n.scale = scale;
    return n;
}
Number Signed(LONGLONG v) {
    // Negating in unsigned arithmetic gives the right magnitude, 2^63, even for the smallest
    // LONGLONG, where -v would overflow.
    const ULONGLONG magnitude = v < 0 ? ULONGLONG{0} - static_cast<ULONGLONG>(v) : static_cast<ULONGLONG>(v);
    return Exact(v < 0, magnitude);
}
Number Unsigned(ULONGLONG v) { return Exact(false, v); }
Number Double(double v, int significant) {
    Number n;
    n.kind = Number::Kind::kDouble;
    n.value = v;
    n.significant = significant;
    return n;
}

// Must pass before the fields are used as a number, since the scale becomes a power of ten and the
// sign is compared with DECIMAL_NEG alone.
HRESULT CheckDecimal(const DECIMAL& d) {
    return (d.scale > 28 || (d.sign != 0 && d.sign != DECIMAL_NEG)) ? E_INVALIDARG : S_OK;
}

// The number a numeric source variant holds.
HRESULT NumberOf(const VARIANT& v, Number* n) {
    switch (v.vt) {
        case VT_I1: *n = Signed(static_cast<std::int8_t>(v.cVal)); break;
        case VT_I2: *n = Signed(v.iVal); break;
        case VT_I4: *n = Signed(v.lVal); break;
        case VT_INT: *n = Signed(v.intVal); break;
        case VT_I8: *n = Signed(v.llVal); break;
        case VT_UI1: *n = Unsigned(v.bVal); break;
        case VT_UI2: *n = Unsigned(v.uiVal); break;
        case VT_UI4: *n = Unsigned(v.ulVal); break;
        case VT_UI8: *n = Unsigned(v.ullVal); break;
        case VT_UINT:
            *n = Unsigned(v.uintVal);
            // 4294967295 thus becomes -1 as VT_I4 or VT_INT, but still overflows as VT_I2.
            n->wrap = Wrap::kToInt32;
            break;
        case VT_BOOL:
            *n = Signed(v.boolVal);
            n->wrap = Wrap::kAlways;
            break;
        // Seven digits hide the noise of widening a float: 0.1f is about 0.100000001 as a double,
        // yet becomes 0.1 as a DECIMAL.
        case VT_R4: *n = Double(v.fltVal, 7); break;
        case VT_R8: *n = Double(v.dblVal, 15); break;
        case VT_DATE: *n = Double(v.date, 15); break;
        // The stored integer counts ten-thousandths, so setting the scale is enough and no
        // division loses digits.
        case VT_CY: *n = Signed(v.cyVal.int64); n->scale = 4; break;
        case VT_DECIMAL: {
            const HRESULT hr = CheckDecimal(v.decVal);
            if (FAILED(hr)) return hr;
            *n = Exact(v.decVal.sign == DECIMAL_NEG, (UInt128{v.decVal.Hi32} << 64) | v.decVal.Lo64, v.decVal.scale);
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// The value rounded half to even to `scale` decimals, as sign and magnitude.
HRESULT Rounded(const Number& n, int scale, bool* negative, UInt128* magnitude) {
    switch (n.kind) {
        case Number::Kind::kExact:
            *negative = n.negative;
            if (!automation::Rescale(n.magnitude, n.scale, scale, magnitude)) return DISP_E_OVERFLOW;
            break;
        case Number::Kind::kText:
            *negative = n.text->negative;
            if (!automation::RoundToScale(*n.text, scale, magnitude)) return DISP_E_OVERFLOW;
            break;
        case Number::Kind::kDouble: {
            // nearbyint follows the current floating-point rounding mode; half to even needs the
            // default one. At scale 0, 2.5 gives 2 and 3.5 gives 4.
            const double r = std::nearbyint(n.value * std::pow(10.0, scale));
            // Written as a negated comparison so that NaN fails too. The bound also keeps the cast
            // to UInt128 within range.
            if (!(std::fabs(r) < 0x1p126)) return DISP_E_OVERFLOW;
            *negative = r < 0;
            *magnitude = static_cast<UInt128>(std::fabs(r));
            break;
        }
    }
    // Exact or text input such as -0.3 rounds to zero with its sign still set; dropping the sign
    // lets it fit an unsigned target.
    if (*magnitude == 0) *negative = false;
    return S_OK;
}

HRESULT ToDouble(const Number& n, double* out) {
    switch (n.kind) {
        case Number::Kind::kDouble:
            *out = n.value;
            return S_OK;
        case Number::Kind::kText:
            return automation::ParsedToDouble(*n.text, out) ? S_OK : DISP_E_OVERFLOW;
        case Number::Kind::kExact:
            if (n.scale == 0) {
                *out = static_cast<double>(n.magnitude);
            } else if (n.scale == 4 && n.magnitude < (UInt128{1} << 64)) {
                *out = static_cast<double>(n.magnitude) / 10000.0;
            } else {
                // Other scales go through decimal digits, so that ParsedToDouble does the
                // rounding: magnitude 125 with scale 2 becomes digits "125" and exponent -2, which
                // is 1.25.
                automation::ParsedNumber p;
                const std::string digits = automation::FormatScaled(false, n.magnitude, 0);
                // A ParsedNumber holds zero as an empty digit string, the form IsNonZero relies on
                // as well.
                p.digits = digits == "0" ? "" : digits;
                p.exponent = -n.scale;
                automation::ParsedToDouble(p, out);
            }
            // The magnitude was converted without its sign in the branches above, so the sign is
            // applied once here.
            if (n.negative) *out = -*out;
            return S_OK;
    }
    return E_UNEXPECTED;
}

// Stores an integer of type vt (I1...UI8, INT, UINT).
HRESULT ToInteger(const Number& n, VARTYPE vt, VARIANT* out) {
    int bits;
    bool is_signed;
    switch (vt) {
        case VT_I1: bits = 8; is_signed = true; break;
        case VT_UI1: bits = 8; is_signed = false; break;
        case VT_I2: bits = 16; is_signed = true; break;
        case VT_UI2: bits = 16; is_signed = false; break;
        case VT_I4: case VT_INT: bits = 32; is_signed = true; break;
        case VT_UI4: case VT_UINT: bits = 32; is_signed = false; break;
        case VT_I8: bits = 64; is_signed = true; break;
        default: bits = 64; is_signed = false; break;
    }
    bool negative = false;
    UInt128 magnitude = 0;
    const HRESULT hr = Rounded(n, 0, &negative, &magnitude);
    if (FAILED(hr)) return hr;
    // Computed in 128 bits, so the shift by 64 for the widest types is still defined.
    const UInt128 full = (UInt128{1} << bits) - 1;  // all ones of the width
    const UInt128 half = UInt128{1} << (bits - 1);
    const bool wraps = n.wrap == Wrap::kAlways || (n.wrap == Wrap::kToInt32 && (vt == VT_I4 || vt == VT_INT));
    bool fits;
    if (wraps) {
        // A wrapping source may use the signed or the unsigned range of the width. For VT_I2 that
        // is -32768 to 65535: 65535 is stored as the bits of -1, and 65536 overflows.
        fits = negative ? magnitude <= half : magnitude <= full;
    } else if (is_signed) {
        // The negative side reaches one further: VT_I1 takes -128 but not 128.
        fits = negative ? magnitude <= half : magnitude < half;
    } else {
        fits = !negative && magnitude <= full;
    }
    if (!fits) return DISP_E_OVERFLOW;
    // Subtracting from zero gives two's complement, so -1 becomes all ones, of which the copy
    // below keeps the target's width. Copying the first bytes of pattern takes its low end on a
    // little-endian machine.
    const ULONGLONG pattern = static_cast<ULONGLONG>(negative ? (UInt128{0} - magnitude) : magnitude);
    out->llVal = 0;
    std::memcpy(&out->llVal, &pattern, static_cast<std::size_t>(bits / 8));
    out->vt = vt;
    return S_OK;
}

HRESULT ToCurrency(const Number& n, VARIANT* out) {
    bool negative = false;
    UInt128 magnitude = 0;
    const HRESULT hr = Rounded(n, 4, &negative, &magnitude);
    if (FAILED(hr)) return hr;
    const UInt128 limit = UInt128{1} << 63;
    // Counted in ten-thousandths, the range is that of a signed 64-bit integer. The text "1.23445"
    // is a tie at the fourth decimal and rounds to the even 12344, stored for 1.2344.
    if (negative ? magnitude > limit : magnitude >= limit) return DISP_E_OVERFLOW;
    const ULONGLONG pattern = static_cast<ULONGLONG>(negative ? (UInt128{0} - magnitude) : magnitude);
    out->cyVal.int64 = static_cast<LONGLONG>(pattern);
    out->vt = VT_CY;
    return S_OK;
}

HRESULT ToDecimal(const Number& n, VARIANT* out) {
    DECIMAL d{};
    switch (n.kind) {
        case Number::Kind::kExact:
            // A DECIMAL has 96 bits of magnitude. An exact value keeps its own scale and is not
            // rounded, so one that is too wide is refused.
            if (n.magnitude >= (UInt128{1} << 96)) return DISP_E_OVERFLOW;
            d.scale = static_cast<BYTE>(n.scale);
            d.sign = n.negative ? DECIMAL_NEG : 0;
            d.Hi32 = static_cast<ULONG>(n.magnitude >> 64);
            d.Lo64 = static_cast<ULONGLONG>(n.magnitude);
            break;
        case Number::Kind::kDouble: {
            // Infinity and NaN have no decimal digits to hand to DoubleToParsed.
            if (!std::isfinite(n.value)) return DISP_E_OVERFLOW;
            const HRESULT hr = automation::ParsedToDecimal(automation::DoubleToParsed(n.value, n.significant), &d);
            if (FAILED(hr)) return hr;
            break;
        }
        case Number::Kind::kText: {
            const HRESULT hr = automation::ParsedToDecimal(*n.text, &d);
            if (FAILED(hr)) return hr;
            break;
        }
    }
    out->decVal = d;
    // Must follow the decVal assignment, which covers the bytes of vt as well.
    out->vt = VT_DECIMAL;
    return S_OK;
}

// Tests the value before any rounding, so 0.3 is true as VT_BOOL although it is 0 as VT_I4. NaN
// compares unequal to zero and so counts as true.
bool IsNonZero(const Number& n) {
    switch (n.kind) {
        case Number::Kind::kExact: return n.magnitude != 0;
        case Number::Kind::kDouble: return n.value != 0.0;
        case Number::Kind::kText: return !n.text->digits.empty();
    }
    return false;
}

// Stores the number as type vt, one of the numeric types.
HRESULT FromNumber(const Number& n, VARTYPE vt, VARIANT* out) {
    switch (vt) {
        case VT_BOOL:
            out->boolVal = IsNonZero(n) ? VARIANT_TRUE : VARIANT_FALSE;
            out->vt = VT_BOOL;
            return S_OK;
        case VT_CY:
            return ToCurrency(n, out);
        case VT_DECIMAL:
            return ToDecimal(n, out);
        case VT_R4:
        case VT_R8:
        case VT_DATE: {
            double value = 0.0;
            const HRESULT hr = ToDouble(n, &value);
            if (FAILED(hr)) return hr;
            if (vt == VT_R8) {
                out->dblVal = value;
            } else if (vt == VT_R4) {
                const float f = static_cast<float>(value);
                // Refuses a finite double that is too large for a float, such as 1e300. A source
                // that is already infinite is passed on as infinity.
                if (std::isinf(f) && std::isfinite(value)) return DISP_E_OVERFLOW;
                out->fltVal = f;
            } else {
                // The negated form also turns NaN into an overflow, since both comparisons are
                // false for it.
                if (!(value >= kMinDate && value < kMaxDateExclusive)) return DISP_E_OVERFLOW;
                out->date = value;
            }
            out->vt = vt;
            return S_OK;
        }
        default:
            return ToInteger(n, vt, out);
    }
}

HRESULT TextToBstr(const std::string& text, VARIANT* out) {
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (b == nullptr) return E_OUTOFMEMORY;
    // Each byte becomes one UTF-16 unit. The step through unsigned char stops bytes above 127 from
    // being sign-extended where char is signed.
    for (std::size_t k = 0; k < text.size(); ++k) b[k] = static_cast<OLECHAR>(static_cast<unsigned char>(text[k]));
    out->bstrVal = b;
    out->vt = VT_BSTR;
    return S_OK;
}

// The text of a numeric source value.
HRESULT NumberToText(const VARIANT& v, USHORT flags, std::string* text) {
    // The longest integer text, such as -9223372036854775808, has 20 characters, so to_chars
    // cannot run out of room and its error code is not examined.
    char buffer[32];
    auto integer = [&](auto value) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
        text->assign(buffer, r.ptr);
        return S_OK;
    };
    switch (v.vt) {
        case VT_I1: return integer(static_cast<int>(static_cast<std::int8_t>(v.cVal)));
        case VT_I2: return integer(v.iVal);
        case VT_I4: return integer(v.lVal);
        case VT_INT: return integer(v.intVal);
        case VT_I8: return integer(v.llVal);
        case VT_UI1: return integer(static_cast<unsigned>(v.bVal));
        case VT_UI2: return integer(v.uiVal);
        case VT_UI4: return integer(v.ulVal);
        case VT_UINT: return integer(v.uintVal);
        case VT_UI8: return integer(v.ullVal);
        case VT_R4: *text = automation::FormatDouble(v.fltVal, 7); return S_OK;
        case VT_R8: *text = automation::FormatDouble(v.dblVal, 15); return S_OK;
        case VT_BOOL:
            // Either flag gives the same English words, as there is a single locale. Without them
            // the text is the number form, where true is -1.
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
                *text = v.boolVal != 0 ? "True" : "False";
            } else {
                *text = v.boolVal != 0 ? "-1" : "0";
            }
            return S_OK;
        case VT_DATE: return automation::FormatDate(v.date, (flags & VARIANT_USE_NLS) != 0, text);
        case VT_CY: {
            Number n = Signed(v.cyVal.int64);
            *text = automation::FormatScaled(n.negative, n.magnitude, 4);
            return S_OK;
        }
        case VT_DECIMAL: {
            const HRESULT hr = CheckDecimal(v.decVal);
            if (FAILED(hr)) return hr;
            *text = automation::FormatScaled(v.decVal.sign == DECIMAL_NEG,
                                             (UInt128{v.decVal.Hi32} << 64) | v.decVal.Lo64, v.decVal.scale);
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Folds just A to Z of the text, so word must be given in lower case.
bool EqualsIgnoringCase(const OLECHAR* text, std::size_t length, const char* word) {
    std::size_t k = 0;
    for (; k < length && word[k] != 0; ++k) {
        OLECHAR c = text[k];
        if (c >= u'A' && c <= u'Z') c = static_cast<OLECHAR>(c - u'A' + u'a');
        if (c != static_cast<OLECHAR>(word[k])) return false;
    }
    // Both strings must end together: this rejects "tru", which stops early, and "truex", which
    // runs on.
    return k == length && word[k] == 0;
}

bool EqualsExactly(const OLECHAR* text, std::size_t length, const char* word) {
    std::size_t k = 0;
    for (; k < length && word[k] != 0; ++k) {
        if (text[k] != static_cast<OLECHAR>(word[k])) return false;
    }
    return k == length && word[k] == 0;
}

HRESULT TextToBool(const OLECHAR* text, std::size_t length, VARIANT* out) {
    VARIANT_BOOL value;
    // The # forms are matched in upper case only; "#true#" falls through to the number parser.
    if (EqualsExactly(text, length, "#TRUE#") || EqualsIgnoringCase(text, length, "true")) {
        value = VARIANT_TRUE;
    } else if (EqualsExactly(text, length, "#FALSE#") || EqualsIgnoringCase(text, length, "false")) {
        value = VARIANT_FALSE;
    } else {
        automation::ParsedNumber parsed;
        HRESULT hr = automation::ParseNumber(text, length, &parsed);
        if (FAILED(hr)) return hr;
        double d = 0.0;
        // Radix text carries its value in radix_bits, not in digits. Converting to double may
        // round a large value but cannot turn a nonzero one into zero, which is what matters here.
        if (parsed.is_radix) {
            d = static_cast<double>(parsed.radix_bits);
        } else if (!automation::ParsedToDouble(parsed, &d)) {
            return DISP_E_OVERFLOW;
        }
        value = d != 0.0 ? VARIANT_TRUE : VARIANT_FALSE;
    }
    out->boolVal = value;
    out->vt = VT_BOOL;
    return S_OK;
}

// Text that is only an optional "-" and 1 to 18 digits, the common case,
// read without the general parser (which gives the same value).
bool ParsePlainInteger(const OLECHAR* text, std::size_t length, Number* n) {
    const bool negative = length > 0 && text[0] == u'-';
    std::size_t i = negative ? 1 : 0;
    // Rejects "" and "-", which have no digits. Eighteen digits stay below 10^18, so the
    // accumulation cannot overflow 64 bits and needs no check per digit.
    if (i == length || length - i > 18) return false;
    ULONGLONG value = 0;
    for (; i < length; ++i) {
        // Anything else, such as "1.5" or a leading space, is left to ParseNumber; n has not been
        // touched by then.
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + static_cast<ULONGLONG>(text[i] - u'0');
    }
    *n = Exact(negative, value);
    return true;
}

// Text as the target type: numbers, Booleans, dates, or EMPTY/NULL.
HRESULT FromText(BSTR b, VARTYPE vt, VARIANT* out) {
    // Text ends at its first NUL, as in the C form of the string.
    const std::size_t stored = SysStringLen(b);
    // A null BSTR has length 0, so b is not read here and the text counts as empty.
    std::size_t length = 0;
    while (length < stored && b[length] != 0) ++length;
    // Booleans and dates branch off first because they accept words or date forms that the number
    // parser does not handle.
    if (vt == VT_BOOL) return TextToBool(b, length, out);
    if (vt == VT_DATE) {
        const HRESULT hr = automation::ParseDate(b, length, &out->date);
        // On failure vt stays VT_EMPTY, as Convert set it, whatever ParseDate wrote to the date
        // field.
        if (SUCCEEDED(hr)) out->vt = VT_DATE;
        return hr;
    }
    Number n;
    if (ParsePlainInteger(b, length, &n)) return FromNumber(n, vt, out);
    automation::ParsedNumber parsed;
    const HRESULT hr = automation::ParseNumber(b, length, &parsed);
    if (FAILED(hr)) return hr;
    if (parsed.is_radix) {
        n = Unsigned(parsed.radix_bits);
        // Radix text names a bit pattern, so it may fill the sign bit of the target. &HFFFF is
        // 65535 as VT_I4, -1 as VT_I2, and an overflow as VT_I1.
        n.wrap = Wrap::kAlways;
    } else {
        n.kind = Number::Kind::kText;
        // parsed is a local, which is enough because FromNumber finishes with it before this
        // function returns.
        n.text = &parsed;
    }
    return FromNumber(n, vt, out);
}

// Declared early because Convert and FromValueProperty call each other when a value property
// yields another object.
HRESULT Convert(VARIANT* out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// The value property of a dispatch object, converted to vt.
HRESULT FromValueProperty(VARIANT* out, IDispatch* object, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
    // Depth starts at 0 and rises by one for each object read, so depths 0 to 7 may call Invoke
    // and depth 8 gives up. This ends the chain for an object whose value is itself.
    if ((flags & VARIANT_NOVALUEPROP) || object == nullptr || depth >= kMaxValuePropertyDepth) {
        return DISP_E_TYPEMISMATCH;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    // Gives the failure path below something valid to clear if Invoke fails without writing a
    // result.
    VariantInit(&value);
    HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (FAILED(hr)) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    // The result in out holds its own copy or reference, so value can be cleared straight after.
    hr = Convert(out, value, lcid, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
}

// Builds in `out` (which owns nothing) the conversion of src to vt.
HRESULT Convert(VARIANT* out, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
    VariantInit(out);
    // Covers the types with no other conversion, such as arrays, records, VT_NULL and VT_ERROR. It
    // also means that VT_DISPATCH to VT_DISPATCH copies the reference without reading the value
    // property.
    if (src.vt == vt && !(vt & VT_BYREF)) return VariantCopy(out, &src);
    if (src.vt & VT_BYREF) {
        VARIANT referenced;
        VariantInit(&referenced);
        HRESULT hr = VariantCopyInd(&referenced, &src);
        // A reference that cannot be followed counts as a failed conversion here; other errors,
        // such as lack of memory, pass through unchanged.
        if (FAILED(hr)) return hr == E_INVALIDARG ? DISP_E_TYPEMISMATCH : hr;
        // referenced is no longer BYREF, so this recursion happens once; depth stays the same
        // because no object was read.
        hr = Convert(out, referenced, lcid, flags, vt, depth);
        VariantClear(&referenced);
        return hr;
    }
    if ((vt & VT_BYREF) || (vt & VT_ARRAY) || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

    // These targets hold no value, so the cases below skip the conversion and leave the tag to be
    // set at the end.
    const bool to_nothing = vt == VT_EMPTY || vt == VT_NULL;
    switch (src.vt) {
        case VT_NULL:
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;  // only to their own type, handled above
        case VT_EMPTY:
            if (to_nothing) break;
            if (vt == VT_BSTR) {
                out->bstrVal = SysAllocStringLen(nullptr, 0);
                if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
                break;
            }
            if (!IsNumericType(vt)) return DISP_E_TYPEMISMATCH;
            // An empty variant counts as zero: 0, False, or the date with value 0.0.
            return FromNumber(Unsigned(0), vt, out);
        case VT_UNKNOWN:
            if (to_nothing) break;
            if (vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
            out->pdispVal = nullptr;
            if (src.punkVal != nullptr) {
                void* object = nullptr;
                const HRESULT hr = src.punkVal->QueryInterface(IID_IDispatch, &object);
                if (FAILED(hr)) return hr;
                // QueryInterface has already added the reference that out now owns. If it failed,
                // vt was still VT_EMPTY, so out owned nothing.
                out->pdispVal = static_cast<IDispatch*>(object);
            }
            break;
        case VT_DISPATCH:
            if (to_nothing) break;
            if (vt == VT_UNKNOWN) {
                out->punkVal = src.pdispVal;
                if (out->punkVal != nullptr) out->punkVal->AddRef();
                break;
            }
            // Checked before the call, so an impossible target does not run code in the object.
            if (!IsNumericType(vt) && vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            return FromValueProperty(out, src.pdispVal, lcid, flags, vt, depth);
        case VT_BSTR:
            if (to_nothing) break;
            if (!IsNumericType(vt)) return DISP_E_TYPEMISMATCH;
            return FromText(src.bstrVal, vt, out);
        default: {
            if (!IsNumericType(src.vt)) return DISP_E_TYPEMISMATCH;
            if (to_nothing) break;
            if (vt == VT_BSTR) {
                std::string text;
                const HRESULT hr = NumberToText(src, flags, &text);
                if (FAILED(hr)) return hr;
                return TextToBstr(text, out);
            }
            if (!IsNumericType(vt)) return DISP_E_TYPEMISMATCH;
            Number n;
            const HRESULT hr = NumberOf(src, &n);
            if (FAILED(hr)) return hr;
            return FromNumber(n, vt, out);
        }
    }
    // Reached by the cases that break, with the value already in place. FromNumber, FromText,
    // TextToBstr and FromValueProperty set vt themselves.
    out->vt = vt;
    return S_OK;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!automation::IsValidVariantType(src->vt) || !IsConvertibleTarget(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    // Finished before dest is touched, which makes dest == src work and leaves dest as it was on
    // failure.
    HRESULT hr = Convert(&result, *src, lcid, flags, vt, 0);
    if (FAILED(hr)) return hr;
    // The type of dest is examined after the conversion, so a conversion error is reported ahead
    // of a bad dest. Either failure here still has to free the finished result.
    hr = automation::IsValidVariantType(dest->vt) ? VariantClear(dest) : DISP_E_BADVARTYPE;
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Hands the result's ownership to dest, so result is not cleared afterwards.
    std::memcpy(dest, &result, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
