// The exported entry points of libtarvix.so. Everything else in the library
// has hidden visibility.
#include "library/class_factory.h"
#include "library/module.h"
#include "library/registration.h"
#include "library/type_library.h"
#include "platform/com/module_path.h"

#define TARVIX_EXPORT extern "C" __attribute__((visibility("default")))

TARVIX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return GetLibraryClassObject(clsid, riid, ppv);
}

// S_OK when no object and no factory lock is alive (the kept type library is
// released then); S_FALSE otherwise.
TARVIX_EXPORT HRESULT DllCanUnloadNow() {
    if (ModuleCount() != 0) return S_FALSE;
    ReleaseLibraryTypeLib();
    return S_OK;
}

TARVIX_EXPORT HRESULT DllRegisterServer() {
    return RegisterLibrary(ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

TARVIX_EXPORT HRESULT DllUnregisterServer() { return UnregisterLibrary(); }

// The type library the module carries, read by LoadTypeLib.
TARVIX_EXPORT const TypeLibDescription* TypeLibraryDescription() { return &TarvixTypeLibDescription(); }
