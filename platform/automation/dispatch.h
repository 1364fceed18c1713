// IDispatch, late-bound calls by member identifier, and the structures that
// carry their arguments, results and exceptions.
#pragma once

#include "platform/automation/automation_types.h"
#include "platform/base/unknown.h"

struct ITypeInfo;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;
inline constexpr DISPID DISPID_CONSTRUCTOR = -6;
inline constexpr DISPID DISPID_DESTRUCTOR = -7;
inline constexpr DISPID DISPID_COLLECT = -8;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments of Invoke. Positional arguments are stored last to first
// (rgvarg[cArgs - 1] is the first); named ones occupy rgvarg[0 ...
// cNamedArgs - 1], matched to rgdispidNamedArgs.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// What Invoke fills in when it returns DISP_E_EXCEPTION. Exactly one of
// wCode and scode is non-zero; the BSTRs belong to the caller.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDispatch : IUnknown {
    // *count receives 1 when type information is available, else 0.
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    // *info receives an AddRef'd ITypeInfo for index 0.
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    // names[0] is the member, names[1...] its parameters; unknown names give
    // DISP_E_UNKNOWNNAME and DISPID_UNKNOWN in their slot.
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    // riid must be IID_NULL. result may be null; excep_info may be null;
    // arg_err receives the rgvarg index of a rejected argument.
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep_info, UINT* arg_err) = 0;
};
