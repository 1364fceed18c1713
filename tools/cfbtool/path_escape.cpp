/*
 * Converts names and paths between UTF-16 and escaped UTF-8 text. Writing escapes a slash inside a
 * name, so reading can split a path at every "/" before it looks at any escape. Each part is then
 * searched for an entry escape, and what stands before it is unescaped as a name. The order
 * matters, because UnescapeName does not know the entry escape and refuses it.
 */
#include "tools/cfbtool/path_escape.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/terminal_text.h"
#include "platform/text/utf.h"

namespace {

// Needs `at` to be no greater than text.size(), or the subtraction would wrap. UnescapeName keeps
// to this: it passes at + 2 only after finding a letter at at + 1. "2E" gives 2 * 16 + 14 = 46,
// and *unit is set only on success.
bool ReadHex(std::string_view text, std::size_t at, int digits, char16_t* unit) {
    if (text.size() - at < static_cast<std::size_t>(digits)) return false;
    unsigned value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexDigitValue(text[at + i]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    *unit = static_cast<char16_t>(value);
    return true;
}

}  // namespace

void AppendEscapedName(std::u16string_view name, std::string* out) {
    std::size_t from = 0;
    // Only these two whole names are special. Escaping the first dot is enough, and the loop
    // writes the rest: ".." becomes "\x2E.".
    if (name == u"." || name == u"..") {
        out->append("\\x2E");
        from = 1;
    }
    for (;;) {
        const std::size_t slash = name.find(u'/', from);
        // For the last piece `slash` is npos, and npos - from is still no less than what remains,
        // so substr stops at the end. "a/b" is written as "a\x2Fb".
        AppendTerminalText(name.substr(from, slash - from), TextLayout::kOneLine, out);
        if (slash == std::u16string_view::npos) return;
        out->append("\\x2F");
        from = slash + 1;
    }
}

std::string EscapeName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size() + 8);
    AppendEscapedName(name, &out);
    return out;
}

bool UnescapeName(std::string_view text, std::u16string* name, std::string* error) {
    name->clear();
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\\') {
            // A backslash byte never occurs inside a multi-byte UTF-8 character, so a run that
            // ends at one holds whole characters.
            const std::size_t end = std::min(text.find('\\', at), text.size());
            std::u16string units;
            if (!Wtf8ToUtf16(text.substr(at, end - at), InvalidUtf::kReject, &units)) {
                *error = "not valid UTF-8";
                return false;
            }
            *name += units;
            at = end;
            continue;
        }
        // A backslash at the very end gives '\0' here, which matches no branch and ends in the
        // error.
        const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
        char16_t unit = 0;
        if (kind == '\\') {
            name->push_back(u'\\');
            at += 2;
        } else if ((kind == 'x' || kind == 'X') && ReadHex(text, at + 2, 2, &unit)) {
            name->push_back(unit);
            at += 4;
        } else if ((kind == 'u' || kind == 'U') && ReadHex(text, at + 2, 4, &unit)) {
            name->push_back(unit);
            at += 6;
        } else {
            *error = "bad escape (use \\\\, \\xHH or \\uHHHH)";
            return false;
        }
    }
    if (name->empty()) {
        *error = "empty name";
        return false;
    }
    return true;
}

namespace {

// One name of a path: a name, an entry escape, or both, in that order.
bool ParsePathName(std::string_view text, PathName* name, std::string* error) {
    name->entry = PathName::kByName;
    std::size_t escape = std::string_view::npos;
    // Finds the first "\#" whose backslash is not itself escaped. In "a\\#1" the second backslash
    // is skipped, so this is the name "a\#1" without an entry escape.
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '\\') continue;
        if (text[at + 1] == '#') {
            escape = at;
            break;
        }
        ++at;  // the escaped character, "\\" included
    }
    if (escape == std::string_view::npos) return UnescapeName(text, name, error);
    const std::string_view digits = text.substr(escape + 2);
    std::uint64_t entry = 0;
    for (const char c : digits) {
        entry = entry * 10 + static_cast<unsigned>(c - '0');
        // Testing at each digit keeps `entry` below 2^32 before the next multiplication, so 64
        // bits cannot overflow. kByName itself is refused, since it means no entry: 4294967294 is
        // the highest number taken. A character that is no digit has already spoiled `entry`, but
        // the same test rejects it.
        if (c < '0' || c > '9' || entry >= PathName::kByName) {
            *error = "bad entry escape (\\#N: N is the entry's number, at the end of a name)";
            return false;
        }
    }
    if (digits.empty()) {
        *error = "bad entry escape (\\#N: N is the entry's number, at the end of a name)";
        return false;
    }
    name->clear();
    // With nothing before the escape the name stays empty and UnescapeName is not called, as it
    // would refuse empty text.
    if (escape > 0 && !UnescapeName(text.substr(0, escape), name, error)) return false;
    name->entry = static_cast<std::uint32_t>(entry);
    return true;
}

}  // namespace

bool ParsePath(std::string_view text, ElementPath* path, std::string* error) {
    path->clear();
    if (text.empty() || text.front() != '/') {
        *error = "a path starts with \"/\"";
        return false;
    }
    text.remove_prefix(1);
    // Just one trailing slash is dropped: "/a/" reads as "/a", while "/a//" leaves "a/" and fails
    // below.
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view part = text.substr(0, slash);
        PathName name;
        if (!ParsePathName(part, &name, error)) return false;
        path->push_back(std::move(name));
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
        // Without this test the loop would end here and accept a path whose last name is empty.
        if (text.empty()) {
            *error = "empty name";
            return false;
        }
    }
    return true;
}

std::string FormatPath(const ElementPath& path) {
    if (path.empty()) return "/";
    std::string out;
    for (const PathName& name : path) {
        out += '/';
        AppendEscapedName(name, &out);
        if (name.ByEntry()) out += "\\#" + std::to_string(name.entry);
    }
    return out;
}
