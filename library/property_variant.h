// Property values as VARIANTs: the one mapping SSPropertySet uses both ways
// (its help strings give the same table).
//
//   stored type                  VARIANT
//   I1 I2 I4 I8 UI1 UI2 UI4 UI8  the same type (the code page, a 16-bit
//                                value read unsigned, as VT_I4 when it
//                                passes 32767: 65001, not -535)
//   INT UINT R4 R8 CY DATE BOOL  the same type (BOOL as VARIANT_TRUE/FALSE)
//   ERROR                        VT_ERROR
//   LPSTR LPWSTR BSTR            VT_BSTR
//   FILETIME                     VT_DATE in UTC; a duration (EditTime) as
//                                VT_R8, a number of seconds
//   CLSID                        VT_BSTR, the braced text
//   BLOB BLOB_OBJECT             VT_ARRAY | VT_UI1 of its bytes
//   CF                           VT_ARRAY | VT_UI1: the 4-byte format tag
//                                and the data, as stored
//   VECTOR | T, ARRAY | T        VT_ARRAY | VT_VARIANT (an array keeps its
//                                dimensions and lower bounds), each element
//                                by this table
//   EMPTY NULL                   VT_EMPTY VT_NULL
//   STREAM STORAGE ...           VT_BSTR, the name the value holds
//   DECIMAL, unknown types       VT_ARRAY | VT_UI1 of the stored bytes
#pragma once

#include "platform/automation/automation.h"
#include "platform/propset/property_set.h"

// Fills *out (which holds nothing) with `value`. Raises std::bad_alloc.
void PropertyToVariant(const propset::Value& value, bool duration, VARIANT* out);

// The value of type `type` that `in` (also by reference) stands for, by the
// table above read backwards; numbers and text convert as VariantChangeType
// converts them. Raises CExceptionMessage with DISP_E_TYPEMISMATCH when `in`
// cannot be one (and for types that have no VARIANT form to write from:
// DECIMAL and the unknown ones), std::bad_alloc.
propset::Value VariantToProperty(const VARIANT& in, VARTYPE type, bool duration);

// The stored type a new property gets for `in` when nothing else says:
// VT_LPSTR for text, VT_FILETIME for a date, VT_BLOB for an array of bytes,
// VT_VECTOR | VT_VARIANT for any other array, VT_I4 for VT_INT, else the
// VARIANT's own type. VT_EMPTY when `in` has no property form.
VARTYPE StoredTypeForVariant(const VARIANT& in);
