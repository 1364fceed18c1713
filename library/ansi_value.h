// String values at the automation edge: a BSTR becomes the 8-bit
// (Windows-1252) text that the string encoding stores, and back.
#pragma once

#include <cstring>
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
    text = text.substr(0, text.find('\0'));
    if (text.size() >= 0x40000000u) throw std::bad_alloc();
    OwnedBstr result(SysAllocStringLen(nullptr, static_cast<UINT>(text.size())));
    if (result.get() == nullptr) throw std::bad_alloc();
    std::memcpy(result.get(), text.data(), text.size());
    AnsiToWideInPlace(result.get(), text.size());
    return result.Detach();
}
