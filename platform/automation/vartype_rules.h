// Which VARTYPEs a VARIANT may hold, and how large a value of each base type
// is. Shared by the variant, conversion and array code of this layer.
#pragma once

#include "platform/automation/automation_types.h"

namespace automation {

// True for the vts a VARIANT may carry: the plain types 0-14, 16-23,
// VT_RECORD and VT_CLSID, and VT_BYREF and/or VT_ARRAY over a plain base
// type other than VT_EMPTY and VT_NULL. VT_VECTOR and VT_RESERVED never.
bool IsValidVariantType(VARTYPE vt);

// Bytes one value of base type vt occupies in an array or behind a BYREF
// pointer; 0 for types that have no stored value (EMPTY, NULL, invalid).
ULONG ValueSize(VARTYPE base);

}  // namespace automation
