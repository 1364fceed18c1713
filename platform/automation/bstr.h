// BSTR allocation. A BSTR is one heap block: 4 bytes of padding, a 4-byte
// unsigned byte length, the text (pointer aligned to 8), then two zero bytes.
// Freed strings go straight back to the heap; nothing is cached.
//
// Every allocating function returns a string the caller owns and frees with
// SysFreeString, or nullptr when out of memory or when the length is absurd
// (a byte length of 0x80000000 or more).
#pragma once

#include "platform/automation/automation_types.h"

// Copies text up to its first NUL; nullptr gives nullptr.
extern "C" BSTR SysAllocString(const OLECHAR* text);
// Copies `length` code units, embedded NULs included. With a null `text` the
// content is zero-filled. `length` 0 gives an empty non-null string.
extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Copies `length` bytes (may be odd) from `bytes`, or zero-fills when it is
// null; SysStringByteLen of the result is `length`.
extern "C" BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replace *string by a copy of `text` (which may point into *string), then
// free the old one. TRUE on success; FALSE when `string` is null or memory
// runs out, *string being left as it was. A null `text` stores a null BSTR.
extern "C" BOOL SysReAllocString(BSTR* string, const OLECHAR* text);
// As SysReAllocString with `length` code units. A null `text` keeps the old
// content up to the new length and zero-fills the rest.
extern "C" BOOL SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length);
// Frees a BSTR; nullptr is allowed and does nothing.
extern "C" void SysFreeString(BSTR string);
// Length in code units (byte length / 2, rounded down); 0 for nullptr.
extern "C" UINT SysStringLen(BSTR string);
// Length in bytes as stored; 0 for nullptr.
extern "C" UINT SysStringByteLen(BSTR string);
