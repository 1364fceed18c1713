#include "library/element_entry.h"

#include "platform/text/date_time.h"

ElementEntry EntryFromStat(const STATSTG& stat) {
    ElementEntry entry;
    entry.Type = static_cast<EnumSSElementType>(stat.type);
    entry.Size = static_cast<LONG>(static_cast<ULONG>(stat.cbSize.QuadPart));
    entry.ModificationTime = FileTimeToDate(stat.mtime);
    entry.CreationTime = FileTimeToDate(stat.ctime);
    entry.AccessTime = FileTimeToDate(stat.atime);
    entry.Mode = stat.grfMode;
    entry.LocksSupported = stat.grfLocksSupported;
    entry.Clsid = stat.clsid;
    entry.StateBits = stat.grfStateBits;
    return entry;
}
