// The in-process component runtime: task memory, apartments, creation of
// registered classes by class identifier, and GUID text forms.
//
// Classes are found under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32,
// whose default value is the path of a shared library exporting
// DllGetClassObject (and, optionally, DllCanUnloadNow). A module is loaded
// once per process and kept until CoFreeUnusedLibraries finds it idle.
#pragma once

#include <string>

#include "platform/base/unknown.h"

// Task memory: what one side allocates and the other frees (STATSTG names,
// StringFromCLSID results). CoTaskMemAlloc returns nullptr when out of
// memory or for a size above 1 TiB; CoTaskMemRealloc(nullptr, cb) allocates,
// and on failure leaves the old block as it was; CoTaskMemFree(nullptr) does
// nothing.
extern "C" void* CoTaskMemAlloc(std::size_t cb);
extern "C" void* CoTaskMemRealloc(void* pv, std::size_t cb);
extern "C" void CoTaskMemFree(void* pv);

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Apartments: a per-thread count. The first call returns S_OK, later ones
// S_FALSE; each successful call is balanced by one CoUninitialize. A later
// call asking for the other apartment kind fails with RPC_E_CHANGED_MODE and
// counts nothing; a non-null reserved pointer or an unknown flag gives
// E_INVALIDARG. While any thread is in the multithreaded apartment, every
// thread of the process may create objects.
extern "C" HRESULT CoInitialize(void* reserved);
extern "C" HRESULT CoInitializeEx(void* reserved, DWORD coinit);
extern "C" void CoUninitialize();

// Creation of in-process classes. On failure *ppv is set to nullptr and the
// code says why:
//   E_INVALIDARG (CoGetClassObject) / E_POINTER (CoCreateInstance): ppv null;
//   CO_E_NOTINITIALIZED: no apartment on this thread;
//   REGDB_E_CLASSNOTREG: no InprocServer32 entry, or a context without
//     CLSCTX_INPROC_SERVER; REGDB_E_READREGDB: the registry cannot be read
//     (RegLastErrorText then names the file and line);
//   CO_E_DLLNOTFOUND: the registered module file does not exist;
//   CO_E_ERRORINDLL: it cannot be loaded, lacks DllGetClassObject, or was
//     built against another platform library than this process's (said once
//     on standard error);
// A registration of the user's whose module file is missing or built
// against another platform library is passed over for the system hive's
// registration of the class when there is a usable one (said once on
// standard error).
//   otherwise what DllGetClassObject and IClassFactory::CreateInstance
//   return (CLASS_E_CLASSNOTAVAILABLE, CLASS_E_NOAGGREGATION, E_NOINTERFACE).
// On success *ppv holds one reference the caller releases.
extern "C" HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* server_info, REFIID riid, void** ppv);
extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv);
// Unloads every loaded module whose DllCanUnloadNow returns S_OK. A module
// without DllCanUnloadNow stays loaded, and so does one in which a
// CoCreateInstance or CoGetClassObject call is running. As with apartment
// threaded classes anywhere, call it from the thread that uses the objects:
// an object being released on another thread at that moment may still be
// running its last instructions inside the module. Note for modules built with GCC:
// compile them with -fno-gnu-unique, else the inline variables of these
// headers (the IIDs) become unique symbols and the loader keeps the module
// loaded for good.
extern "C" void CoFreeUnusedLibraries();

// The entry points a module of in-process classes exports (C linkage).
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
using DllUnregisterServerFunc = HRESULT (*)();

// Runs the object if it supports IRunnableObject (returning what Run
// returns); S_OK otherwise. A null object gives E_INVALIDARG.
extern "C" HRESULT OleRun(IUnknown* unknown);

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
extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cch);
// The same text as a string (38 characters, no NUL).
std::u16string GuidText(REFGUID guid);
// *out receives a CoTaskMemAlloc'd string the caller frees.
extern "C" HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
extern "C" HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// StringFromCLSID / StringFromIID: E_INVALIDARG for a null out,
// E_OUTOFMEMORY (*out = nullptr) when memory runs out.
//
// CLSIDFromString: null text gives S_OK and CLSID_NULL. Text starting with
// "{" must be exactly the 38-character braced form, hex digits in either
// case; anything else gives CO_E_CLASSSTRING with the fields parsed before
// the fault already stored (a whole GUID followed by more text is stored in
// full). Other text is a ProgID, looked up as HKCR\<ProgID>\CLSID; an
// unknown ProgID gives CO_E_CLASSSTRING and CLSID_NULL.
extern "C" HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
// IIDFromString: null text gives S_OK and GUID_NULL; text that is not 38
// characters starting with "{" gives E_INVALIDARG; bad characters give
// CO_E_IIDSTRING. *out is only written on success.
extern "C" HRESULT IIDFromString(LPCOLESTR text, IID* out);
// HKCR\<ProgID>\CLSID; unknown or malformed: CO_E_CLASSSTRING, CLSID_NULL;
// a registry that cannot be read: REGDB_E_READREGDB, CLSID_NULL.
extern "C" HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* out);
// HKCR\CLSID\{clsid}\ProgID. *out receives a CoTaskMemAlloc'd ProgID;
// REGDB_E_CLASSNOTREG (*out = nullptr) when there is none.
extern "C" HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out);
