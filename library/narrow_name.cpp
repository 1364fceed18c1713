#include "library/narrow_name.h"

#include "platform/text/utf.h"

std::string NarrowName(BSTR name) {
    if (name == nullptr) return {};
    std::u16string_view text(name, SysStringLen(name));
    return NarrowName(text);
}

std::string NarrowName(std::u16string_view name) { return Utf16ToUtf8(name.substr(0, name.find(u'\0'))); }

std::u16string WideName(std::string_view name) { return Utf8ToUtf16(name); }
