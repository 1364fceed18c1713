/*
 * Builds JSON by appending to the caller's string. Names come in as UTF-16, so that a lone
 * surrogate can survive as an escape, and other text as UTF-8; both share one routine for escaping
 * characters. The entry writer joins these pieces in a fixed key order.
 */
#include "tools/cfbtool/json_output.h"

#include "platform/text/utf.h"
#include "tools/cfbtool/entry_format.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(char16_t unit, std::string* out) {
    *out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(unit >> shift) & 0xF]);
}

// Adds the character c, which is not a surrogate, JSON-escaped as needed.
void AppendJsonChar(char32_t c, std::string* out) {
    switch (c) {
        case '"': *out += "\\\""; return;
        case '\\': *out += "\\\\"; return;
        case '\n': *out += "\\n"; return;
        case '\r': *out += "\\r"; return;
        case '\t': *out += "\\t"; return;
        default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        AppendUnitEscape(static_cast<char16_t>(c), out);
        return;
    }
    AppendUtf8(c, out);
}

void AppendJsonTime(const FILETIME& time, std::string* out) {
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) {
        *out += "null";
        return;
    }
    out->push_back('"');
    AppendExactTime(time, out);
    out->push_back('"');
}

}  // namespace

void AppendJsonName(std::u16string_view name, std::string* out) {
    out->push_back('"');
    for (std::size_t at = 0; at < name.size();) {
        // Read before decoding, because DecodeUtf16 moves `at`, and a lone surrogate needs its own
        // unit for the escape.
        const char16_t unit = name[at];
        char32_t c = 0;
        if (DecodeUtf16(name, &at, &c))
            AppendJsonChar(c, out);
        else
            AppendUnitEscape(unit, out);
    }
    out->push_back('"');
}

void AppendJsonText(std::string_view text, std::string* out) {
    out->push_back('"');
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        // A malformed sequence shows as the replacement character. The loop has no step of its
        // own, so it relies on DecodeUtf8 moving `at` on failure too.
        if (!DecodeUtf8(text, &at, &c)) c = kReplacementCharacter;
        AppendJsonChar(c, out);
    }
    out->push_back('"');
}

void AppendEntryJson(const STATSTG& stat, const ElementPath& path, bool accessed, std::string* out) {
    *out += "{\"path\": ";
    AppendJsonText(FormatPath(path), out);
    *out += ", \"name\": ";
    // The root's path has no names, and back() on an empty vector is undefined.
    AppendJsonName(path.empty() ? std::u16string_view() : std::u16string_view(path.back()), out);
    *out += ", \"type\": ";
    AppendJsonText(TypeText(stat.type), out);
    *out += ", \"size\": ";
    *out += std::to_string(stat.cbSize.QuadPart);
    *out += ", \"clsid\": \"";
    AppendClsid(stat.clsid, out);
    *out += "\", \"state_bits\": ";
    *out += std::to_string(stat.grfStateBits);
    *out += ", \"modified\": ";
    AppendJsonTime(stat.mtime, out);
    *out += ", \"created\": ";
    AppendJsonTime(stat.ctime, out);
    if (accessed) {
        *out += ", \"accessed\": ";
        AppendJsonTime(stat.atime, out);
    }
    out->push_back('}');
}
