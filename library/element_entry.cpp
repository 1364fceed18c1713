/*
 * Fills an ElementEntry from a STATSTG without reading its pwcsName; the one-argument form only
 * looks up the local offset and forwards it.
 */
#include "library/element_entry.h"

#include "platform/text/date_time.h"

ElementEntry EntryFromStat(const STATSTG& stat) { return EntryFromStat(stat, LocalUtcOffsetSeconds()); }

ElementEntry EntryFromStat(const STATSTG& stat, long utc_offset_seconds) {
    ElementEntry entry;
    entry.Type = static_cast<EnumSSElementType>(stat.type);
    // Sizes past 2 GiB wrap: 3,000,000,000 bytes becomes -1,294,967,296, and exactly 4 GiB becomes
    // 0.
    entry.Size = static_cast<LONG>(static_cast<ULONG>(stat.cbSize.QuadPart));
    entry.ModificationTime = FileTimeToDate(stat.mtime, utc_offset_seconds);
    entry.CreationTime = FileTimeToDate(stat.ctime, utc_offset_seconds);
    entry.AccessTime = FileTimeToDate(stat.atime, utc_offset_seconds);
    entry.Mode = stat.grfMode;
    entry.LocksSupported = stat.grfLocksSupported;
    entry.Clsid = stat.clsid;
    entry.StateBits = stat.grfStateBits;
    return entry;
}
