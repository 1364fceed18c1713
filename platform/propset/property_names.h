// The names of property sets and properties: the well-known format
// identifiers, the stream name of a format identifier, the names of the
// summary and document summary properties, and the names of the types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/automation_types.h"
#include "platform/base/guid.h"

namespace propset {

// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}
inline constexpr GUID kSummaryInformation{0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
// {D5CDD502-2E9C-101B-9397-08002B2CF9AE}
inline constexpr GUID kDocumentSummaryInformation{
    0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};
// {D5CDD505-2E9C-101B-9397-08002B2CF9AE}: the user-defined section that
// follows DocumentSummaryInformation's own in its stream.
inline constexpr GUID kUserDefinedProperties{
    0xD5CDD505, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

// The stream name of a format identifier: "\005SummaryInformation" and
// "\005DocumentSummaryInformation" for the two well-known sets (the
// user-defined section lives in the second), and for any other the name the
// format derives from the identifier's 128 bits ("\005" and 26 characters
// of a-z, 0-5).
std::u16string StreamNameOf(const GUID& format_id);
// The other way: the format identifier a property stream's name stands for,
// or nothing for a name that is not one.
std::optional<GUID> FormatIdOfStreamName(std::u16string_view name);

// The well-known name of property `id` in the set `format_id` ("Title",
// "Author", "EditTime", ... ; "CodePage", "Locale", "Behavior" in any
// section), or null.
const char* WellKnownName(const GUID& format_id, std::uint32_t id);
// The id of a well-known name (ASCII letters compared case-insensitively),
// or false.
bool WellKnownId(const GUID& format_id, std::string_view name, std::uint32_t* id);
// The type the format gives a well-known property, VT_EMPTY for none.
VARTYPE WellKnownType(const GUID& format_id, std::uint32_t id);
// True for the property whose FILETIME is a duration, not a date: the
// summary information's EditTime (total editing time).
bool IsDuration(const GUID& format_id, std::uint32_t id);

// "VT_LPSTR", "VT_VECTOR|VT_VARIANT", "VT_ARRAY|VT_I4"; "0xABCD" for a type
// without a name.
std::string TypeName(VARTYPE type);
// The other way (case-insensitively, "VT_" optional: "lpstr", "VT_I4",
// "vector|variant"); false for an unknown name.
bool TypeFromName(std::string_view name, VARTYPE* type);

}  // namespace propset
