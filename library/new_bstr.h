// The one way the library's classes make a BSTR from UTF-16 text they hand
// out.
#pragma once

#include <new>
#include <string_view>

#include "platform/automation/bstr.h"

// A new BSTR holding `text` whole (NULs included); never null, empty for
// empty text. Raises std::bad_alloc when it cannot be made. The caller owns
// it (SysFreeString), usually by handing it out through an out-parameter.
inline BSTR NewBstr(std::u16string_view text) {
    if (text.size() >= 0x7FFFFFFFu / 2) throw std::bad_alloc();
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (b == nullptr) throw std::bad_alloc();
    return b;
}
