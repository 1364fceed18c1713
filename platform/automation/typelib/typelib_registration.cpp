// Registration of type libraries and their interfaces under
// HKEY_CLASSES_ROOT.
#include <cstdio>
#include <vector>

#include "platform/automation/typelib/internal/type_library.h"
#include "platform/automation/typelib/typelib.h"
#include "platform/com/com.h"
#include "platform/com/module_path.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace {

// The automation marshaler, named as the proxy of every dual interface.
constexpr CLSID kAutomationMarshaler{0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Lowercase hexadecimal without padding: version 1.10 becomes "1.a". Registering and unregistering
// both build the key and the interfaces' Version value through this, so the two must keep the same
// format. The longest result, "ffff.ffff", fits the buffer.
std::u16string VersionText(WORD major, WORD minor) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x.%x", major, minor);
    return Utf8ToUtf16(buffer);
}

// An lcid of 0x409 gives "409" and language neutral gives "0", with no prefix or padding.
std::u16string HexText(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return Utf8ToUtf16(buffer);
}

std::u16string DecimalText(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", value);
    return Utf8ToUtf16(buffer);
}

// "/opt/lib/a.so" gives "/opt/lib", "/a.so" gives "/" because cutting at position 0 would leave
// nothing, and a bare "a.so" gives ".".
std::u16string FolderOf(const std::u16string& path) {
    const auto slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return u".";
    return slash == 0 ? u"/" : path.substr(0, slash);
}

// A null BSTR becomes an empty string. The length comes from the BSTR itself, so embedded nulls
// are kept.
std::u16string Text(BSTR text) { return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text)); }

// SameName receives bare pointers without lengths, so the sizes are compared here first.
bool SameText(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && SameName(a.c_str(), b.c_str());
}

// Stops at the first failure and leaves the keys already written in place. Types that need no
// proxy entry are passed over without counting as failures.
bool RegisterInterfaces(ITypeLib* lib, const std::u16string& libid, const std::u16string& version) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info))) return false;
        TYPEATTR* attr = nullptr;
        bool ok = SUCCEEDED(info->GetTypeAttr(&attr));
        // ok is tested first because attr may still be null when GetTypeAttr failed. Dispatch
        // interfaces always qualify, a plain interface only when flagged dual or automation
        // compatible; classes, enumerations and aliases do not.
        const bool wanted = ok && (attr->typekind == TKIND_DISPATCH ||
                                   (attr->typekind == TKIND_INTERFACE &&
                                    (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0));
        if (wanted) {
            BSTR name = nullptr;
            info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            const std::u16string key = u"Interface\\" + GuidText(attr->guid);
            const std::u16string marshaler = GuidText(kAutomationMarshaler);
            ok = RegSetString(HKEY_CLASSES_ROOT, key, nullptr, Text(name)) == ERROR_SUCCESS &&
                 RegSetString(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32", nullptr, marshaler) == ERROR_SUCCESS &&
                 RegSetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", nullptr, libid) == ERROR_SUCCESS &&
                 RegSetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version", version) == ERROR_SUCCESS;
            SysFreeString(name);
        }
        // The attributes belong to the type information, so they go back before the reference to
        // it is dropped. Both happen ahead of the failure return, so that path leaks neither.
        if (attr != nullptr) info->ReleaseTypeAttr(attr);
        info->Release();
        if (!ok) return false;
    }
    return true;
}

// Interface keys whose TypeLib entry names this library and version.
std::vector<std::u16string> InterfacesOf(const std::u16string& libid, const std::u16string& version) {
    std::vector<std::u16string> keys;
    HKEY interfaces = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Interface", 0, KEY_READ, &interfaces) != ERROR_SUCCESS) return keys;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyEx(interfaces, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::u16string key = u"Interface\\" + std::u16string(name, length);
        std::u16string owner;
        std::u16string owner_version;
        // Both the library and the version must match, so an interface key since taken over by
        // another version or another library is left alone.
        if (RegGetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", nullptr, &owner) == ERROR_SUCCESS &&
            RegGetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version", &owner_version) == ERROR_SUCCESS &&
            SameText(owner, libid) && SameText(owner_version, version))
            keys.push_back(key);
    }
    RegCloseKey(interfaces);
    return keys;
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir) {
    if (lib == nullptr || full_path == nullptr) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // Everything needed is copied into strings here, because attr must not be used after
    // ReleaseTLibAttr below.
    const std::u16string libid = GuidText(attr->guid);
    const std::u16string version = VersionText(attr->wMajorVerNum, attr->wMinorVerNum);
    const std::u16string lcid = HexText(attr->lcid);
    // The disk image bit (0x8) is masked out before writing: flags of 0xA are stored as "2".
    const std::u16string flags = DecimalText(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE);
    lib->ReleaseTLibAttr(attr);

    BSTR name = nullptr;
    BSTR help = nullptr;
    lib->GetDocumentation(-1, &name, &help, nullptr, nullptr);
    // An empty help string counts as absent, so the title falls back to the library name.
    const std::u16string title = help != nullptr && SysStringLen(help) > 0 ? Text(help) : Text(name);
    SysFreeString(name);
    SysFreeString(help);

    const std::u16string path(full_path);
    const std::u16string key = u"TypeLib\\" + libid + u"\\" + version;
    // The && chain stops at the first write that fails, and nothing already written is rolled
    // back. Interfaces come last, after the library's own keys exist.
    const bool ok =
        RegSetString(HKEY_CLASSES_ROOT, key, nullptr, title) == ERROR_SUCCESS &&
        RegSetString(HKEY_CLASSES_ROOT, key + u"\\" + lcid + u"\\linux64", nullptr, path) == ERROR_SUCCESS &&
        RegSetString(HKEY_CLASSES_ROOT, key + u"\\FLAGS", nullptr, flags) == ERROR_SUCCESS &&
        RegSetString(HKEY_CLASSES_ROOT, key + u"\\HELPDIR", nullptr,
                     help_dir != nullptr ? std::u16string(help_dir) : FolderOf(path)) == ERROR_SUCCESS &&
        RegisterInterfaces(lib, libid, version);
    return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// The language and system arguments are unnamed because they play no part: the whole version key
// goes, with every language below it.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    const std::u16string libid_text = GuidText(libid);
    const std::u16string version = VersionText(major, minor);
    const std::u16string lib_key = u"TypeLib\\" + libid_text;
    HKEY key = nullptr;
    // Opened only to learn whether the version exists; the deletions below work from key paths.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, (lib_key + u"\\" + version).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    RegCloseKey(key);
    // InterfacesOf finishes its enumeration and returns a complete list before the first deletion,
    // so removing keys cannot shift the indexes it walks by. The version key is deleted after the
    // interfaces: if one of them fails, the version still counts as registered and the call can be
    // repeated.
    for (const std::u16string& interface_key : InterfacesOf(libid_text, version)) {
        if (RegDeleteTree(HKEY_CLASSES_ROOT, interface_key.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    }
    if (RegDeleteTree(HKEY_CLASSES_ROOT, (lib_key + u"\\" + version).c_str()) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, lib_key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD subkeys = 0;
        DWORD values = 0;
        // Only subkeys count, since each remaining version is one; a value left on the key does
        // not keep it. If the query fails, the key stays and the call still succeeds.
        const bool empty = RegQueryInfoKey(key, &subkeys, &values) == ERROR_SUCCESS && subkeys == 0;
        RegCloseKey(key);
        if (empty && RegDeleteTree(HKEY_CLASSES_ROOT, lib_key.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}
