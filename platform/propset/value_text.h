// Property values as text: the display form cfbtool and the C face print,
// and the reading of a value typed on a command line.
#pragma once

#include <string>
#include <string_view>

#include "platform/propset/property_set.h"

namespace propset {

// The display form of a value, in UTF-8 with text escaped as one line for
// a terminal (platform/text/terminal_text.h):
// integers in decimal, VT_BOOL "true"/"false", floating point in the
// shortest form that reads back, VT_CY with four decimals, VT_DATE and
// VT_FILETIME as "YYYY-MM-DDTHH:MM:SS" (a FILETIME in UTC with a "Z" and
// its fraction of a second when it has one), a duration (`duration`) as a
// number of seconds, strings as they are (inside vectors in double quotes),
// CLSIDs braced, bytes as "N bytes: 00 01 ..." (the first 32), a clipboard
// value with its format, vectors and arrays as "[a, b]" (arrays prefixed
// with their dimensions, "2x3 "). Values are never interpreted beyond that:
// a thumbnail is shown as bytes.
std::string FormatValue(const Value& value, bool duration);

// Reads `text` (UTF-8) as a value of `type`: integers in decimal or 0x hex
// within the type's range, VT_BOOL "true"/"false"/"1"/"0", VT_R4/VT_R8 and
// VT_CY decimal numbers, VT_DATE and VT_FILETIME "YYYY-MM-DD[THH:MM:SS[Z]]"
// (a FILETIME in UTC; with `duration`, a number of seconds instead),
// strings as they are, VT_CLSID "{...}", VT_BLOB hex digits. False with
// *error for text that does not fit the type, and for types that have no
// text form (vectors, arrays, VT_CF, ...).
bool ParseValue(std::string_view text, VARTYPE type, bool duration, Value* value, std::string* error);

// The type a new value typed as `text` gets when no type is given: VT_BOOL
// for "true"/"false", VT_I4 for a decimal integer in its range, VT_FILETIME
// for a date, VT_LPSTR for anything else.
VARTYPE GuessType(std::string_view text);

}  // namespace propset
