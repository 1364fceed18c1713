/*
 * Turns UTF-16 text into UTF-8 for display, writing what would not show as hex escapes. The loop
 * in AppendTerminalText joins surrogate pairs first, then applies the layout's own rules, and only
 * then the general test for invisible characters. That order lets kLines keep tabs and line feeds,
 * which the general test would escape.
 */
#include "platform/text/terminal_text.h"

#include "platform/text/utf.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool IsInvisibleCharacter(char32_t c) {
    // The last term ignores the plane and the lowest bit, so it catches the final two code points
    // of each plane, such as U+1FFFE and U+1FFFF.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

void AppendCharacterEscape(char16_t unit, std::string* out) {
    if (unit <= 0xFF) {
        *out += "\\x";
    } else {
        *out += "\\u";
        out->push_back(kHex[(unit >> 12) & 0xF]);
        out->push_back(kHex[(unit >> 8) & 0xF]);
    }
    out->push_back(kHex[(unit >> 4) & 0xF]);
    out->push_back(kHex[unit & 0xF]);
}

void AppendTerminalText(std::u16string_view text, TextLayout layout, std::string* out) {
    const bool lines = layout == TextLayout::kLines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            const char32_t pair = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            if (IsInvisibleCharacter(pair)) {
                AppendCharacterEscape(unit, out);
                AppendCharacterEscape(text[i + 1], out);
            } else {
                AppendUtf8(pair, out);
            }
            ++i;
        } else if (lines && (unit == '\n' || unit == '\t')) {
            out->push_back(static_cast<char>(unit));
        } else if (lines && unit == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Drops only the return of a CR LF; a lone one falls through and is escaped as \x0D.
            continue;
        } else if (!lines && unit == '\\') {
            out->append("\\\\");
        } else if ((unit >= 0xD800 && unit <= 0xDFFF) || IsInvisibleCharacter(unit)) {
            AppendCharacterEscape(unit, out);
        } else {
            AppendUtf8(unit, out);
        }
    }
}

std::string TerminalText(std::u16string_view text, TextLayout layout) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendTerminalText(text, layout, &out);
    return out;
}
