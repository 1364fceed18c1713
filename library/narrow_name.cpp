#include "library/narrow_name.h"

#include "platform/text/utf.h"

std::string NarrowName(BSTR name) {
    if (name == nullptr) return {};
    std::u16string_view text(name, SysStringLen(name));
    text = text.substr(0, text.find(u'\0'));
    return Utf16ToUtf8(text);
}

std::u16string WideName(std::string_view name) { return Utf8ToUtf16(name); }
