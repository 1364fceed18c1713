// Creation of registered in-process classes and OleRun.
#include <string>

#include "platform/com/apartment.h"
#include "platform/com/com.h"
#include "platform/com/module_cache.h"
#include "platform/com/reg_text.h"
#include "platform/com/module_path.h"

namespace {

// The module path under HKCR\CLSID\{clsid}\InprocServer32.
HRESULT InprocServerPath(REFCLSID clsid, std::string* path) {
    std::u16string text;
    const LONG rc =
        ReadRegText(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32", nullptr, &text);
    if (rc == ERROR_BADKEY || rc == ERROR_ACCESS_DENIED) return REGDB_E_READREGDB;
    if (rc != ERROR_SUCCESS || text.empty()) return REGDB_E_CLASSNOTREG;
    *path = WideToPath(text);
    return S_OK;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void*, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (!ApartmentEntered()) return CO_E_NOTINITIALIZED;
    if ((clsctx & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    std::string path;
    HRESULT hr = InprocServerPath(clsid, &path);
    if (FAILED(hr)) return hr;
    DllGetClassObjectFunc get_class_object = nullptr;
    hr = LoadClassModule(path, &get_class_object);
    if (FAILED(hr)) return hr;
    hr = get_class_object(clsid, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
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
