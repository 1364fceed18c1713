// The stream names of Windows Installer databases (.msi, .msm, .msp, .mst).
//
// An installer packs the letters 0-9, A-Z, a-z, "." and "_" of a stream's
// name two to a character in U+3800-U+47FF and one to a character in
// U+4800-U+483F, and marks the streams of its tables with a leading U+4840.
// Decoded, a table's stream is shown with a leading "!": U+4840 U+3F3F
// U+4172 is "!_StringData"... Every other character stays itself.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// The readable form of a stored name: the packed characters unpacked, the
// table mark as "!". A name without packed characters comes back unchanged.
std::u16string DecodeMsiName(std::u16string_view stored);

// The stored form an installer gives a readable name: a leading "!"
// becomes the table mark, the letters of the set above are packed two at a
// time. DecodeMsiName(EncodeMsiName(name)) == name for every name without
// characters of U+3800-U+4840.
std::u16string EncodeMsiName(std::u16string_view readable);

// Whether the stored name holds packed characters or the table mark (so
// that its decoded form differs from it).
bool IsPackedMsiName(std::u16string_view stored);

}  // namespace formats
