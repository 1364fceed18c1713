/*
 * Gives each VARIANT its own value to free: clearing releases what the type tag says is held, and
 * copying duplicates it. Both copy functions first build the duplicate in a local VARIANT, through
 * CopyOwned for a direct value or CopyReferenced for one behind a pointer, then clear the
 * destination, and last move the bytes across. That order keeps the destination intact when
 * duplication fails, and lets the source lie inside something the destination owns. VariantCopyInd
 * hands sources that are not BYREF to VariantCopy.
 */
#include "platform/automation/variant.h"

#include <cstring>

#include "platform/automation/bstr.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/record_info.h"
#include "platform/automation/safearray.h"
#include "platform/automation/vartype_rules.h"

using automation::IsValidVariantType;
using automation::ValueSize;

namespace {

// Makes `out` an owning copy of the plain (non-BYREF) value `src`. out is
// assumed to own nothing. On failure out is left VT_EMPTY.
HRESULT CopyOwned(VARIANT* out, const VARIANT& src) {
    // Scalars and BYREF pointers are finished by this byte copy; the cases below replace, or add a
    // reference to, what two owners must not share.
    std::memcpy(out, &src, sizeof(VARIANT));
    const VARTYPE vt = src.vt;
    if (vt & VT_BYREF) return S_OK;
    if (vt & VT_ARRAY) {
        out->parray = nullptr;
        const HRESULT hr = SafeArrayCopy(src.parray, &out->parray);
        if (FAILED(hr)) out->vt = VT_EMPTY;
        return hr;
    }
    switch (vt) {
        case VT_BSTR:
            out->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal), SysStringByteLen(src.bstrVal));
            if (out->bstrVal == nullptr) {
                out->vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
            return S_OK;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // The byte copy has already duplicated the pointer, so one AddRef makes it a second
            // owned reference. VT_DISPATCH shares the pointer slot of VT_UNKNOWN.
            if (src.punkVal != nullptr) src.punkVal->AddRef();
            return S_OK;
        case VT_RECORD:
            if (src.brecVal.pRecInfo == nullptr) return S_OK;
            out->brecVal.pvRecord = nullptr;
            if (src.brecVal.pvRecord != nullptr) {
                const HRESULT hr = src.brecVal.pRecInfo->RecordCreateCopy(src.brecVal.pvRecord, &out->brecVal.pvRecord);
                if (FAILED(hr)) {
                    out->vt = VT_EMPTY;
                    return hr;
                }
            }
            // Taken last, so a failed RecordCreateCopy leaves no reference to give back.
            src.brecVal.pRecInfo->AddRef();
            return S_OK;
        default:
            return S_OK;
    }
}

// Copies the value a BYREF variant points at into `out` as an owning,
// non-BYREF value. `depth` allows one BYREF VARIANT to be followed.
HRESULT CopyReferenced(VARIANT* out, const VARIANT& src, int depth) {
    if (src.byref == nullptr) return E_INVALIDARG;
    const VARTYPE base = src.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        const VARIANT& inner = *src.pvarVal;
        if (depth > 0 || inner.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        if (!IsValidVariantType(inner.vt)) return DISP_E_BADVARTYPE;
        // A VARIANT holding VT_BYREF | VT_I4 that points at 7 ends as a plain VT_I4 of 7, reached
        // at depth 1.
        if (inner.vt & VT_BYREF) return CopyReferenced(out, inner, depth + 1);
        return CopyOwned(out, inner);
    }
    // A borrowed view of the referenced value: it owns nothing and must not be cleared, since
    // CopyOwned makes the owning copy from it.
    VARIANT value;
    std::memset(&value, 0, sizeof value);
    if (base & VT_ARRAY) {
        value.parray = *src.pparray;
    } else {
        const ULONG size = ValueSize(base);
        if (size == 0 || base == VT_VARIANT) return E_INVALIDARG;
        if (base == VT_DECIMAL) {
            std::memcpy(&value.decVal, src.pdecVal, sizeof(DECIMAL));
        } else {
            std::memcpy(&value.llVal, src.byref, size);
        }
    }
    // Set after the bytes are in, because a DECIMAL overlays the whole VARIANT, vt included.
    value.vt = base;
    return CopyOwned(out, value);
}

}  // namespace

void VariantInit(VARIANTARG* v) { v->vt = VT_EMPTY; }

HRESULT VariantClear(VARIANTARG* v) {
    if (v == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
    const VARTYPE vt = v->vt;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            // On failure vt stays, so the variant still owns its array and can be cleared again
            // later.
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (v->punkVal != nullptr) v->punkVal->Release();
        } else if (vt == VT_RECORD && v->brecVal.pRecInfo != nullptr) {
            if (v->brecVal.pvRecord != nullptr) v->brecVal.pRecInfo->RecordDestroy(v->brecVal.pvRecord);
            v->brecVal.pRecInfo->Release();
        }
    }
    v->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!IsValidVariantType(dest->vt) || !IsValidVariantType(src->vt) || src->vt == VT_CLSID) return DISP_E_BADVARTYPE;
    if (dest == src) return S_OK;
    VARIANT copy;
    HRESULT hr = CopyOwned(&copy, *src);
    if (FAILED(hr)) return hr;
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    // Ownership passes with the bytes, so copy must not be cleared after this.
    std::memcpy(dest, &copy, sizeof(VARIANT));
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    if (!IsValidVariantType(dest->vt) || !IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy;
    HRESULT hr = CopyReferenced(&copy, *src, 0);
    if (FAILED(hr)) return hr;
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    std::memcpy(dest, &copy, sizeof(VARIANT));
    return S_OK;
}
