// String values at the automation edge: a BSTR becomes the 8-bit
// (Windows-1252) text that the string encoding stores, and back.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "platform/automation/owned.h"
#include "platform/text/ansi.h"

// The text of `value` up to its first NUL in Windows-1252 (a character the
// code page lacks becomes '?'); a null BSTR is the empty text.
inline std::string AnsiOf(BSTR value) {
    return value == nullptr ? std::string() : WideToAnsi(std::u16string_view(value, SysStringLen(value)));
}

// A new BSTR (never null; empty for empty text) for Windows-1252 text up to
// its first NUL; raises std::bad_alloc when it cannot be made.
inline BSTR NewBstrFromAnsi(std::string_view text) {
    OwnedBstr result = OwnedBstr::Copy(AnsiToWide(text));
    if (result.get() == nullptr) throw std::bad_alloc();
    return result.Detach();
}
