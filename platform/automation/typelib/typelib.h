// Loading, registering and using type libraries, and dispatch served from
// type information.
#pragma once

#include "platform/automation/typelib/typeinfo.h"
#include "platform/automation/typelib/typelib_description.h"

// Loads the type library carried by the module at `path` (UTF-16 file path):
// the module is loaded and its TypeLibraryDescription table read; it stays
// loaded while the library or any of its type information is referenced.
// *lib receives the caller's reference. Errors: E_INVALIDARG (null
// argument), TYPE_E_CANTLOADLIBRARY (no such module, it cannot be loaded, it
// exports no description, or the description is malformed).
extern "C" HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);

// The library registered for `libid` with version major.minor (or the
// highest registered minor version above it) and `lcid` (or language
// neutral). TYPE_E_LIBNOTREGISTERED when no such entry exists; otherwise
// what LoadTypeLib returns.
extern "C" HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

// A type library over a description in this process (a module's own table).
// The description must outlive the library. E_INVALIDARG for a null
// argument or a malformed description.
HRESULT CreateTypeLibFromDescription(const TypeLibDescription* description, ITypeLib** lib);

// Registers the library under HKEY_CLASSES_ROOT:
//   TypeLib\{LIBID}\<major>.<minor>  (default: the help string, else the name)
//     <lcid hex>\linux64             (default: full_path)
//     FLAGS                          (default: the library flags in decimal)
//     HELPDIR                        (default: help_dir, else full_path's folder)
//   Interface\{IID} for each dual or dispatch interface (default: its name;
//     subkey TypeLib = {LIBID} with value Version = "<major>.<minor>";
//     ProxyStubClsid32 = the automation marshaler)
// Versions are written in hexadecimal. E_INVALIDARG for a null lib or
// full_path; TYPE_E_REGISTRYACCESS when the registry cannot be written.
extern "C" HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir);

// Removes what RegisterTypeLib wrote for that version (and the LIBID key
// when no version is left), including the Interface keys that name this
// library. TYPE_E_LIBNOTREGISTERED when the version is not registered;
// TYPE_E_REGISTRYACCESS when the registry cannot be written.
extern "C" HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// Name to identifier mapping through type information: ITypeInfo's
// GetIDsOfNames.
extern "C" HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
// ITypeInfo::Invoke on `instance`, a pointer to the interface `info`
// describes.
extern "C" HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err);

// The IDispatch part of a dual interface, served from its type information.
// An object keeps one and forwards its four IDispatch methods:
//
//   HRESULT GetTypeInfoCount(UINT* n) override { return dispatch_.GetTypeInfoCount(n); }
//   HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return dispatch_.GetTypeInfo(i, l, t); }
//   HRESULT GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
//       return dispatch_.GetIDsOfNames(r, n, c, l, d); }
//   HRESULT Invoke(DISPID m, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a)
//       override { return dispatch_.Invoke(static_cast<IFoo*>(this), m, r, l, f, p, v, e, a); }
//
// Without type information (a null pointer given) the object answers
// GetTypeInfoCount with 0 and every other call with E_NOTIMPL.
class TypeInfoDispatch {
public:
    // Holds a reference to `info` (which may be null).
    explicit TypeInfoDispatch(ITypeInfo* info);
    ~TypeInfoDispatch();
    TypeInfoDispatch(const TypeInfoDispatch&) = delete;
    TypeInfoDispatch& operator=(const TypeInfoDispatch&) = delete;

    HRESULT GetTypeInfoCount(UINT* count) const;
    // Index 0 only (DISP_E_BADINDEX otherwise); *info receives a reference.
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) const;
    // riid other than IID_NULL: DISP_E_UNKNOWNINTERFACE.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) const;
    HRESULT Invoke(void* instance, DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) const;

private:
    ITypeInfo* info_;
};
