// The in-process component runtime: task memory, apartments, creation of
// registered classes by class identifier, and GUID text forms.
//
// Classes are found under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32,
// whose default value is the path of a shared library exporting
// DllGetClassObject (and, optionally, DllCanUnloadNow). A module is loaded
// once per process and kept until CoFreeUnusedLibraries finds it idle.
#pragma once

#include "platform/com/unknown.h"

// Task memory: what one side allocates and the other frees (STATSTG names,
// StringFromCLSID results). CoTaskMemAlloc returns nullptr when out of
// memory; CoTaskMemFree(nullptr) does nothing.
void* CoTaskMemAlloc(std::size_t cb);
void* CoTaskMemRealloc(void* pv, std::size_t cb);
void CoTaskMemFree(void* pv);

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Apartments: a per-thread count. The first call returns S_OK, later ones
// S_FALSE; each successful call is balanced by one CoUninitialize.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();

// Creation. On failure *ppv is set to nullptr and the code says why:
// CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG, CO_E_DLLNOTFOUND,
// CO_E_ERRORINDLL, CLASS_E_NOAGGREGATION, E_NOINTERFACE ...
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* server_info, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv);
// Unloads every loaded module whose DllCanUnloadNow returns S_OK.
void CoFreeUnusedLibraries();

// Runs the object if it supports IRunnableObject; succeeds otherwise.
HRESULT OleRun(IUnknown* unknown);

inline constexpr IID IID_IRunnableObject{0x00000126, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(void* bind_ctx) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL last_unlock_closes) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
// StringFromGUID2 writes it with its NUL and returns 39, or 0 when cch < 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cch);
// *out receives a CoTaskMemAlloc'd string the caller frees.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// Parses the braced form, or looks up a ProgID when the text has no brace.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
HRESULT IIDFromString(LPCOLESTR text, IID* out);
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* out);
// *out receives a CoTaskMemAlloc'd ProgID; REGDB_E_CLASSNOTREG when none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out);
