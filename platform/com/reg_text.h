// Reading and writing text values in the registry, as the component runtime,
// type-library registration and a module's DllRegisterServer need them.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"

// Reads the REG_SZ value `value_name` (null or "" = default value) of the key
// `path` below `root` into *out. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
// when the key or value is missing or the value is not text, or the
// registry's code for any other failure; *out is untouched on failure.
LONG ReadRegText(HKEY root, std::u16string_view path, const char16_t* value_name, std::u16string* out);

// Creates the key `path` below `root` (with every missing parent) and sets
// its REG_SZ value `value_name` to `text`. Returns the registry's code.
LONG WriteRegText(HKEY root, std::u16string_view path, const char16_t* value_name, std::u16string_view text);

// Text form of a GUID, braced and upper-case, as UTF-16.
std::u16string GuidText(REFGUID guid);
