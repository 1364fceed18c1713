// The engine's entry points over any file system: StgOpenStorage and
// StgCreateDocfile run these over the real one; tests run them over the
// in-memory and fault-injecting ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/storage/os/file_system.h"
#include "platform/storage/storage.h"

namespace storage {

// Opens the compound file at path (UTF-8) with an StgOpenStorage mode
// (checked here: STG_E_INVALIDFLAG). Writable modes lock the file against
// every other opener, read-only modes against writers
// (STG_E_SHAREVIOLATION). STG_E_FILENOTFOUND / STG_E_PATHNOTFOUND when it is
// missing, STG_E_FILEALREADYEXISTS when it is not a compound file,
// STG_E_INVALIDHEADER / STG_E_DOCFILECORRUPT when it cannot be read.
// On failure *error, when given, receives what a person reads about it, in
// a few words ("not a compound file", "is a folder", "is open in another
// program", "a damaged compound file: " and the defect ...; empty for a
// cause not known). A read-only open never writes to the file, takes only
// the shared lock (which a descriptor opened for reading can take) and so
// works on a file the process may not write and on a read-only file
// system. A file opened for writing has every chain
// checked here; one opened only for reading has its header, DIFAT and
// directory checked here and each stream's chain when the stream is first
// read (a broken one fails that read with STG_E_DOCFILECORRUPT), so opening
// a large file costs what is read from it. A large file (more than 65,536
// sectors: 32 MiB of 512-byte sectors) opened for writing is opened as one
// only read is, and keeps every sector it held while open: its changes go
// past its end, so opening it and changing a little of it costs the same
// whatever it holds.
HRESULT OpenCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, IStorage** root,
                         std::string* error = nullptr);
// The same, with the number of sectors up to which a file opened for
// writing has every chain checked given (the other takes 65,536).
HRESULT OpenCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, std::uint64_t check_whole_up_to,
                         IStorage** root, std::string* error = nullptr);

// Creates a compound file of the given major version (3: 512-byte sectors,
// 4: 4096-byte sectors) at path with a StgCreateDocfile mode. An empty path
// makes a uniquely named temporary file. STGM_CREATE replaces an existing
// file (once its lock is won); without it an existing name gives
// STG_E_FILEALREADYEXISTS, unless STGM_CONVERT asks to keep the old bytes as
// a stream named "CONTENTS" (then STG_S_CONVERTED). When the file cannot be
// made, *error (when given) says why as OpenCompoundFile's does.
HRESULT CreateCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, int version, IStorage** root,
                           std::string* error = nullptr);

// Why FileSystem::Open refused `path` with errno `err`, in the words
// OpenCompoundFile's *error gives ("is a folder", "is open in another
// program" ...); `hr` is what the open made of it (STG_E_PATHNOTFOUND for
// a missing folder), `writing` whether write access was asked: a file
// refused for writing that may be read says "(it can be opened
// read-only)". Probes the file system (a lock-free read-only open) only for
// a refused write. Empty for a cause it does not know.
std::string OpenRefusal(FileSystem& fs, const std::string& path, HRESULT hr, int err, bool writing);

}  // namespace storage
