// File paths as the registry holds them. Linux paths are bytes, normally
// UTF-8; registry text is UTF-16. Module paths (InprocServer32, type
// library paths) cross between the two with these conversions.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16; a malformed byte sequence becomes U+FFFD.
std::u16string PathToWide(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Stops at a NUL.
std::string WideToPath(std::u16string_view wide);

// The absolute path of the loaded shared object that contains `address`
// (for example one of the module's own functions, for DllRegisterServer);
// empty when the address belongs to no loaded object.
std::string ModulePathOf(const void* address);
