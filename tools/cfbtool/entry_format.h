// Texts for the fields of a STATSTG, shared by ls -l and stat.
#pragma once

#include <string>

#include "platform/storage/storage.h"

// "storage", "stream", or "type N" for another type number.
std::string TypeText(DWORD type);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string ClsidText(REFCLSID clsid);
// UTC in ISO 8601, "2024-05-01T13:45:09Z" (fractions of a second dropped),
// or "-" for a zero time.
std::string TimeText(const FILETIME& time);
// "0x0000002A".
std::string StateBitsText(DWORD bits);
