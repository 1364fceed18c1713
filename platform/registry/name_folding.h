// Case folding of registry key and value names. Names compare equal when
// their folded forms are equal; subkeys are listed in the order of their
// folded names (UTF-16 code unit order).
#pragma once

#include <string>
#include <string_view>

// Upper-cases one UTF-16 code unit: ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and the full-width Latin letters; every other unit is returned
// unchanged.
char16_t FoldNameUnit(char16_t unit);

// The folded form of `name`, unit by unit.
std::u16string FoldName(std::u16string_view name);
