// Creating compound files of a chosen format version.
#pragma once

#include <string>

#include "platform/base/com_ptr.h"
#include "platform/storage/storage.h"

// The format versions a file can be created in: 3 (512-byte sectors,
// streams up to 4 GiB - 1) and 4 (4096-byte sectors, for large files).
inline constexpr int kDefaultVersion = 3;
inline constexpr int kLargeVersion = 4;

// Creates the file (a UTF-8 path) in the given version, as CreateCompoundFile
// does: with `replace` an existing file is replaced, else
// STG_E_FILEALREADYEXISTS; STG_E_INVALIDNAME for a path that is not valid
// UTF-8. The caller owns *root. On failure *why (when given) says why in a
// few words ("already exists", "no such folder" ...; empty when not known).
HRESULT CreateCompoundFileOfVersion(const std::string& file, bool replace, int version, ComPtr<IStorage>* root,
                                    std::string* why = nullptr);
