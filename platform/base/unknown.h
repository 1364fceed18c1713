// IUnknown, the root of every interface. Interfaces are classes of pure
// virtual methods only (no data, no virtual destructor), so their method
// table is exactly the one a C client sees.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/hresult.h"

struct IUnknown {
    // On success stores an AddRef'd pointer in *ppv and returns S_OK; an
    // unknown interface stores nullptr and returns E_NOINTERFACE; a null ppv
    // gives E_POINTER.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
