// SSStorage: one open storage of a compound file, wrapping a platform
// storage through CStorage. ISSFile::Root hands out a new one over the
// file's root storage.
//
// Built so far: StoragePtr, Initialize, Attach and Detach (DISPIDs 1-4), the
// only members the type library describes for ISSStorage. The other slots
// of the method table (CreateStorage ... WriteVariant) are not built yet:
// each returns E_NOTIMPL and posts nothing, and dispatch cannot reach them.
#pragma once

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "library/storage_wrapper.h"

class CSSStorage final : public DualObject<CSSStorage, ISSStorage> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSStorage, &IID_ISSStorage,
                                             "Unknown Exception in IID_ISSStorage",
                                             ClassIdentity::OnAllocationFailure::kUnknownKind};
    static constexpr InterfaceEntry<CSSStorage> kInterfaces[] = {
        Serves<CSSStorage, ISSStorage>(IID_ISSStorage),
        Serves<CSSStorage, ISSStorage>(IID_IDispatch),
        Serves<CSSStorage, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSStorage(IUnknown* outer) : DualObject(outer) {}

    // StoragePtr: the wrapped storage with a reference for the caller; null
    // and E_POINTER when not initialised.
    HRESULT get_StoragePtr(IUnknown** pVal) override;
    // Wraps the IStorage of ipStorage with a reference of its own; an
    // argument without IStorage gives E_NOINTERFACE, the object unchanged.
    HRESULT Initialize(IUnknown* ipStorage) override;
    // As Initialize, taking over the caller's reference.
    HRESULT Attach(IUnknown* ipStorage) override;
    // Hands the wrapped storage (or null) and its reference to the caller.
    HRESULT Detach(IUnknown** pipStorage) override;

    // Not built yet (see above).
    HRESULT CreateStorage(BSTR, ISSStorage**) override { return E_NOTIMPL; }
    HRESULT CreateStream(BSTR, ISSStream**) override { return E_NOTIMPL; }
    HRESULT OpenStorage(BSTR, ISSStorage**) override { return E_NOTIMPL; }
    HRESULT OpenStream(BSTR, ISSStream**) override { return E_NOTIMPL; }
    HRESULT GetStorage(BSTR, ISSStorage**) override { return E_NOTIMPL; }
    HRESULT GetStream(BSTR, ISSStream**) override { return E_NOTIMPL; }
    HRESULT CopyTo(IUnknown*) override { return E_NOTIMPL; }
    HRESULT MoveElementTo(BSTR, IUnknown*, BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT Commit(ULONG) override { return E_NOTIMPL; }
    HRESULT EnumElements(VARIANT*) override { return E_NOTIMPL; }
    HRESULT DestroyElement(BSTR) override { return E_NOTIMPL; }
    HRESULT RenameElement(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT SetElementTimes(BSTR, DATE*, DATE*, DATE*) override { return E_NOTIMPL; }
    HRESULT SetClass(BSTR) override { return E_NOTIMPL; }
    HRESULT SetStateBits(ULONG, ULONG) override { return E_NOTIMPL; }
    HRESULT Stat(ISSElementInfo**) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT IsElement(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ReadString(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT ReadDouble(BSTR, double, double*) override { return E_NOTIMPL; }
    HRESULT ReadLong(BSTR, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT ReadBool(BSTR, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WriteString(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT WriteDouble(BSTR, double) override { return E_NOTIMPL; }
    HRESULT WriteLong(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT WriteBool(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT ReadVariant(BSTR, VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WriteVariant(BSTR, VARIANT) override { return E_NOTIMPL; }

private:
    CStorage storage_;
};
