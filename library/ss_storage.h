// SSStorage: one open storage of a compound file, wrapping a platform
// storage through CStorage (storage_wrapper.h). ISSFile::Root hands out one
// over the file's root storage; CreateStorage, OpenStorage and GetStorage
// hand out new ones over child storages, CreateStream, OpenStream and
// GetStream new SSStream objects over child streams, Stat and EnumElements
// new SSElementInfo records: each a new, independent object created by CLSID
// (library_objects.h) that holds its own reference.
//
// Argument checks come first and return at once, posting nothing: a null
// result pointer or a null object argument gives E_POINTER, a null or empty
// name where one is checked E_INVALIDARG. Everything else runs under the
// method guard (method_guard.h).
//
// Every member that changes the file (the creating Get* and Create*,
// CopyTo, MoveElementTo, DestroyElement, RenameElement, SetElementTimes,
// SetClass, SetStateBits, Clear and the typed writes) runs as one group of
// changes of the engine (change_group.h): one flush when it succeeds; when
// any step fails, the file, in memory and on disk, holds what it held
// before the call (a child it created is gone again, what a Clear destroyed
// is back). A call into another file's storage also groups that file, which
// is ended first. For a storage of another implementation each of its own
// calls stays as it makes it. An object that wraps no storage fails every
// operation that needs one with E_POINTER, except Detach (null) and the
// typed reads (their default).
//
// Typed values in named child streams (stream_wrapper.h gives the encoding):
// a read opens the stream (read-write, exclusive) and decodes from position
// 0; when the stream cannot be opened or the value cannot be read it returns
// the default. A write opens the stream, or creates it when there is none —
// without replacing, so a child storage of that name is never destroyed
// (STG_E_FILEALREADYEXISTS) — and writes from position 0 without truncating.
//
// Called through IDispatch, Attach runs as Initialize (interface_holder.h).
#pragma once

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "library/interface_holder.h"
#include "library/storage_wrapper.h"
#include "library/stream_wrapper.h"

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

    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep_info, UINT* arg_err) override {
        return DualObject::Invoke(DispatchedMember(member), riid, lcid, flags, params, result, excep_info, arg_err);
    }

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

    // Children by name (unchecked: the platform refuses a bad name). Create*
    // replace an element of that name; Open* fail with STG_E_FILENOTFOUND
    // for a missing one; Get* open, or create when missing (CStorage).
    HRESULT CreateStorage(BSTR bstrName, ISSStorage** pipStorage) override;
    HRESULT CreateStream(BSTR bstrName, ISSStream** pipStream) override;
    HRESULT OpenStorage(BSTR bstrName, ISSStorage** pipStorage) override;
    HRESULT OpenStream(BSTR bstrName, ISSStream** pipStream) override;
    HRESULT GetStorage(BSTR bstrName, ISSStorage** pipStorage) override;
    HRESULT GetStream(BSTR bstrName, ISSStream** pipStream) override;
    // The whole contents into the IStorage of ipDestStg; an argument without
    // IStorage (such as an SSStorage object) is passed as no destination and
    // the platform's failure is returned.
    HRESULT CopyTo(IUnknown* ipDestStg) override;
    // Moves (or, with bCopy non-zero, copies) one child into ipDestStg's
    // IStorage under bstrDestName; the destination as for CopyTo.
    HRESULT MoveElementTo(BSTR bstrSrcName, IUnknown* ipDestStg, BSTR bstrDestName, VARIANT_BOOL bCopy) override;
    HRESULT Commit(ULONG dwFlags) override;
    // A VT_ARRAY | VT_VARIANT array, lower bound 0, of one VT_DISPATCH
    // SSElementInfo per child storage or stream, in the platform's order.
    HRESULT EnumElements(VARIANT* pvarInfoArray) override;
    HRESULT DestroyElement(BSTR bstrName) override;
    HRESULT RenameElement(BSTR bstrOldName, BSTR bstrNewName) override;
    // Each time is optional (a null pointer leaves it); a DATE is taken as
    // UTC (DateToFileTime).
    HRESULT SetElementTimes(BSTR bstrName, DATE* pCrTime, DATE* pAcTime, DATE* pMdTime) override;
    // The class identifier as braced text (CLSIDFromString).
    HRESULT SetClass(BSTR bstrCLSID) override;
    HRESULT SetStateBits(ULONG dwBits, ULONG dwMask) override;
    // The storage's own record, its name as the platform gives it.
    HRESULT Stat(ISSElementInfo** pipElementInfo) override;
    // Destroys every child storage and stream listed when it starts; the
    // first failure stops it and undoes the rest.
    HRESULT Clear() override;
    // *pbExists is VARIANT_FALSE first, VARIANT_TRUE when a child storage or
    // stream of that name exists (ASCII letters folded).
    HRESULT IsElement(BSTR bstrName, VARIANT_BOOL* pbExists) override;
    HRESULT ReadString(BSTR bstrStreamName, BSTR bstrDefaultValue, BSTR* pbstrResult) override;
    HRESULT ReadDouble(BSTR bstrStreamName, double dDefaultValue, double* pdResult) override;
    HRESULT ReadLong(BSTR bstrStreamName, LONG lDefaultValue, LONG* plResult) override;
    HRESULT ReadBool(BSTR bstrStreamName, VARIANT_BOOL bDefaultValue, VARIANT_BOOL* pbResult) override;
    // An empty bstrValue gives E_INVALIDARG (SSStream writes empty strings).
    HRESULT WriteString(BSTR bstrStreamName, BSTR bstrValue) override;
    HRESULT WriteDouble(BSTR bstrStreamName, double dValue) override;
    HRESULT WriteLong(BSTR bstrStreamName, LONG lValue) override;
    HRESULT WriteBool(BSTR bstrStreamName, VARIANT_BOOL bValue) override;
    HRESULT Revert() override;
    HRESULT ReadVariant(BSTR bstrStreamName, VARIANT varDefaultValue, VARIANT* pvarResult) override;
    HRESULT WriteVariant(BSTR bstrStreamName, VARIANT varValue) override;

private:
    // The named child stream opened for a typed read; a CStream that holds
    // nothing (so that every read gives its default) when it cannot be
    // opened.
    CStream StreamToRead(BSTR name) const;
    // The named child stream for a typed write (CStorage::GetStream).
    CStream StreamToWrite(BSTR name) const;

    CStorage storage_;
};
