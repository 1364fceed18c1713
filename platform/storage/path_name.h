// File names between the interface (UTF-16) and the file system (UTF-8).
#pragma once

#include <string>

#include "platform/com/types.h"

namespace storage {

// UTF-8 form of a NUL-terminated UTF-16 name; an unpaired surrogate becomes U+FFFD.
std::string PathFromName(const OLECHAR* name);
// UTF-16 form of a UTF-8 path; a malformed byte becomes U+FFFD.
std::u16string NameFromPath(const std::string& path);

}  // namespace storage
