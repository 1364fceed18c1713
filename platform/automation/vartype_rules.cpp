/*
 * Decides which type tags a VARIANT may carry and how many bytes one value of a base type takes.
 * The two public functions share no state, and ValueSize expects a tag already stripped of its
 * modifier bits.
 */
#include "platform/automation/vartype_rules.h"

namespace automation {

namespace {

// The gap at 15 is excluded.
bool IsPlainType(VARTYPE base) {
    return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_UINT) || base == VT_RECORD || base == VT_CLSID;
}

}  // namespace

bool IsValidVariantType(VARTYPE vt) {
    if (vt & (VT_VECTOR | VT_RESERVED)) return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (!IsPlainType(base)) return false;
    // VT_ARRAY | VT_I4 passes, while VT_BYREF | VT_NULL fails.
    if (vt & (VT_BYREF | VT_ARRAY)) return base > VT_NULL;
    return true;
}

ULONG ValueSize(VARTYPE base) {
    switch (base) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return 8;
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_VARIANT:
            return sizeof(VARIANT);
        // VT_RECORD and VT_CLSID also land here, although the check above accepts them.
        default:
            return 0;
    }
}

}  // namespace automation
