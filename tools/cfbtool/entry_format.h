// Texts for the fields of a STATSTG, shared by ls -l and stat.
#pragma once

#include <string>
#include <string_view>

#include "platform/storage/storage.h"

// Each Append* adds its text to *out; the *Text forms return it.

// "storage", "stream", or "type N" for another type number.
std::string TypeText(DWORD type);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
void AppendClsid(REFCLSID clsid, std::string* out);
std::string ClsidText(REFCLSID clsid);
// UTC in ISO 8601, "2024-05-01T13:45:09Z" (fractions of a second dropped),
// or "-" for a zero time.
void AppendTime(const FILETIME& time, std::string* out);
std::string TimeText(const FILETIME& time);
// UTC to the format's 100 ns: "2024-05-01T13:45:09.1234567Z", or "-" for a
// zero time. ParseExactTime reads that form back (the fraction may be
// missing or shorter); false for anything else.
void AppendExactTime(const FILETIME& time, std::string* out);
bool ParseExactTime(std::string_view text, FILETIME* time);
// "0x0000002A".
void AppendStateBits(DWORD bits, std::string* out);
std::string StateBitsText(DWORD bits);
