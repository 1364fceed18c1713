/*
 * Writes and removes the registry entries through which COM finds the library's classes and its
 * type library. Both entry points walk LibraryClasses() and take their key paths from KeysOf, so
 * removal looks for the same keys that registration wrote. The work runs inside InOneBatch, and
 * the first failure ends it. Registry status codes pass through FromWin32 on the way out.
 */
#include "library/registration.h"

#include <functional>

#include "library/TARVIXLib_TLB.h"
#include "library/classes.h"
#include "platform/base/com_ptr.h"
#include "platform/automation/typelib/typelib.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace {

// An unconverted code would count as success, since positive HRESULTs do: ERROR_ACCESS_DENIED (5)
// has to become 0x80070005 for FAILED to see it.
HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

struct ClassKeys {
    std::u16string progid;       // Tarvix.SSFile.1
    std::u16string independent;  // Tarvix.SSFile
    std::u16string class_key;    // CLSID\{...}
    std::u16string description;  // SSFile Class
};

ClassKeys KeysOf(const LibraryClass& made) {
    const std::u16string name(made.name);
    return {u"Tarvix." + name + u".1", u"Tarvix." + name, u"CLSID\\" + GuidText(*made.clsid), name + u" Class"};
}

// Makes a key without setting a value, for entries whose presence alone counts. A key that already
// exists is opened and gives ERROR_SUCCESS too.
LONG CreateEmptyKey(const std::u16string& path) {
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

LONG RegisterClass(const LibraryClass& made, const std::u16string& module_path) {
    const ClassKeys keys = KeysOf(made);
    const std::u16string clsid = GuidText(*made.clsid);
    // Clears subkeys an earlier registration left, which the writes below would not overwrite.
    // ERROR_FILE_NOT_FOUND is the normal answer on a first registration.
    const LONG deleted = RegDeleteTree(HKEY_CLASSES_ROOT, keys.class_key.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return deleted;
    const HKEY root = HKEY_CLASSES_ROOT;
    // Each later write runs only while rc is still ERROR_SUCCESS, so the value returned is that of
    // the first failure.
    LONG rc = RegSetString(root, keys.progid, nullptr, keys.description);
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.progid + u"\\CLSID", nullptr, clsid);
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.independent, nullptr, keys.description);
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.independent + u"\\CLSID", nullptr, clsid);
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.independent + u"\\CurVer", nullptr, keys.progid);
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.class_key, nullptr, keys.description);
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.class_key + u"\\ProgID", nullptr, keys.progid);
    if (rc == ERROR_SUCCESS)
        rc = RegSetString(root, keys.class_key + u"\\VersionIndependentProgID", nullptr, keys.independent);
    if (rc == ERROR_SUCCESS) rc = CreateEmptyKey(keys.class_key + u"\\Programmable");
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.class_key + u"\\InprocServer32", nullptr, module_path);
    if (rc == ERROR_SUCCESS)
        rc = RegSetString(root, keys.class_key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
    if (rc == ERROR_SUCCESS) rc = RegSetString(root, keys.class_key + u"\\TypeLib", nullptr, GuidText(LIBID_TARVIXLib));
    return rc;
}

// Runs `work` as one batch of registry changes: saved together when it
// succeeds, dropped when it fails.
HRESULT InOneBatch(const std::function<HRESULT()>& work) {
    if (const LONG rc = RegBeginBatch(); rc != ERROR_SUCCESS) return FromWin32(rc);
    const HRESULT hr = work();
    if (FAILED(hr)) {
        RegAbandonBatch();
        return hr;
    }
    // Ending the batch can fail too, so its result, not hr, is the answer.
    return FromWin32(RegEndBatch());
}

}  // namespace

HRESULT RegisterLibrary(const std::string& module_path) {
    // Tested before the batch opens, as this path becomes each class's InprocServer32 value.
    if (module_path.empty()) return E_FAIL;
    const std::u16string path = Utf8ToUtf16(module_path);
    return InOneBatch([&] {
        for (const LibraryClass& made : LibraryClasses())
            if (const LONG rc = RegisterClass(made, path); rc != ERROR_SUCCESS) return FromWin32(rc);
        ComPtr<ITypeLib> lib;
        // Comes after the class keys, but a failure here still drops them, since they belong to
        // the same batch.
        HRESULT hr = LoadTypeLib(path.c_str(), lib.Out());
        if (FAILED(hr)) return hr;
        return RegisterTypeLib(lib.get(), path.c_str(), nullptr);
    });
}

HRESULT UnregisterLibrary() {
    return InOneBatch([] {
        for (const LibraryClass& made : LibraryClasses()) {
            const ClassKeys keys = KeysOf(made);
            for (const std::u16string* key : {&keys.progid, &keys.independent, &keys.class_key}) {
                const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, key->c_str());
                if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return FromWin32(rc);
            }
        }
        const HRESULT hr =
            UnRegisterTypeLib(LIBID_TARVIXLib, kTarvixLibMajorVersion, kTarvixLibMinorVersion, 0, SYS_WIN64);
        // Passing this code on as a failure would make InOneBatch abandon the key deletions made
        // above.
        return hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
    });
}
