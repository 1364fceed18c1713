/*
 * Converts between stored property values and VARIANTs in both directions. PropertyToVariant
 * passes a plain or raw value to Scalar, and otherwise fills a safe array of VARIANTs with one
 * Scalar call per item. VariantToProperty takes its own copy of the input, then gives it, or its
 * array elements in turn, to ScalarFrom; StoredTypeForVariant picks the type of an element when
 * the target holds variants. Scalar and ScalarFrom mirror each other, so a byte layout or unit
 * changed in one must change in the other. Refused conversions and failed allocations leave as
 * exceptions, so callers run these under a guard.
 */
#include "library/property_variant.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "library/method_guard.h"
#include "library/new_bstr.h"
#include "library/owned_safe_array.h"
#include "platform/automation/owned.h"
#include "platform/com/com.h"
#include "platform/propset/property_names.h"
#include "platform/text/date_time.h"
#include "platform/text/utf.h"

namespace {

using propset::Value;

// A FILETIME tick is 100 nanoseconds.
constexpr double kTicksPerSecond = 1e7;

// Being noreturn, it can end a branch of a function that returns a value.
[[noreturn]] void Mismatch(VARTYPE type) {
    throw CExceptionMessage("The value cannot be stored as a property of type " + propset::TypeName(type) + ".",
                            DISP_E_TYPEMISMATCH);
}

// The caller owns the returned array. Empty input gives an array of no elements, not null.
SAFEARRAY* ByteArray(std::string_view bytes) {
    if (bytes.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    OwnedSafeArray array = NewVector(VT_UI1, static_cast<ULONG>(bytes.size()));
    if (!bytes.empty()) {
        SafeArrayData data(array.get());
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    // The inner block has ended by now, so the array is unlocked before it changes owner; a locked
    // array cannot be destroyed.
    return array.release();
}

// FILETIME ticks (UTC) as a DATE, to the second.
DATE TicksToDate(std::uint64_t ticks) {
    SYSTEMTIME st;
    const FILETIME ft = TicksToFileTime(ticks);
    DATE date = 0;
    // A time that cannot be converted reads as 0 and raises nothing, so one odd time stamp does
    // not stop a property from being read. DateToTicks, on the writing side, raises instead.
    if (!FileTimeToSystemTime(&ft, &st)) return 0;
    // Cuts the fraction off without rounding: 10:00:00.999 becomes 10:00:00.
    st.wMilliseconds = 0;
    if (!SystemTimeToVariantTime(&st, &date)) return 0;
    return date;
}

// The type serves only to name the property type in the mismatch message.
std::uint64_t DateToTicks(DATE date, VARTYPE type) {
    SYSTEMTIME st;
    FILETIME ft;
    if (!VariantTimeToSystemTime(date, &st) || !SystemTimeToFileTime(&st, &ft)) Mismatch(type);
    return FileTimeToTicks(ft);
}

// Writes into `out` without clearing it first, so it must not hold anything that needs freeing.
// Unsigned and 64-bit types share the signed field value.integer, and the casts give each its own
// reading back.
void Scalar(const Value& value, bool duration, VARIANT* out) {
    switch (value.type) {
        case VT_EMPTY:
        case VT_NULL: out->vt = value.type; return;
        case VT_I1: out->vt = VT_I1; out->cVal = static_cast<CHAR>(value.integer); return;
        case VT_UI1: out->vt = VT_UI1; out->bVal = static_cast<BYTE>(value.integer); return;
        case VT_I2:
            // The code page is a 16-bit value read unsigned: 65001 does not fit a SHORT.
            if (value.integer > 0x7FFF) {
                // A cast to SHORT would turn 65001 into -535. Values up to 32767, negative ones
                // included, stay VT_I2.
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(value.integer);
                return;
            }
            out->vt = VT_I2;
            out->iVal = static_cast<SHORT>(value.integer);
            return;
        case VT_UI2: out->vt = VT_UI2; out->uiVal = static_cast<USHORT>(value.integer); return;
        case VT_I4: out->vt = VT_I4; out->lVal = static_cast<LONG>(value.integer); return;
        case VT_UI4: out->vt = VT_UI4; out->ulVal = static_cast<ULONG>(value.integer); return;
        case VT_INT: out->vt = VT_INT; out->intVal = static_cast<INT>(value.integer); return;
        case VT_UINT: out->vt = VT_UINT; out->uintVal = static_cast<UINT>(value.integer); return;
        case VT_ERROR: out->vt = VT_ERROR; out->scode = static_cast<SCODE>(value.integer); return;
        case VT_I8: out->vt = VT_I8; out->llVal = value.integer; return;
        case VT_UI8: out->vt = VT_UI8; out->ullVal = static_cast<ULONGLONG>(value.integer); return;
        case VT_R4: out->vt = VT_R4; out->fltVal = static_cast<float>(value.real); return;
        case VT_R8: out->vt = VT_R8; out->dblVal = value.real; return;
        case VT_DATE: out->vt = VT_DATE; out->date = value.real; return;
        case VT_CY: out->vt = VT_CY; out->cyVal.int64 = value.integer; return;
        case VT_BOOL: out->vt = VT_BOOL; out->boolVal = value.integer != 0 ? VARIANT_TRUE : VARIANT_FALSE; return;
        case VT_FILETIME:
            // A duration is a count of ticks, not a point in time, and goes out in seconds:
            // 15,000,000 ticks become 1.5.
            if (duration) {
                out->vt = VT_R8;
                out->dblVal = static_cast<double>(static_cast<std::uint64_t>(value.integer)) / kTicksPerSecond;
            } else {
                out->vt = VT_DATE;
                out->date = TicksToDate(static_cast<std::uint64_t>(value.integer));
            }
            return;
        case VT_BSTR: case VT_LPSTR: case VT_LPWSTR: case VT_STREAM: case VT_STORAGE:
        case VT_STREAMED_OBJECT: case VT_STORED_OBJECT:
            // The string is made before vt is set, so a failed allocation never leaves `out`
            // marked as a BSTR without one. The array cases below keep the same order.
            out->bstrVal = NewBstr(value.text);
            out->vt = VT_BSTR;
            return;
        case VT_CLSID: {
            GUID guid;
            // Going through unsigned char keeps a byte such as 0x80 from being sign-extended and
            // spilling ones into the higher bytes. The value must hold sixteen bytes.
            const auto b = [&](int i) { return static_cast<unsigned char>(value.bytes[i]); };
            // The first three fields are stored low byte first: 78 56 34 12 gives 0x12345678.
            // Data4 is a plain byte sequence and keeps its order.
            guid.Data1 = b(0) | (b(1) << 8) | (b(2) << 16) | (static_cast<DWORD>(b(3)) << 24);
            guid.Data2 = static_cast<WORD>(b(4) | (b(5) << 8));
            guid.Data3 = static_cast<WORD>(b(6) | (b(7) << 8));
            for (int i = 0; i < 8; ++i) guid.Data4[i] = b(8 + i);
            out->bstrVal = NewBstr(GuidText(guid));
            out->vt = VT_BSTR;
            return;
        }
        case VT_CF: {
            std::string stored(4, '\0');
            const std::uint32_t format = static_cast<std::uint32_t>(value.clipboard_format);
            // The format goes in front of the data as four bytes, low byte first, so one byte
            // array carries both: format 3 with data AA gives 03 00 00 00 AA. ScalarFrom splits it
            // again at the fourth byte.
            for (int i = 0; i < 4; ++i) stored[i] = static_cast<char>(format >> (8 * i));
            out->parray = ByteArray(stored + value.bytes);
            out->vt = VT_ARRAY | VT_UI1;
            return;
        }
        default:
            // Blobs arrive here, and so does a raw value whose type carries VT_VECTOR or VT_ARRAY,
            // since no case above matches such a type.
            out->parray = ByteArray(value.bytes);
            out->vt = VT_ARRAY | VT_UI1;
            return;
    }
}

// The bytes of a one-dimensional array of one-byte elements.
bool BytesOf(const VARIANT& in, std::string* bytes) {
    // A wrong shape returns false and leaves the mismatch to the caller, which knows the property
    // type.
    if (in.vt != (VT_ARRAY | VT_UI1) && in.vt != (VT_ARRAY | VT_I1)) return false;
    SAFEARRAY* array = in.parray;
    if (array == nullptr || SafeArrayGetDim(array) != 1) return false;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    // Bounds are inclusive: 1 to 4 is four elements, and 0 to -1, also the starting values above,
    // is none.
    const std::size_t count = high >= low ? static_cast<std::size_t>(high - low) + 1 : 0;
    bytes->resize(count);
    if (count > 0) {
        SafeArrayData data(array);
        std::memcpy(bytes->data(), data.get(), count);
    }
    return true;
}

// `in` changed to the VARIANT type `vt`, or a mismatch for `type`.
void Change(const VARIANT& in, VARTYPE vt, VARTYPE type, VARIANT* out) {
    // The message names the property type asked for, which may differ from `vt`: a failed VT_CLSID
    // reports VT_CLSID, although the conversion was to VT_BSTR.
    if (FAILED(VariantChangeType(out, &in, 0, vt))) Mismatch(type);
}

Value ScalarFrom(const VARIANT& in, VARTYPE type, bool duration) {
    Value value;
    value.type = type;
    // Owns whatever the conversion allocates, such as a BSTR, and frees it on return and on a
    // mismatch alike.
    OwnedVariant changed;
    switch (type) {
        case VT_EMPTY:
        // The input is ignored: these types have no content to convert.
        case VT_NULL: return value;
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
        case VT_I8:
            // VT_INT and VT_UINT are converted as their 32-bit equals, so the switch below goes by
            // the type that came out, while value.type keeps the one asked for.
            Change(in, type == VT_INT ? VT_I4 : type == VT_UINT ? VT_UI4 : type, type, changed.Out());
            switch (changed.vt) {
                case VT_I1: value.integer = changed.cVal; break;
                case VT_UI1: value.integer = changed.bVal; break;
                case VT_I2: value.integer = changed.iVal; break;
                case VT_UI2: value.integer = changed.uiVal; break;
                case VT_I4: value.integer = changed.lVal; break;
                case VT_UI4: value.integer = changed.ulVal; break;
                default: value.integer = changed.llVal; break;
            }
            return value;
        case VT_UI8:
            Change(in, VT_UI8, type, changed.Out());
            // Keeps the bit pattern: 18446744073709551615 is held as -1, and the cast in Scalar
            // restores it.
            value.integer = static_cast<std::int64_t>(changed.ullVal);
            return value;
        case VT_ERROR:
            // An error code is taken as it stands; other input has to convert to a 32-bit integer.
            if (in.vt == VT_ERROR) {
                value.integer = in.scode;
                return value;
            }
            Change(in, VT_I4, type, changed.Out());
            value.integer = changed.lVal;
            return value;
        case VT_R4:
        case VT_R8:
        case VT_DATE:
            Change(in, type, type, changed.Out());
            value.real = type == VT_R4 ? changed.fltVal : type == VT_R8 ? changed.dblVal : changed.date;
            return value;
        case VT_CY:
            Change(in, VT_CY, type, changed.Out());
            value.integer = changed.cyVal.int64;
            return value;
        case VT_BOOL:
            Change(in, VT_BOOL, type, changed.Out());
            value.integer = changed.boolVal != 0 ? 1 : 0;
            return value;
        case VT_FILETIME:
            if (duration) {
                Change(in, VT_R8, type, changed.Out());
                // The range is tested in negated form so that a NaN, which fails the first
                // comparison, is refused along with negative numbers.
                if (!(changed.dblVal >= 0 && changed.dblVal < 1.8e12)) Mismatch(type);
                value.integer = static_cast<std::int64_t>(std::llround(changed.dblVal * kTicksPerSecond));
            } else {
                Change(in, VT_DATE, type, changed.Out());
                value.integer = static_cast<std::int64_t>(DateToTicks(changed.date, type));
            }
            return value;
        case VT_BSTR: case VT_LPSTR: case VT_LPWSTR: case VT_STREAM: case VT_STORAGE:
        case VT_STREAMED_OBJECT: case VT_STORED_OBJECT:
            Change(in, VT_BSTR, type, changed.Out());
            // Taking the length from the BSTR keeps embedded NULs; a null BSTR leaves the text
            // empty.
            if (changed.bstrVal != nullptr) value.text.assign(changed.bstrVal, SysStringLen(changed.bstrVal));
            return value;
        case VT_CLSID: {
            Change(in, VT_BSTR, type, changed.Out());
            GUID guid;
            // The braced form has exactly 38 characters: two braces, 32 hexadecimal digits and
            // four hyphens. Other spellings are refused before parsing.
            if (changed.bstrVal == nullptr || SysStringLen(changed.bstrVal) != 38 ||
                FAILED(CLSIDFromString(changed.bstrVal, &guid)))
                Mismatch(type);
            // Writes the byte order that Scalar reads: 0x12345678 is stored as 78 56 34 12.
            for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<char>(guid.Data1 >> (8 * i)));
            for (int i = 0; i < 2; ++i) value.bytes.push_back(static_cast<char>(guid.Data2 >> (8 * i)));
            for (int i = 0; i < 2; ++i) value.bytes.push_back(static_cast<char>(guid.Data3 >> (8 * i)));
            for (BYTE b : guid.Data4) value.bytes.push_back(static_cast<char>(b));
            return value;
        }
        case VT_BLOB:
        case VT_BLOB_OBJECT:
            if (!BytesOf(in, &value.bytes)) Mismatch(type);
            return value;
        case VT_CF: {
            std::string stored;
            // Four bytes are the least that can hold the format; exactly four means a format with
            // no data.
            if (!BytesOf(in, &stored) || stored.size() < 4) Mismatch(type);
            std::uint32_t format = 0;
            for (int i = 0; i < 4; ++i) format |= static_cast<std::uint32_t>(static_cast<unsigned char>(stored[i])) << (8 * i);
            value.clipboard_format = static_cast<std::int32_t>(format);
            value.bytes = stored.substr(4);
            return value;
        }
        // Reached by a type without a case above, so that no path leaves the switch without a
        // value.
        default: Mismatch(type);
    }
}

}  // namespace

void PropertyToVariant(const Value& value, bool duration, VARIANT* out) {
    // A raw value goes to Scalar even when its type has a vector or array flag, because it is
    // handed out as bytes and not as items.
    if (value.raw || (value.type & (VT_VECTOR | VT_ARRAY)) == 0) {
        Scalar(value, duration, out);
        return;
    }
    OwnedSafeArray array;
    if (value.type & VT_ARRAY) {
        // The first dimension stored is the one that varies fastest, as in a
        // SAFEARRAY's first bound.
        std::vector<SAFEARRAYBOUND> bounds;
        for (const propset::ArrayBound& bound : value.bounds) bounds.push_back({bound.size, bound.lower});
        array.reset(SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data()));
        if (!array) throw std::bad_alloc();
    } else {
        // A vector has no stored bounds, so its length is the number of items and its lower bound
        // is 0.
        array = NewVector(VT_VARIANT, static_cast<ULONG>(value.items.size()));
    }
    {
        // If a Scalar call throws, this holder unlocks the array first and `array` then destroys
        // it, with the elements already made. Declared in the other order, the destroy would meet
        // a locked array.
        SafeArrayData data(array.get());
        VARIANT* items = static_cast<VARIANT*>(data.get());
        // The duration reading applies to single values only; VT_FILETIME items come out as dates.
        for (std::size_t i = 0; i < value.items.size(); ++i) Scalar(value.items[i], false, &items[i]);
    }
    out->parray = array.release();
    out->vt = VT_ARRAY | VT_VARIANT;
}

