// A stream of the library that hands every call to a real one, for tests
// that make some calls fail or answer otherwise: derive from
// ForwardingStream<Self>, override those calls, and keep the destructor
// private with `friend class ComObject<Self, ISSStream>`.
#pragma once

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"

// Relays each stream call to the object held in FReal with the arguments unchanged, and hands back
// that object's HRESULT. It keeps no position, size or data of its own, so a Seek followed by a
// Read acts on the real stream's state. A derived class replaces single methods, and the rest keep
// reaching the real stream. An override sees only calls made on the wrapper itself: what the real
// stream does internally never comes back through it.
template <typename Derived>
class ForwardingStream : public ComObject<Derived, ISSStream> {
public:
    // Both ids are served by the same ISSStream base, whose methods include the IDispatch ones.
    static constexpr InterfaceEntry<Derived> kInterfaces[] = {Serves<Derived, ISSStream>(IID_ISSStream),
                                                              Serves<Derived, ISSStream>(IID_IDispatch)};

    // `real` must not be null, since the methods call through FReal without testing it.
    explicit ForwardingStream(ISSStream* real) : FReal(ComPtr<ISSStream>::Share(real)) {}

    HRESULT GetTypeInfoCount(UINT* count) override { return FReal->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return FReal->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return FReal->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    // A late-bound call is dispatched by the real object, so it skips the overrides: if Derived
    // makes Write fail, Invoke with Write's id still runs the real Write.
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return FReal->Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
    }
    HRESULT get_StreamPtr(IUnknown** value) override { return FReal->get_StreamPtr(value); }
    HRESULT Initialize(IUnknown* stream) override { return FReal->Initialize(stream); }
    HRESULT Attach(IUnknown* stream) override { return FReal->Attach(stream); }
    HRESULT Detach(IUnknown** stream) override { return FReal->Detach(stream); }
    HRESULT CreateMemoryStream() override { return FReal->CreateMemoryStream(); }
    // The caller receives the real stream's own clone, not a wrapper, so Derived's overrides don't
    // apply to it.
    HRESULT Clone(ISSStream** stream) override { return FReal->Clone(stream); }
    HRESULT CopyTo(IUnknown* stream, LONG count, LONG* written) override {
        return FReal->CopyTo(stream, count, written);
    }
    HRESULT Stat(ISSElementInfo** info) override { return FReal->Stat(info); }
    HRESULT SetSize(LONG size) override { return FReal->SetSize(size); }
    HRESULT Seek(LONG offset, EnumSSSeekPos origin, LONG* result) override {
        return FReal->Seek(offset, origin, result);
    }
    HRESULT Read(LONG count, VARIANT* bytes) override { return FReal->Read(count, bytes); }
    HRESULT Write(VARIANT bytes) override { return FReal->Write(bytes); }
    HRESULT Commit(ULONG flags) override { return FReal->Commit(flags); }
    HRESULT Revert() override { return FReal->Revert(); }
    HRESULT LockRegion(LONG offset, LONG count, ULONG type) override {
        return FReal->LockRegion(offset, count, type);
    }
    HRESULT UnlockRegion(LONG offset, LONG count, ULONG type) override {
        return FReal->UnlockRegion(offset, count, type);
    }
    // The typed calls go straight to their counterparts on the real stream. Overriding Read or
    // Write alone therefore leaves them unaffected, and each has to be overridden separately.
    HRESULT ReadString(BSTR fallback, BSTR* result) override { return FReal->ReadString(fallback, result); }
    HRESULT ReadDouble(double fallback, double* result) override { return FReal->ReadDouble(fallback, result); }
    HRESULT ReadLong(LONG fallback, LONG* result) override { return FReal->ReadLong(fallback, result); }
    HRESULT ReadBool(VARIANT_BOOL fallback, VARIANT_BOOL* result) override {
        return FReal->ReadBool(fallback, result);
    }
    HRESULT WriteString(BSTR value) override { return FReal->WriteString(value); }
    HRESULT WriteDouble(double value) override { return FReal->WriteDouble(value); }
    HRESULT WriteLong(LONG value) override { return FReal->WriteLong(value); }
    HRESULT WriteBool(VARIANT_BOOL value) override { return FReal->WriteBool(value); }
    HRESULT ReadVariant(VARIANT fallback, VARIANT* result) override { return FReal->ReadVariant(fallback, result); }
    HRESULT WriteVariant(VARIANT value) override { return FReal->WriteVariant(value); }

protected:
    ~ForwardingStream() = default;
    // Reachable from derived classes so that an override can still pass on the calls it lets
    // through, for example failing the third Write after forwarding two.
    ComPtr<ISSStream> FReal;
};
