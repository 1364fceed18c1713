// Modules are dlopen'ed once and kept until CoFreeUnusedLibraries finds
// them idle. One mutex guards the cache; DllGetClassObject and what the
// caller does with its result run outside it, with the module marked busy
// so that no other thread unloads it meanwhile.
#include "platform/com/internal/module_cache.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace {

struct LoadedModule {
    void* handle = nullptr;
    DllGetClassObjectFunc get_class_object = nullptr;
    DllCanUnloadNowFunc can_unload_now = nullptr;
    int busy = 0;  // calls running in the module through UseClassModule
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

namespace {

// Finds or loads the module and marks it busy.
HRESULT AcquireModule(const std::string& path, LoadedModule** acquired) {
    std::lock_guard lock(g_modules_mutex);
    auto& modules = Modules();
    auto it = modules.find(path);
    if (it == modules.end()) {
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
        it = modules.emplace(path, module).first;
    }
    ++it->second.busy;
    *acquired = &it->second;  // map nodes stay put; a busy entry is never erased
    return S_OK;
}

void ReleaseModule(LoadedModule* module) {
    std::lock_guard lock(g_modules_mutex);
    --module->busy;
}

}  // namespace

HRESULT UseClassModule(const std::string& path, const std::function<HRESULT(DllGetClassObjectFunc)>& use) {
    LoadedModule* module = nullptr;
    const HRESULT hr = AcquireModule(path, &module);
    if (FAILED(hr)) return hr;
    const HRESULT result = use(module->get_class_object);
    ReleaseModule(module);
    return result;
}

void CoFreeUnusedLibraries() {
    std::lock_guard lock(g_modules_mutex);
    auto& modules = Modules();
    for (auto it = modules.begin(); it != modules.end();) {
        const LoadedModule& module = it->second;
        if (module.busy == 0 && module.can_unload_now != nullptr && module.can_unload_now() == S_OK) {
            ::dlclose(module.handle);
            it = modules.erase(it);
        } else {
            ++it;
        }
    }
}