Value VariantToProperty(const VARIANT& given, VARTYPE type, bool duration) {
    OwnedVariant direct;
    // Follows a by-reference VARIANT and copies what it refers to, so the code below needs no
    // VT_BYREF handling for the outer value and leaves the caller's untouched.
    if (FAILED(VariantCopyInd(direct.Out(), &given))) Mismatch(type);
    const VARIANT& in = direct;
    const VARTYPE base = type & VT_TYPEMASK;
    if ((type & (VT_VECTOR | VT_ARRAY)) == 0) return ScalarFrom(in, type, duration);
    if ((in.vt & VT_ARRAY) == 0 || in.parray == nullptr) Mismatch(type);
    SAFEARRAY* array = in.parray;
    const UINT dimensions = SafeArrayGetDim(array);
    if ((type & VT_VECTOR) && dimensions != 1) Mismatch(type);
    Value value;
    value.type = type;
    std::size_t count = 1;
    for (UINT d = 1; d <= dimensions; ++d) {
        LONG low = 0, high = -1;
        SafeArrayGetLBound(array, d, &low);
        SafeArrayGetUBound(array, d, &high);
        const std::size_t size = high >= low ? static_cast<std::size_t>(high - low) + 1 : 0;
        // Each dimension keeps its size and lower bound: bounds 1 to 2 and 0 to 2 are recorded as
        // (2, 1) and (3, 0), and count reaches 6. One empty dimension makes count 0.
        value.bounds.push_back({static_cast<std::uint32_t>(size), low});
        count *= size;
    }
    // The loop was still needed for count, but a vector is described by its items alone.
    if (type & VT_VECTOR) value.bounds.clear();
    VARTYPE element_vt = VT_EMPTY;
    SafeArrayGetVartype(array, &element_vt);
    SafeArrayData data(array);
    const std::size_t element_size = SafeArrayGetElemsize(array);
    for (std::size_t i = 0; i < count; ++i) {
        OwnedVariant element;
        // Elements are walked in memory order, the first dimension varying fastest, which is the
        // order PropertyToVariant fills them in.
        const void* at = static_cast<const char*>(data.get()) + i * element_size;
        if (element_vt == VT_VARIANT) {
            if (FAILED(VariantCopy(element.Out(), static_cast<const VARIANT*>(at)))) Mismatch(type);
        } else {
            element.vt = element_vt;
            if (element_vt == VT_BSTR) {
                const BSTR text = *static_cast<const BSTR*>(at);
                // The element gets a string of its own, since it is freed at the end of each pass
                // while the array keeps the original. A null entry turns into an empty string, so
                // a null result is a failure only for a non-null source.
                element.bstrVal = SysAllocStringLen(text, SysStringLen(text));
                if (text != nullptr && element.bstrVal == nullptr) throw std::bad_alloc();
            } else if (element_size <= 8 && (element_vt & (VT_ARRAY | VT_BYREF)) == 0 && element_vt != VT_DISPATCH &&
                       element_vt != VT_UNKNOWN && element_vt != VT_RECORD) {
                // The members of a VARIANT's union start at one address, so copying element_size
                // bytes there sets the right member for a two-byte SHORT as for an eight-byte
                // double. Interface pointers are kept out because a byte copy would hold a
                // reference that was never added.
                std::memcpy(&element.llVal, at, element_size);
            } else {
                // The throw destroys `element`, so its type is reset first and the cleanup does
                // not treat the unset contents as something to release.
                element.vt = VT_EMPTY;
                Mismatch(type);
            }
        }
        // With a variant target each element chooses its own type: a string and a VT_I4 in one
        // array are stored as VT_LPSTR and VT_I4.
        const VARTYPE item_type = base == VT_VARIANT ? StoredTypeForVariant(element) : base;
        // VT_EMPTY comes back both for an empty element and for one that cannot be stored; the
        // element's own type tells them apart.
        if (item_type == VT_EMPTY && element.vt != VT_EMPTY) Mismatch(type);
        // Arrays inside arrays are refused, except byte arrays, which StoredTypeForVariant maps to
        // VT_BLOB.
        if (base == VT_VARIANT && (item_type & (VT_VECTOR | VT_ARRAY)) != 0) Mismatch(type);
        value.items.push_back(ScalarFrom(element, item_type, false));
    }
    return value;
}

