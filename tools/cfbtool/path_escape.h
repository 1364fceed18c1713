// Element names and paths as typed on the command line, shown in listings
// and used as file names by extract and pack.
//
// A name is written in UTF-8. A character that cannot be typed or seen is
// written as \xHH or \uHHHH as every text shown on a terminal is
// (platform/text/terminal_text.h: the controls, format characters, a lone
// surrogate, noncharacters); "/" is \x2F, a backslash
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

// False (and *error says why) for malformed UTF-8, an unknown or short
// escape, or an empty name.
bool UnescapeName(std::string_view text, std::u16string* name, std::string* error);

using ElementPath = std::vector<std::u16string>;

bool ParsePath(std::string_view text, ElementPath* path, std::string* error);
std::string FormatPath(const ElementPath& path);
