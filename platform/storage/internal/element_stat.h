// STATSTG descriptions of elements.
#pragma once

#include <cstdint>

#include "platform/storage/storage.h"

namespace storage {

class CompoundFile;

// Fills *stat for a directory entry: its type, size (streams), class and
// state bits and creation/modification times (storages; streams report
// zeros, as the format keeps none for them), grfMode = mode. The root
// reports the file's full path as its name and the file system's times.
// The name is CoTaskMemAlloc'd unless flag has STATFLAG_NONAME.
// STG_E_INSUFFICIENTMEMORY when the name cannot be allocated.
HRESULT FillStat(CompoundFile& file, std::uint32_t entry, DWORD mode, DWORD flag, STATSTG* stat);

}  // namespace storage
