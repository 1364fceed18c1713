// Error information objects and the per-thread slot that carries the last
// error description from a failing method to its caller.
#pragma once

#include "platform/automation/automation_types.h"
#include "platform/base/unknown.h"

inline constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// Reading side. Each string getter stores a new BSTR the caller frees (null
// when the field was never set); a null out-pointer gives E_INVALIDARG.
struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
    virtual HRESULT GetHelpContext(DWORD* help_context) = 0;
};

// Writing side. Strings are copied; null strings are accepted and clear the
// field. E_OUTOFMEMORY when a copy cannot be made.
struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR help_file) = 0;
    virtual HRESULT SetHelpContext(DWORD help_context) = 0;
};

// Implemented by objects that post error information: S_OK when calls through
// interface riid set it, S_FALSE otherwise.
struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

// Creates an empty error object implementing ICreateErrorInfo and IErrorInfo;
// *info receives the caller's reference. E_INVALIDARG for a null info.
extern "C" HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Stores `info` (AddRef'd, may be null) in this thread's slot, releasing the
// object there before. E_INVALIDARG when reserved is not 0.
extern "C" HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Moves this thread's error object to *info: S_OK with the reference passed to
// the caller and the slot left empty, or S_FALSE with *info = nullptr when the
// slot is empty. E_INVALIDARG when reserved is not 0 or info is null.
extern "C" HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
