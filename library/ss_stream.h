// SSStream: one open stream, wrapping a platform stream through CStream.
//
// Built so far: StreamPtr, Initialize, Attach and Detach (DISPIDs 1-4), the
// only members the type library describes for ISSStream. The other slots of
// the method table (CreateMemoryStream ... WriteVariant) are not built yet:
// each returns E_NOTIMPL and posts nothing, and dispatch cannot reach them.
#pragma once

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "library/stream_wrapper.h"

class CSSStream final : public DualObject<CSSStream, ISSStream> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSStream, &IID_ISSStream, "Unknown Exception in IID_ISSStream",
                                             ClassIdentity::OnAllocationFailure::kUnknownKind};
    static constexpr InterfaceEntry<CSSStream> kInterfaces[] = {
        Serves<CSSStream, ISSStream>(IID_ISSStream),
        Serves<CSSStream, ISSStream>(IID_IDispatch),
        Serves<CSSStream, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSStream(IUnknown* outer) : DualObject(outer) {}

    // StreamPtr: the wrapped stream with a reference for the caller; null and
    // E_POINTER when not initialised.
    HRESULT get_StreamPtr(IUnknown** pVal) override;
    // Wraps the IStream of ipStream with a reference of its own; an argument
    // without IStream gives E_NOINTERFACE, the object unchanged.
    HRESULT Initialize(IUnknown* ipStream) override;
    // As Initialize, taking over the caller's reference.
    HRESULT Attach(IUnknown* ipStream) override;
    // Hands the wrapped stream (or null) and its reference to the caller.
    HRESULT Detach(IUnknown** pipStream) override;

    // Not built yet (see above).
    HRESULT CreateMemoryStream() override { return E_NOTIMPL; }
    HRESULT Stat(ISSElementInfo**) override { return E_NOTIMPL; }
    HRESULT Clone(ISSStream**) override { return E_NOTIMPL; }
    HRESULT CopyTo(IUnknown*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(LONG) override { return E_NOTIMPL; }
    HRESULT Seek(LONG, EnumSSSeekPos, LONG*) override { return E_NOTIMPL; }
    HRESULT Read(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Write(VARIANT) override { return E_NOTIMPL; }
    HRESULT Commit(ULONG) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(LONG, LONG, ULONG) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(LONG, LONG, ULONG) override { return E_NOTIMPL; }
    HRESULT ReadString(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT ReadDouble(double, double*) override { return E_NOTIMPL; }
    HRESULT ReadLong(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT ReadBool(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WriteString(BSTR) override { return E_NOTIMPL; }
    HRESULT WriteDouble(double) override { return E_NOTIMPL; }
    HRESULT WriteLong(LONG) override { return E_NOTIMPL; }
    HRESULT WriteBool(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT ReadVariant(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WriteVariant(VARIANT) override { return E_NOTIMPL; }

private:
    CStream stream_;
};
