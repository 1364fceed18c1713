/*
 * Asks the dynamic loader which object holds an address and resolves its file name, keeping the
 * loader's own spelling when realpath fails.
 */
#include "platform/com/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}
