/*
 * Answers dispatch calls by handing them to an ITypeInfo, which does the name lookup and the
 * actual invocation on the instance it is given. The two free functions take the type information
 * on each call, while TypeInfoDispatch holds one reference to it for its whole life. Without type
 * information the class reports a count of 0 and its other methods give E_NOTIMPL once their
 * argument checks pass.
 */
#include "platform/automation/typelib/typelib.h"

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (info == nullptr) return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep_info, UINT* arg_err) {
    if (info == nullptr) return E_INVALIDARG;
    return info->Invoke(instance, member, flags, params, result, excep_info, arg_err);
}

TypeInfoDispatch::TypeInfoDispatch(ITypeInfo* info) : info_(info) {
    if (info_ != nullptr) info_->AddRef();
}

TypeInfoDispatch::~TypeInfoDispatch() {
    if (info_ != nullptr) info_->Release();
}

HRESULT TypeInfoDispatch::GetTypeInfoCount(UINT* count) const {
    if (count == nullptr) return E_INVALIDARG;
    *count = info_ != nullptr ? 1 : 0;
    return S_OK;
}

HRESULT TypeInfoDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) const {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    if (info_ == nullptr) return E_NOTIMPL;
    if (index != 0) return DISP_E_BADINDEX;
    // The caller receives a reference of its own and must release it, separately from the one held
    // here.
    info_->AddRef();
    *info = info_;
    return S_OK;
}

HRESULT TypeInfoDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) const {
    // The riid parameter is reserved in IDispatch and has to be IID_NULL.
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (info_ == nullptr) return E_NOTIMPL;
    return info_->GetIDsOfNames(names, count, ids);
}

HRESULT TypeInfoDispatch::Invoke(void* instance, DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) const {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (info_ == nullptr) return E_NOTIMPL;
    return info_->Invoke(instance, member, flags, params, result, excep_info, arg_err);
}
