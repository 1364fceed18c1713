// Element names and paths as typed on the command line, shown in listings
// and used as file names by extract and pack.
//
// A name is written in UTF-8, read as WTF-8: a lone surrogate may also come
// as the three bytes other tools give it (ED A0 80 for U+D800). A character
// that cannot be typed or seen is written as \xHH or \uHHHH as every text
// shown on a terminal is (platform/text/terminal_text.h: the controls,
// format characters, a lone surrogate, noncharacters); "/" is \x2F, a backslash
// is \\, and the names "." and ".." start with \x2E, so a written name is
// always one usable file name. Escapes are read case-insensitively and any
// character may be written escaped.
//
// A path is "/" followed by names joined with "/": "/Data/Item 1"; "/" alone
// is the root storage, and one trailing "/" is allowed.
//
// A name in a path may end in the entry escape \#N (N decimal): the child
// whose directory entry is N, reached by that entry instead of by its name.
// It tells apart twins (two children of one storage with the same name,
// which files of some writers hold) and reaches a name holding a NUL; ls
// writes such names with it: "/Data/Item\#12". Text before it, when there
// is any, must be that child's name; "\#12" alone is the child too. It
// belongs to paths only: it is never part of an element's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The name as written (see above), returned or added to *out.
std::string EscapeName(std::u16string_view name);
void AppendEscapedName(std::u16string_view name, std::string* out);

// False (and *error says why) for malformed UTF-8 (or WTF-8: an encoded
// surrogate pair is malformed), an unknown or short escape, or an empty
// name.
bool UnescapeName(std::string_view text, std::u16string* name, std::string* error);

// One name of a path: the element's name, and with the entry escape the
// directory entry of the child it names (kByName without it). It is the
// name wherever a name is taken.
struct PathName : std::u16string {
    static constexpr std::uint32_t kByName = 0xFFFFFFFF;
    using std::u16string::basic_string;
    PathName(std::u16string name, std::uint32_t child_entry = kByName)
        : std::u16string(std::move(name)), entry(child_entry) {}
    bool ByEntry() const { return entry != kByName; }
    std::uint32_t entry = kByName;
};

using ElementPath = std::vector<PathName>;

// False (and *error says why) for a path not starting with "/", an empty
// name, or a name UnescapeName refuses (before an entry escape, an empty
// name is allowed); an entry escape not at the end of its name, without
// digits or past 32 bits is "bad entry escape".
bool ParsePath(std::string_view text, ElementPath* path, std::string* error);
// The path as ParsePath reads it back, names reached by entry with their
// entry escape.
std::string FormatPath(const ElementPath& path);
