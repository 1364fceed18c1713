// Case-insensitive comparison of 8-bit text: the ASCII letters a-z fold to
// A-Z, so both "Z" and "z" sort before "_"; every other byte compares by its
// unsigned value (so 1252 letters such as 0xC4 and 0xE4 differ). A text that
// is a prefix of a longer one sorts first. Embedded NULs are ordinary bytes.
#pragma once

#include <string_view>

// <0 when a sorts before b, 0 when they are equal ignoring case, >0 after.
int AnsiCompareTextInsensitive(std::string_view a, std::string_view b);
bool AnsiSameTextInsensitive(std::string_view a, std::string_view b);
