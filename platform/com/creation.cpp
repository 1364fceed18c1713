// Creation of registered in-process classes and OleRun.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/internal/apartment.h"
#include "platform/com/internal/module_cache.h"
#include "platform/com/internal/module_links.h"
#include "platform/com/module_path.h"
#include "platform/registry/registry.h"
#include "platform/registry/trouble.h"
#include "platform/text/utf.h"

namespace {

// Why the module file at `path` cannot serve this process, or "" when it
// can (a bare file name is left to the loader's search); *code receives the
// creation failure it means.
std::string UnusableModule(const std::string& path, HRESULT* code) {
    if (path.find('/') == std::string::npos) return {};
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        *code = CO_E_DLLNOTFOUND;
        return "its library " + path + " is missing";
    }
    std::string other;
    if (LinksOtherPlatform(path, &other)) {
        *code = CO_E_ERRORINDLL;
        return "its library " + path + " was built against another platform library (" + other +
               ") than this program's";
    }
    return {};
}

// The module path under HKCR\CLSID\{clsid}\InprocServer32. A registration
// of the user's whose library is missing or built against another platform
// library is passed over, and said once, for the system hive's.
HRESULT ReadInprocServerPath(REFCLSID clsid, std::string* path) {
    const std::u16string key = u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
    std::u16string text;
    const LONG rc = RegGetString(HKEY_CLASSES_ROOT, key, nullptr, &text);
    if (rc == ERROR_BADKEY || rc == ERROR_ACCESS_DENIED) return REGDB_E_READREGDB;
    if (rc != ERROR_SUCCESS || text.empty()) return REGDB_E_CLASSNOTREG;
    HRESULT code = S_OK;
    const std::string problem = UnusableModule(Utf16ToUtf8(text), &code);
    if (problem.empty()) {
        *path = Utf16ToUtf8(text);
        return S_OK;
    }
    const std::string class_name = Utf16ToUtf8(GuidText(clsid));
    std::u16string machine;
    if (RegGetMachineString(key, nullptr, &machine) == ERROR_SUCCESS && !machine.empty() && machine != text) {
        HRESULT machine_code = S_OK;
        const std::string machine_problem = UnusableModule(Utf16ToUtf8(machine), &machine_code);
        if (machine_problem.empty()) {
            ReportOnce("passing over the user's registration of class " + class_name + ": " + problem +
                       "; using the system's, " + Utf16ToUtf8(machine));
            *path = Utf16ToUtf8(machine);
            return S_OK;
        }
    }
    if (code == CO_E_ERRORINDLL) ReportOnce("the registration of class " + class_name + " cannot be used: " + problem);
    return code;
}

// The paths found so far, kept while the registry's version stays the same:
// a class created again and again (every element record a storage hands
// out) costs one freshness check instead of a lookup. Only classes found are
// kept, so a failure is always the registry's own answer.
class ServerPathCache {
public:
    HRESULT Find(REFCLSID clsid, std::string* path) {
        std::uint64_t version = 0;
        if (RegTreeVersion(HKEY_CLASSES_ROOT, &version) != ERROR_SUCCESS) return ReadInprocServerPath(clsid, path);
        {
            std::lock_guard lock(mutex_);
            if (version != version_) {
                paths_.clear();
                version_ = version;
            }
            for (const auto& [known, known_path] : paths_) {
                if (known == clsid) {
                    *path = known_path;
                    return S_OK;
                }
            }
        }
        const HRESULT hr = ReadInprocServerPath(clsid, path);
        if (SUCCEEDED(hr)) {
            std::lock_guard lock(mutex_);
            if (version == version_) paths_.emplace_back(clsid, *path);
        }
        return hr;
    }

private:
    std::mutex mutex_;
    std::uint64_t version_ = 0;
    std::vector<std::pair<CLSID, std::string>> paths_;
};

HRESULT InprocServerPath(REFCLSID clsid, std::string* path) {
    static ServerPathCache* const cache = new ServerPathCache;  // never destroyed: creations may run at exit
    return cache->Find(clsid, path);
}

// The checks and the lookup both creation calls share; runs `use` with the
// class's DllGetClassObject while its module is kept loaded.
HRESULT UseClassServer(REFCLSID clsid, DWORD clsctx, const std::function<HRESULT(DllGetClassObjectFunc)>& use) {
    if (!ApartmentEntered()) return CO_E_NOTINITIALIZED;
    if ((clsctx & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::string path;
    const HRESULT hr = InprocServerPath(clsid, &path);
    if (FAILED(hr)) return hr;
    return UseClassModule(path, use);
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void*, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    const HRESULT hr = UseClassServer(clsid, clsctx, [&](DllGetClassObjectFunc get_class_object) {
        return get_class_object(clsid, riid, ppv);
    });
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The factory is used and released before the module may be unloaded.
    const HRESULT hr = UseClassServer(clsid, clsctx, [&](DllGetClassObjectFunc get_class_object) {
        IClassFactory* factory = nullptr;
        HRESULT result = get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(result)) return result;
        if (factory == nullptr) return E_UNEXPECTED;
        result = factory->CreateInstance(outer, riid, ppv);
        factory->Release();
        return result;
    });
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT OleRun(IUnknown* unknown) {
    if (unknown == nullptr) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) ||
        runnable == nullptr)
        return S_OK;
    const HRESULT hr = runnable->Run(nullptr);
    runnable->Release();
    return hr;
}
