/*
 * Turns manifest entries into tab-separated lines and back, and picks the file names that stand
 * for elements in a folder. Formatting and parsing rely on the same field order and forms, so a
 * change to one needs the matching change in the other. Parsing stops at the first wrong field,
 * when the earlier ones are already stored in the entry. Choosing names depends on the names given
 * out before, so one FolderNames object has to serve all children of its folder.
 */
#include "tools/cfbtool/manifest.h"

#include <locale>
#include <vector>

#include "platform/text/utf.h"
#include "tools/cfbtool/entry_format.h"

namespace {

constexpr std::size_t kFieldCount = 7;

// The tab-separated fields of a line.
std::vector<std::string_view> SplitFields(std::string_view line) {
    // Empty fields are kept, so the count is the number of tabs plus one: "a", tab, tab, "b" gives
    // three fields, and an empty line gives one. The views point into the caller's text and must
    // not outlive it.
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

bool ParseStateBits(std::string_view text, DWORD* bits) {
    // Ten characters leave exactly eight digits after "0x", which fill 32 bits and cannot
    // overflow. "0x0000002A" gives 2 * 16 + 10 = 42.
    if (text.size() != 10 || text.substr(0, 2) != "0x") return false;
    DWORD value = 0;
    for (char c : text.substr(2)) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return false;
        value = value << 4 | static_cast<DWORD>(digit);
    }
    *bits = value;
    return true;
}

bool ParseClsid(std::string_view text, CLSID* clsid) {
    std::u16string wide;
    // 38 characters are 32 digits, four hyphens and two braces. The text is converted because
    // CLSIDFromString takes UTF-16.
    if (text.size() != 38 || text.front() != '{' || !Utf8ToUtf16(text, InvalidUtf::kReject, &wide)) return false;
    return SUCCEEDED(CLSIDFromString(wide.c_str(), clsid));
}

// Whether the file name can stand for itself in a folder: not empty, not
// "." or "..", no "/" and no character that would break a manifest line.
bool Usable(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\t' || c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}

// The longest start of `text` of at most `bytes` bytes that ends on a
// character boundary.
std::string_view StartOf(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut lies inside a character and moves back: "aé" is 61 C3 A9, so a limit of 2 finds A9,
    // steps back to C3 and leaves "a".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string FormatManifestLine(const ManifestEntry& entry) {
    std::string line = FormatPath(entry.path);
    line += '\t';
    line += entry.file;
    line += '\t';
    line += TypeText(entry.type);
    line += '\t';
    AppendClsid(entry.clsid, &line);
    line += '\t';
    AppendStateBits(entry.state_bits, &line);
    line += '\t';
    AppendExactTime(entry.modified, &line);
    line += '\t';
    AppendExactTime(entry.created, &line);
    return line;
}

bool ParseManifestLine(std::string_view line, ManifestEntry* entry, std::string* error) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != kFieldCount) {
        *error = "expected " + std::to_string(kFieldCount) + " tab-separated fields, found " +
                 std::to_string(fields.size());
        return false;
    }
    std::string path_error;
    if (!ParsePath(fields[0], &entry->path, &path_error)) {
        *error = "path: " + path_error;
        return false;
    }
    entry->file = std::string(fields[1]);
    const bool root = entry->path.empty();
    // "." belongs to the root alone, so being the root and having that file must go together;
    // every other element needs a file that is not empty.
    if (root != (entry->file == ".") || (!root && entry->file.empty())) {
        *error = "file: \"" + entry->file + "\" does not fit the path";
        return false;
    }
    if (fields[2] == "storage") {
        entry->type = STGTY_STORAGE;
    } else if (fields[2] == "stream" && !root) {
        // The root can only be a storage: "stream" for it falls through to the error.
        entry->type = STGTY_STREAM;
    } else {
        *error = "type: not \"storage\" or \"stream\"";
        return false;
    }
    if (!ParseClsid(fields[3], &entry->clsid)) {
        *error = "clsid: not a CLSID in braces";
        return false;
    }
    if (!ParseStateBits(fields[4], &entry->state_bits)) {
        *error = "state bits: not 0x and 8 hexadecimal digits";
        return false;
    }
    if (!ParseExactTime(fields[5], &entry->modified) || !ParseExactTime(fields[6], &entry->created)) {
        *error = "time: not \"-\" or a UTC time such as 2024-05-01T13:45:09.1234567Z";
        return false;
    }
    return true;
}

FolderNames::FolderNames(std::size_t max_bytes, bool top) : max_bytes_(max_bytes) {
    // Reserved in folded form, so a child of the top folder named like the manifest in other
    // letter case gets a numbered name too.
    if (top) taken_.insert(Folded(kManifestName));
}

std::u16string FolderNames::Folded(std::string_view file_name) {
    // Case-insensitive file systems fold every script, not only ASCII: the
    // UTF-8 C locale's tables come close (the program's own locale stays
    // "C"). Where that locale is missing, the classic one folds ASCII.
    static const std::ctype<wchar_t>& fold = [] () -> const std::ctype<wchar_t>& {
        try {
            // Static, because the facet returned by reference lives only as long as some locale
            // holds it. The constructor throws runtime_error when the system lacks this locale.
            static const std::locale unicode("C.UTF-8");
            return std::use_facet<std::ctype<wchar_t>>(unicode);
        } catch (const std::runtime_error&) {
            return std::use_facet<std::ctype<wchar_t>>(std::locale::classic());
        }
    }();
    std::u16string folded = Utf8ToUtf16(file_name);
    for (char16_t& c : folded) {
        // Half of a surrogate pair is no character by itself, so characters beyond U+FFFF are
        // compared without folding.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // Going up and then down brings together letters that share only their upper form: with
        // Unicode tables both "ς" and "σ" become "Σ" and then "σ".
        c = static_cast<char16_t>(fold.tolower(fold.toupper(static_cast<wchar_t>(c))));
    }
    return folded;
}

bool FolderNames::Taken(std::string_view file_name) const { return taken_.count(Folded(file_name)) != 0; }

std::string FolderNames::Choose(std::u16string_view name) {
    std::string chosen = EscapeName(name);
    if (!Usable(chosen) || chosen.size() > max_bytes_ || Taken(chosen)) {
        // The 16 bytes kept free hold "~" and the number, which takes at most 10 digits for a
        // 32-bit unsigned. With a limit of 255 the start has at most 239 bytes.
        const std::string start(StartOf(chosen, max_bytes_ > 16 ? max_bytes_ - 16 : 0));
        for (unsigned number = 2;; ++number) {
            chosen = start + "~" + std::to_string(number);
            if (Usable(chosen) && !Taken(chosen)) break;
        }
    }
    // Recorded so that later calls see it: after "Data", a sibling "DATA" counts as taken and
    // becomes "DATA~2", and a further "data" becomes "data~3".
    taken_.insert(Folded(chosen));
    return chosen;
}
