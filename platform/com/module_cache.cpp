// Modules are dlopen'ed once and kept until CoFreeUnusedLibraries finds
// them idle. One mutex guards the cache; DllGetClassObject itself is called
// outside it.
#include "platform/com/module_cache.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace {

struct LoadedModule {
    void* handle = nullptr;
    DllGetClassObjectFunc get_class_object = nullptr;
    DllCanUnloadNowFunc can_unload_now = nullptr;
};

std::mutex g_modules_mutex;

std::map<std::string, LoadedModule>& Modules() {
    static std::map<std::string, LoadedModule> modules;
    return modules;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

HRESULT LoadClassModule(const std::string& path, DllGetClassObjectFunc* entry) {
    std::lock_guard lock(g_modules_mutex);
    auto& modules = Modules();
    if (auto it = modules.find(path); it != modules.end()) {
        *entry = it->second.get_class_object;
        return S_OK;
    }
    // A bare file name is searched for the way the dynamic loader does.
    if (path.find('/') != std::string::npos && !FileExists(path)) return CO_E_DLLNOTFOUND;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return path.find('/') == std::string::npos ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
    LoadedModule module;
    module.handle = handle;
    module.get_class_object = reinterpret_cast<DllGetClassObjectFunc>(::dlsym(handle, "DllGetClassObject"));
    module.can_unload_now = reinterpret_cast<DllCanUnloadNowFunc>(::dlsym(handle, "DllCanUnloadNow"));
    if (module.get_class_object == nullptr) {
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    modules.emplace(path, module);
    *entry = module.get_class_object;
    return S_OK;
}

void CoFreeUnusedLibraries() {
    std::lock_guard lock(g_modules_mutex);
    auto& modules = Modules();
    for (auto it = modules.begin(); it != modules.end();) {
        const LoadedModule& module = it->second;
        if (module.can_unload_now != nullptr && module.can_unload_now() == S_OK) {
            ::dlclose(module.handle);
            it = modules.erase(it);
        } else {
            ++it;
        }
    }
}
