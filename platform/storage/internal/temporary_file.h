// Uniquely named new files in the temporary folder ($TMPDIR, else /tmp).
#pragma once

#include <memory>
#include <string>

#include "platform/base/hresult.h"
#include "platform/storage/os/file_system.h"

namespace storage {

// Creates and exclusively locks a new, empty file; *path receives its full name.
HRESULT CreateTemporaryFile(FileSystem& fs, std::unique_ptr<File>* file, std::string* path);

}  // namespace storage
