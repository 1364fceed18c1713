// Validation of STGM open modes for files and for elements.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/storage/storage.h"

namespace storage {

// The access part of a mode: STGM_READ, STGM_WRITE or STGM_READWRITE.
inline DWORD AccessOf(DWORD mode) { return mode & 0x3; }
inline bool CanWriteWith(DWORD mode) { return AccessOf(mode) != 0; }

// The mode an object opened while its file was only read has once the file
// has gone on, writable, in a copy (IRootStorage::SwitchToFile): read-write
// and exclusive, the other bits kept (priority dropped).
inline DWORD SwitchedToWritingMode(DWORD mode) {
    return (mode & ~(0x3u | 0x70u | STGM_PRIORITY)) | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
}

// Modes of StgCreateDocfile: write access with STGM_SHARE_EXCLUSIVE, direct.
// STG_E_INVALIDFLAG otherwise (also for transacted modes, which the engine
// does not offer, and for undefined bits).
HRESULT CheckCreateMode(DWORD mode);
// Modes of StgOpenStorage: READ|SHARE_DENY_WRITE, READ|SHARE_EXCLUSIVE,
// READ|PRIORITY, WRITE or READWRITE with SHARE_EXCLUSIVE; STG_E_INVALIDFLAG
// otherwise.
HRESULT CheckOpenMode(DWORD mode);

enum class ElementKind { kStream, kStorage };
enum class ElementAction { kCreate, kOpen };

// Modes of CreateStream/OpenStream/CreateStorage/OpenStorage (the codes
// differ by method as documented): STG_E_INVALIDFLAG or
// STG_E_INVALIDFUNCTION.
HRESULT CheckElementMode(DWORD mode, ElementKind kind, ElementAction action);

}  // namespace storage
