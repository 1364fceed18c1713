// The engine's entry points over any file system: StgOpenStorage and
// StgCreateDocfile run these over the real one; tests run them over the
// in-memory and fault-injecting ones.
#pragma once

#include <string>

#include "platform/storage/os/file_system.h"
#include "platform/storage/storage.h"

namespace storage {

// Opens the compound file at path (UTF-8) with an StgOpenStorage mode
// (checked here: STG_E_INVALIDFLAG). Writable modes lock the file against
// every other opener, read-only modes against writers
// (STG_E_SHAREVIOLATION). STG_E_FILENOTFOUND / STG_E_PATHNOTFOUND when it is
// missing, STG_E_FILEALREADYEXISTS when it is not a compound file,
// STG_E_INVALIDHEADER / STG_E_DOCFILECORRUPT when it cannot be read
// (*error, when given, says why).
HRESULT OpenCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, IStorage** root,
                         std::string* error = nullptr);

// Creates a compound file of the given major version (3: 512-byte sectors,
// 4: 4096-byte sectors) at path with a StgCreateDocfile mode. An empty path
// makes a uniquely named temporary file. STGM_CREATE replaces an existing
// file (once its lock is won); without it an existing name gives
// STG_E_FILEALREADYEXISTS, unless STGM_CONVERT asks to keep the old bytes as
// a stream named "CONTENTS" (then STG_S_CONVERTED).
HRESULT CreateCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, int version, IStorage** root);

}  // namespace storage