VARTYPE StoredTypeForVariant(const VARIANT& given) {
    const VARIANT* in = &given;
    // Steps through one reference to another VARIANT; VT_BYREF on a plain type is simply masked
    // off below.
    if (in->vt == (VT_BYREF | VT_VARIANT) && in->pvarVal != nullptr) in = in->pvarVal;
    const VARTYPE vt = in->vt & ~VT_BYREF;
    switch (vt) {
        case VT_BSTR: return VT_LPSTR;
        case VT_DATE: return VT_FILETIME;
        case VT_INT: return VT_I4;
        case VT_UINT: return VT_UI4;
        case VT_ARRAY | VT_UI1:
        // Byte arrays must be matched before the general VT_ARRAY test, which would store them as
        // a vector with one variant per byte.
        case VT_ARRAY | VT_I1: return VT_BLOB;
        case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
        case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_BOOL: case VT_ERROR: return vt;
        default: break;
    }
    // Takes arrays of other element types too: VT_ARRAY | VT_I4 becomes a vector of variants,
    // whose elements are then typed one by one.
    if (vt & VT_ARRAY) return VT_VECTOR | VT_VARIANT;
    // Stands for "no stored form", as with an interface pointer; callers must compare it with the
    // input's type, because a truly empty VARIANT gives the same answer.
    return VT_EMPTY;
}
