// Element names and paths as typed on the command line, shown in listings
// and used as file names by extract and pack.
//
// A name is written in UTF-8. A character that cannot be typed or seen is
// written as \xHH (a code unit up to 0xFF: the controls 0x00-0x1F, 0x7F-0x9F)
// or \uHHHH (another invisible or unassigned-for-text code unit: a lone
// surrogate, a format character, a noncharacter); "/" is \x2F, a backslash
// is \\, and the names "." and ".." start with \x2E, so a written name is
// always one usable file name. Escapes are read case-insensitively and any
// character may be written escaped.
//
// A path is "/" followed by names joined with "/": "/Data/Item 1"; "/" alone
// is the root storage, and one trailing "/" is allowed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The name as written (see above), returned or added to *out.
std::string EscapeName(std::u16string_view name);
void AppendEscapedName(std::u16string_view name, std::string* out);

// Text shown on a terminal (VBA source, an excerpt): escaped as a name,
// so that no control character reaches the terminal, but line breaks and
// tabs stay (a carriage return before a line break is dropped), and "/",
// a backslash and "." are themselves.
void AppendEscapedText(std::u16string_view text, std::string* out);

// False (and *error says why) for malformed UTF-8, an unknown or short
// escape, or an empty name.
bool UnescapeName(std::string_view text, std::u16string* name, std::string* error);

using ElementPath = std::vector<std::u16string>;

bool ParsePath(std::string_view text, ElementPath* path, std::string* error);
std::string FormatPath(const ElementPath& path);
