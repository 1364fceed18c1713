// VARIANT lifetime (init, clear, copy) and conversion between variant types.
//
// Ownership: a VARIANT owns its BSTR, one reference to its interface, its
// SAFEARRAY and its record, unless VT_BYREF is set, in which case it owns
// nothing and only points at a value held elsewhere.
#pragma once

#include "platform/automation/automation_types.h"
#include "platform/base/hresult.h"

// Locale identifiers. The runtime has one invariant locale (decimal point
// ".", thousands separator ",", no currency symbol, ISO 8601 dates); every
// LCID is accepted and behaves as that locale.
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Flags of VariantChangeType(Ex).
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;   // never fetch a dispatch object's value property
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;     // Booleans to text as "True"/"False"
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;     // Booleans to text in the locale's words
inline constexpr USHORT VARIANT_USE_NLS = 0x80;       // dates to text always with date and time

// Sets vt to VT_EMPTY; the value bytes are left as they are.
extern "C" void VariantInit(VARIANTARG* v);

// Frees what the variant owns (BSTR, interface reference, array, record),
// then sets vt to VT_EMPTY, leaving the value bytes untouched. BYREF variants
// free nothing. A vt that is not a valid variant type gives
// DISP_E_BADVARTYPE and changes nothing; a null v gives E_INVALIDARG.
extern "C" HRESULT VariantClear(VARIANTARG* v);

// Clears dest, then makes it a deep copy of src: BSTRs are duplicated (a null
// BSTR becomes a new empty one, odd byte lengths are kept), interfaces
// AddRef'd, arrays copied with SafeArrayCopy. A BYREF src copies the pointer
// only. dest == src is allowed. On failure dest is unchanged:
// DISP_E_BADVARTYPE when dest or src has an invalid vt (VT_CLSID cannot be
// copied), E_OUTOFMEMORY, or the error of clearing dest.
extern "C" HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);

// As VariantCopy, but a BYREF src is replaced by a copy of the value it
// points at (VT_BYREF dropped; a referenced VARIANT is copied, and if it is
// itself a BYREF to a plain type that is followed once more). A BYREF to a
// BYREF VARIANT, or a BYREF with a null pointer or an unsupported base type,
// gives E_INVALIDARG. In-place use (dest == src) is allowed.
extern "C" HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);

// Converts src to type vt and stores the result in dest (which may be src).
// On success dest holds the new value (its old content cleared) and S_OK is
// returned; on any failure dest is unchanged. BYREF sources are followed; a
// VT_DISPATCH source is read through its value property (Invoke of
// DISPID_VALUE) unless VARIANT_NOVALUEPROP is given. Errors:
// DISP_E_TYPEMISMATCH (no such conversion, VT_NULL source, BYREF target),
// DISP_E_OVERFLOW (value outside the target's range, after banker's
// rounding), DISP_E_BADVARTYPE (invalid vt in src, dest or the target),
// E_INVALIDARG (null pointers, malformed DECIMAL), E_OUTOFMEMORY.
extern "C" HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);
// VariantChangeTypeEx with LOCALE_USER_DEFAULT.
extern "C" HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
