// Loading a type library from the module that carries it, directly or
// through its registration.
#include <dlfcn.h>

#include <cstdio>

#include "platform/automation/typelib/internal/type_library.h"
#include "platform/automation/typelib/typelib.h"
#include "platform/com/com.h"
#include "platform/com/module_path.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

// Turns a module path, or a library identity looked up in the registry, into an ITypeLib. The
// registry route picks a version key under the library's TypeLib key, reads the module path stored
// there for a language and hands it to the direct route. The direct route opens the module, calls
// its exported description function and has TypeLibrary::Create build the library over the
// returned table. Both routes set *lib to null before any other work.
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
    if (lib == nullptr) return E_INVALIDARG;
    *lib = nullptr;
    if (path == nullptr) return E_INVALIDARG;
    const std::string file = Utf16ToUtf8(path);
    if (file.empty()) return TYPE_E_CANTLOADLIBRARY;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // the module's symbols out of other modules' lookups, which matters because every such module
    // exports the same description name.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return TYPE_E_CANTLOADLIBRARY;
    const auto describe =
        reinterpret_cast<TypeLibraryDescriptionFunc>(::dlsym(module, kTypeLibDescriptionSymbol));
    const TypeLibDescription* description = describe != nullptr ? describe() : nullptr;
    // The description lives inside the module, so the module is closed only when no library was
    // built over it. On success the handle stays open, held through the library.
    if (description == nullptr || FAILED(TypeLibrary::Create(description, module, lib))) {
        ::dlclose(module);
        return TYPE_E_CANTLOADLIBRARY;
    }
    return S_OK;
}

namespace {

// Both numbers are hexadecimal, so "1.10" gives minor 16. The trailing %c catches leftovers: "1.a"
// converts two items and passes, "1.a.3" converts three and is refused.
bool ParseVersion(const std::u16string& text, unsigned* major, unsigned* minor) {
    const std::string narrow = Utf16ToUtf8(text);
    char extra = 0;
    return std::sscanf(narrow.c_str(), "%x.%x%c", major, minor, &extra) == 2;
}

std::u16string HexText(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return Utf8ToUtf16(buffer);
}

}  // namespace

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (lib == nullptr) return E_INVALIDARG;
    *lib = nullptr;
    const std::u16string lib_key = u"TypeLib\\" + GuidText(libid);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, lib_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    std::u16string best;
    unsigned best_minor = 0;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::u16string version(name, length);
        unsigned found_major = 0;
        unsigned found_minor = 0;
        if (!ParseVersion(version, &found_major, &found_minor) || found_major != major || found_minor < minor) continue;
        // Asking for 1.2 with keys 1.1, 1.3 and 1.a picks 1.a, since a is 10. Testing best.empty()
        // lets a minor of 0 win as the first match.
        if (best.empty() || found_minor > best_minor) {
            best = version;
            best_minor = found_minor;
        }
    }
    RegCloseKey(key);
    if (best.empty()) return TYPE_E_LIBNOTREGISTERED;
    std::u16string path;
    const std::u16string version_key = lib_key + u"\\" + best + u"\\";
    if (RegGetString(HKEY_CLASSES_ROOT, version_key + HexText(lcid) + u"\\linux64", nullptr, &path) != ERROR_SUCCESS &&
        RegGetString(HKEY_CLASSES_ROOT, version_key + u"0\\linux64", nullptr, &path) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    return LoadTypeLib(path.c_str(), lib);
}
