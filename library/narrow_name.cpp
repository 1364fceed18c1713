/*
 * Converts names between UTF-16 and WTF-8, copying pure ASCII unit by unit and leaving other names
 * to the transcoders.
 */
#include "library/narrow_name.h"

#include <algorithm>

#include "platform/text/utf.h"

namespace {

// ASCII, which most names are, is the same in both forms.
template <typename Char>
bool IsAscii(std::basic_string_view<Char> text) {
    return std::all_of(text.begin(), text.end(), [](Char c) { return static_cast<char32_t>(c) < 0x80; });
}

}  // namespace

std::string NarrowName(BSTR name) {
    if (name == nullptr) return {};
    std::u16string_view text(name, SysStringLen(name));
    return NarrowName(text);
}

std::string NarrowName(std::u16string_view name) {
    // With no NUL, find gives npos and substr keeps the whole name; a leading NUL gives an empty
    // one.
    name = name.substr(0, name.find(u'\0'));
    if (IsAscii(name)) return std::string(name.begin(), name.end());
    return Utf16ToWtf8(name);
}

std::u16string WideName(std::string_view name) {
    if (IsAscii(name)) return std::u16string(name.begin(), name.end());
    return Wtf8ToUtf16(name);
}
