// DualObject: what the four classes of the library share. Each derives from
// DualObject<Self, IInterface> and gets
//   - IUnknown from ComObject, with aggregation (an outer unknown given at
//     construction). The class lists in its kInterfaces table its
//     interface, IDispatch (the same pointer) and ISupportErrorInfo;
//   - IDispatch served from the registered type library's type information
//     for its interface; GetTypeInfoCount yields 1. While the type library
//     cannot be loaded (the library is not registered), GetTypeInfo,
//     GetIDsOfNames and Invoke return the failure of loading it;
//   - ISupportErrorInfo: S_OK for its own interface, S_FALSE for any other.
//     A class whose interface extends a published one (ISSFile2 : ISSFile)
//     names the published one's IID in kIdentity (its members post it) and
//     its own in `static constexpr const IID* kExtendedIid` (IDispatch serves
//     that interface's type information); both answer S_OK;
//   - one hold on the library-wide count for its lifetime.
// The class names its identity in `static constexpr ClassIdentity kIdentity`.
#pragma once

#include "library/method_guard.h"
#include "library/module.h"
#include "platform/base/com_object.h"

// The IDispatch of one interface from the registered type library.
class LibraryDispatch {
public:
    explicit LibraryDispatch(REFIID iid);
    LibraryDispatch(const LibraryDispatch&) = delete;
    LibraryDispatch& operator=(const LibraryDispatch&) = delete;

    HRESULT GetTypeInfoCount(UINT* count) const;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) const;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) const;
    HRESULT Invoke(void* instance, DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err) const;

private:
    struct Loaded {
        HRESULT hr;
        ITypeInfo* info;  // owned reference, or null
    };
    explicit LibraryDispatch(Loaded loaded);

    HRESULT load_result_;
    TypeInfoDispatch dispatch_;
};

// The interface IDispatch serves for a class: kExtendedIid when it names
// one, else its identity's.
template <typename Derived>
constexpr const IID& DispatchIidOf() {
    if constexpr (requires { Derived::kExtendedIid; })
        return *Derived::kExtendedIid;
    else
        return *Derived::kIdentity.iid;
}

template <typename Derived, typename Interface>
class DualObject : public ComObject<Derived, Interface, ISupportErrorInfo> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return dispatch_.GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return dispatch_.GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return dispatch_.GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep_info, UINT* arg_err) override {
        return dispatch_.Invoke(static_cast<Interface*>(this), member, riid, lcid, flags, params, result,
                                excep_info, arg_err);
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == *Derived::kIdentity.iid || riid == DispatchIidOf<Derived>() ? S_OK : S_FALSE;
    }

protected:
    explicit DualObject(IUnknown* outer)
        : ComObject<Derived, Interface, ISupportErrorInfo>(outer), dispatch_(DispatchIidOf<Derived>()) {}
    ~DualObject() = default;

    // The guard with this class's identity.
    template <typename Work>
    static HRESULT Guarded(Work&& work) noexcept {
        return RunGuarded(Derived::kIdentity, std::forward<Work>(work));
    }

private:
    ModuleLock module_lock_;
    LibraryDispatch dispatch_;
};
