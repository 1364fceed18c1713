/*
 * Loads an interface's type information once, at construction, and forwards the IDispatch calls to
 * a TypeInfoDispatch built on it; a failed load is kept and returned by the calls that need it.
 */
#include "library/dual_object.h"

// The lambda makes one load yield both the HRESULT and the pointer, which the delegated
// constructor needs together in its initialisers.
LibraryDispatch::LibraryDispatch(REFIID iid)
    : LibraryDispatch([&iid] {
          Loaded loaded{S_OK, nullptr};
          loaded.hr = LibraryTypeInfo(iid, &loaded.info);
          return loaded;
      }()) {}

LibraryDispatch::LibraryDispatch(Loaded loaded) : load_result_(loaded.hr), dispatch_(loaded.info) {
    // The body runs after dispatch_ is initialised; an earlier release could free the type
    // information first.
    if (loaded.info != nullptr) loaded.info->Release();  // dispatch_ holds its own reference
}

HRESULT LibraryDispatch::GetTypeInfoCount(UINT* count) const {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT LibraryDispatch::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) const {
    if (FAILED(load_result_)) {
        if (info != nullptr) *info = nullptr;
        return load_result_;
    }
    return dispatch_.GetTypeInfo(index, lcid, info);
}

HRESULT LibraryDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) const {
    if (FAILED(load_result_)) return load_result_;
    return dispatch_.GetIDsOfNames(riid, names, count, lcid, ids);
}

HRESULT LibraryDispatch::Invoke(void* instance, DISPID member, REFIID riid, LCID lcid, WORD flags,
                                DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) const {
    if (FAILED(load_result_)) return load_result_;
    return dispatch_.Invoke(instance, member, riid, lcid, flags, params, result, excep_info, arg_err);
}
