// ElementEntry: one element of a storage as the element list holds it, and
// OwnedStatstg, a STATSTG that frees its name.
#pragma once

#include <string>

#include "library/TARVIXLib_TLB.h"
#include "platform/storage/storage.h"

// One entry of CStorage::EnumElements's list: the element's statistics with
// its name in the library's narrow form (UTF-8, narrow_name.h), Size the low
// 32 bits of the size read as signed and the three times by FileTimeToDate
// (local time; 0.0 for a time that cannot be converted).
struct ElementEntry {
    std::string Name;
    EnumSSElementType Type = eetUnknown;
    LONG Size = 0;
    DATE ModificationTime = 0.0;
    DATE CreationTime = 0.0;
    DATE AccessTime = 0.0;
    ULONG Mode = 0;
    ULONG LocksSupported = 0;
    CLSID Clsid = CLSID_NULL;
    ULONG StateBits = 0;
};

// The entry for `stat`, with an empty Name (the caller chooses the name's
// form).
ElementEntry EntryFromStat(const STATSTG& stat);
// The same with the times moved to local time by `utc_offset_seconds`
// (LocalUtcOffsetSeconds taken once for a whole list).
ElementEntry EntryFromStat(const STATSTG& stat, long utc_offset_seconds);

// A STATSTG filled by a Stat call, whose name (if any) is freed with
// CoTaskMemFree when it goes.
struct OwnedStatstg : STATSTG {
    OwnedStatstg() noexcept : STATSTG{} {}
    OwnedStatstg(const OwnedStatstg&) = delete;
    OwnedStatstg& operator=(const OwnedStatstg&) = delete;
    ~OwnedStatstg() { CoTaskMemFree(pwcsName); }
};
