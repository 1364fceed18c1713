// System message texts for HRESULTs: a table in our own wording with one
// plain sentence per code (no trailing line break, no inserts such as %1,
// naming no file), covering every code of platform/base/hresult.h and the
// FACILITY_WIN32 codes the platform meets (0x8007xxxx for the Win32 errors
// 2, 3, 5, 6, 8, 14, 32, 33, 80, 87, 112, 183, 234, 259, 1010, 1018, 1630).
#pragma once

#include <string>

#include "platform/base/hresult.h"

// The table lookup: true and the text when the code has one, else false
// (and *text untouched). text may be null to test for presence.
bool SystemMessageText(HRESULT hr, std::string* text);

// The message text for an HRESULT: the table's text; else, for
// 0x80040201 ... 0x8004FFFF, "IDispatch error #N" with N = hr - 0x80040200 in
// decimal; else "Unknown error 0xX" with the 32-bit value in upper-case
// hexadecimal without leading zeros.
std::string HResultMessage(HRESULT hr);

// Text for a Win32 error code (as the registry returns):
// HResultMessage(HRESULT_FROM_WIN32(err)), so ERROR_SUCCESS gives S_OK's text
// and an unknown code "Unknown error 0x8007XXXX".
std::string Win32ErrorMessage(LONG err);
