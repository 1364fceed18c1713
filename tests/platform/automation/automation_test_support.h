// Helpers shared by the automation runtime tests: owned variants, BSTRs from
// literals, and reference-counted stand-in objects.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/automation/automation.h"
#include "platform/automation/owned.h"

namespace automation_test {

inline BSTR Bstr(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

inline std::u16string Text(BSTR b) { return b == nullptr ? std::u16string() : std::u16string(b, SysStringLen(b)); }

// IUnknown without IDispatch, counting its references.
class CountedUnknown : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    ULONG references = 1;
};

// IDispatch whose value property (DISPID_VALUE get) returns `value`, or fails
// with `invoke_result` when that is a failure code. Lives on the stack: the
// tests check the reference count instead of deleting.
class ValueDispatch : public IDispatch {
public:
    ValueDispatch() { VariantInit(&value); }
    ~ValueDispatch() { VariantClear(&value); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        ++calls;
        last_member = member;
        last_flags = flags;
        last_arg_count = params == nullptr ? 0xFFFFFFFF : params->cArgs;
        if (FAILED(invoke_result)) return invoke_result;
        if (member != DISPID_VALUE || riid != IID_NULL) return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, &value);
    }

    VARIANT value;
    HRESULT invoke_result = S_OK;
    ULONG references = 1;
    int calls = 0;
    DISPID last_member = DISPID_UNKNOWN;
    WORD last_flags = 0;
    UINT last_arg_count = 0;
};

}  // namespace automation_test
