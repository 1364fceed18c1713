// Where a loaded module lives on disk.
#pragma once

#include <string>
#include <string_view>

// The absolute path of the loaded shared object that contains `address`
// (for example one of the module's own functions, for DllRegisterServer);
// empty when the address belongs to no loaded object.
std::string ModulePathOf(const void* address);
