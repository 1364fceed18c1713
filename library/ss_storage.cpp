/*
 * Puts a structured storage behind automation methods: names, dates and variants are converted,
 * the work goes to storage_, and children come back as new wrapper objects. Null out-pointers and
 * empty names that a method refuses are turned away before its Guarded body starts. Methods that
 * alter elements or storage attributes open a ChangeGroup on the root first and call End once the
 * work has succeeded, so an exception on the way leaves the group unended. The typed Read and
 * Write methods share two helpers, StreamToRead and StreamToWrite, which treat a stream that
 * cannot be opened in opposite ways.
 */
#include "library/ss_storage.h"

#include <vector>

#include "library/ansi_value.h"
#include "library/library_objects.h"
#include "library/narrow_name.h"
#include "library/owned_safe_array.h"
#include "library/read_only_access.h"
#include "library/ss_element_info.h"
#include "platform/automation/owned.h"
#include "platform/text/date_time.h"

namespace {

// Callers pass their own storage_.Root() as root, so parent and child objects are built with the
// same root.
ComPtr<ISSStorage> NewStorageObject(IStorage* storage, IStorage* root) {
    return NewWrapperObject<ISSStorage>(CLSID_SSStorage, IID_ISSStorage, storage, root);
}

ComPtr<ISSStream> NewStreamObject(IStream* stream, IStorage* root) {
    return NewWrapperObject<ISSStream>(CLSID_SSStream, IID_ISSStream, stream, root);
}

// The IStorage of a destination argument, or null when it has none.
ComPtr<IStorage> DestinationStorage(IUnknown* given) {
    ComPtr<IStorage> storage;
    // The reset makes null the one sign of failure, whatever the failed query left in the pointer.
    if (FAILED(given->QueryInterface(IID_IStorage, storage.OutVoid()))) storage.Reset();
    return storage;
}

}  // namespace

HRESULT CSSStorage::get_StoragePtr(IUnknown** pVal) { return HeldPointer(kIdentity, storage_, pVal); }

HRESULT CSSStorage::Initialize(IUnknown* ipStorage) {
    return WrapGiven(kIdentity, ipStorage, IID_IStorage, false, &storage_);
}

// Differs from Initialize only in the flag given to WrapGiven.
HRESULT CSSStorage::Attach(IUnknown* ipStorage) {
    return WrapGiven(kIdentity, ipStorage, IID_IStorage, true, &storage_);
}

HRESULT CSSStorage::Detach(IUnknown** pipStorage) { return DetachHeld(&storage_, pipStorage); }

HRESULT CSSStorage::CreateStorage(BSTR bstrName, ISSStorage** pipStorage) {
    if (pipStorage == nullptr) return E_POINTER;
    return Guarded([&] {
        // Opened before the element is created, so that if wrapping the child fails, the group is
        // never ended and the new element does not stay behind without an object for the caller.
        ChangeGroup group(storage_.Root());
        ComPtr<IStorage> child = storage_.CreateStorage(NarrowName(bstrName));
        ComPtr<ISSStorage> object = NewStorageObject(child.get(), storage_.Root());
        // Ends the group while the local pointer still owns the object. Should End throw, the
        // object is released and the caller's pointer has not been written.
        group.End();
        *pipStorage = object.Detach();
        return S_OK;
    });
}

HRESULT CSSStorage::CreateStream(BSTR bstrName, ISSStream** pipStream) {
    if (pipStream == nullptr) return E_POINTER;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        ComPtr<IStream> child = storage_.CreateStream(NarrowName(bstrName));
        ComPtr<ISSStream> object = NewStreamObject(child.get(), storage_.Root());
        group.End();
        *pipStream = object.Detach();
        return S_OK;
    });
}

// Needs no change group, because opening an existing element alters nothing. The out-pointer is
// assigned only after both the open and the wrapping have succeeded.
HRESULT CSSStorage::OpenStorage(BSTR bstrName, ISSStorage** pipStorage) {
    if (pipStorage == nullptr) return E_POINTER;
    return Guarded([&] {
        ComPtr<IStorage> child = storage_.OpenStorage(NarrowName(bstrName));
        *pipStorage = NewStorageObject(child.get(), storage_.Root()).Detach();
        return S_OK;
    });
}

HRESULT CSSStorage::OpenStream(BSTR bstrName, ISSStream** pipStream) {
    if (pipStream == nullptr) return E_POINTER;
    return Guarded([&] {
        ComPtr<IStream> child = storage_.OpenStream(NarrowName(bstrName));
        *pipStream = NewStreamObject(child.get(), storage_.Root()).Detach();
        return S_OK;
    });
}

HRESULT CSSStorage::GetStorage(BSTR bstrName, ISSStorage** pipStorage) {
    if (pipStorage == nullptr) return E_POINTER;
    return Guarded([&] {
        // Grouped as in CreateStorage, unlike OpenStorage, so that anything GetStorage adds is
        // dropped again if the wrapper object cannot be made.
        ChangeGroup group(storage_.Root());
        ComPtr<IStorage> child = storage_.GetStorage(NarrowName(bstrName));
        ComPtr<ISSStorage> object = NewStorageObject(child.get(), storage_.Root());
        group.End();
        *pipStorage = object.Detach();
        return S_OK;
    });
}

HRESULT CSSStorage::GetStream(BSTR bstrName, ISSStream** pipStream) {
    if (pipStream == nullptr) return E_POINTER;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        ComPtr<IStream> child = storage_.GetStream(NarrowName(bstrName));
        ComPtr<ISSStream> object = NewStreamObject(child.get(), storage_.Root());
        group.End();
        *pipStream = object.Detach();
        return S_OK;
    });
}

HRESULT CSSStorage::CopyTo(IUnknown* ipDestStg) {
    if (ipDestStg == nullptr) return E_POINTER;
    return Guarded([&] {
        // The check above catches only a null argument. An object without IStorage comes out of
        // DestinationStorage as null and goes on as null, so RootOf and storage_.CopyTo must both
        // accept that.
        const ComPtr<IStorage> destination = DestinationStorage(ipDestStg);
        const ComPtr<IStorage> destination_root = RootOf(destination.get());
        // The destination may belong to another file, so the group takes both roots; with the
        // source root alone, the writes made by the copy would fall outside it.
        ChangeGroup group(storage_.Root(), destination_root.get());
        storage_.CopyTo(destination.get());
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::MoveElementTo(BSTR bstrSrcName, IUnknown* ipDestStg, BSTR bstrDestName, VARIANT_BOOL bCopy) {
    if (ipDestStg == nullptr) return E_POINTER;
    return Guarded([&] {
        const ComPtr<IStorage> destination = DestinationStorage(ipDestStg);
        const ComPtr<IStorage> destination_root = RootOf(destination.get());
        ChangeGroup group(storage_.Root(), destination_root.get());
        // Any nonzero bCopy selects the copy, 1 as well as VARIANT_TRUE (-1). A move also removes
        // the element from this storage, so source and destination both change inside the one
        // group.
        storage_.MoveElementTo(NarrowName(bstrSrcName), destination.get(), NarrowName(bstrDestName),
                               bCopy != VARIANT_FALSE ? STGMOVE_COPY : STGMOVE_MOVE);
        group.End();
        return S_OK;
    });
}

// Runs without a change group, as Revert does, and hands the flags on unaltered.
HRESULT CSSStorage::Commit(ULONG dwFlags) {
    return Guarded([&] {
        storage_.Commit(dwFlags);
        return S_OK;
    });
}

HRESULT CSSStorage::EnumElements(VARIANT* pvarInfoArray) {
    if (pvarInfoArray == nullptr) return E_POINTER;
    return Guarded([&] {
        // Each record is made as its element is listed; the array is made
        // once the count is known.
        std::vector<ComPtr<ISSElementInfo>> records;
        ElementInfoMaker maker;
        storage_.ForEachElement(
            [&](ElementEntry& entry) { records.push_back(maker.New(entry, WideName(entry.Name))); });
        // A storage with no elements yields an array of length zero, not an error.
        OwnedSafeArray array = NewVector(VT_VARIANT, static_cast<ULONG>(records.size()));
        {
            // The inner block ends the access to the array's data before the array is released to
            // the caller below.
            SafeArrayData data(array.get());
            auto* elements = static_cast<VARIANT*>(data.get());
            for (std::size_t i = 0; i < records.size(); ++i) {
                // Detach moves the reference into the array, which from then on releases it.
                // Nothing between the two assignments can throw, so an element never holds a
                // pointer without its type.
                elements[i].pdispVal = records[i].Detach();
                elements[i].vt = VT_DISPATCH;
            }
        }
        // Writes straight over the caller's VARIANT without clearing it, so the caller must not
        // pass one that still owns something. The array stays owned locally until release, after
        // the last step that can fail.
        pvarInfoArray->vt = VT_ARRAY | VT_VARIANT;
        pvarInfoArray->parray = array.release();
        return S_OK;
    });
}

HRESULT CSSStorage::DestroyElement(BSTR bstrName) {
    if (EmptyName(bstrName)) return E_INVALIDARG;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        storage_.DestroyElement(NarrowName(bstrName));
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::RenameElement(BSTR bstrOldName, BSTR bstrNewName) {
    if (EmptyName(bstrOldName) || EmptyName(bstrNewName)) return E_INVALIDARG;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        storage_.RenameElement(NarrowName(bstrOldName), NarrowName(bstrNewName));
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::SetElementTimes(BSTR bstrName, DATE* pCrTime, DATE* pAcTime, DATE* pMdTime) {
    if (EmptyName(bstrName)) return E_INVALIDARG;
    return Guarded([&] {
        FILETIME creation{};
        FILETIME access{};
        FILETIME modification{};
        // The dates are converted before the group opens, so a failed conversion changes nothing.
        if (pCrTime != nullptr) creation = DateToFileTime(*pCrTime);
        if (pAcTime != nullptr) access = DateToFileTime(*pAcTime);
        if (pMdTime != nullptr) modification = DateToFileTime(*pMdTime);
        ChangeGroup group(storage_.Root());
        // A time the caller left out is passed as null, which means "leave unchanged"; passing the
        // zeroed FILETIME would set it. With only pMdTime given, the call receives null, null and
        // &modification.
        storage_.SetElementTimes(NarrowName(bstrName), pCrTime != nullptr ? &creation : nullptr,
                                 pAcTime != nullptr ? &access : nullptr,
                                 pMdTime != nullptr ? &modification : nullptr);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::SetClass(BSTR bstrCLSID) {
    if (EmptyName(bstrCLSID)) return E_INVALIDARG;
    return Guarded([&] {
        CLSID clsid = CLSID_NULL;
        // Text that is no valid class id throws here, before any group is opened.
        ThrowIfFailed(CLSIDFromString(bstrCLSID, &clsid));
        ChangeGroup group(storage_.Root());
        storage_.SetClass(clsid);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::SetStateBits(ULONG dwBits, ULONG dwMask) {
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        // Only bits set in dwMask change: with dwBits 5 and dwMask 4, bit 2 is set and bit 0 keeps
        // its value.
        storage_.SetStateBits(dwBits, dwMask);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::Stat(ISSElementInfo** pipElementInfo) {
    if (pipElementInfo == nullptr) return E_POINTER;
    return Guarded([&] {
        OwnedStatstg stat;
        storage_.Stat(&stat);
        // The view points into memory owned by stat, so stat must outlive the NewElementInfo call.
        // A missing name is treated as empty.
        const std::u16string_view name = stat.pwcsName != nullptr ? stat.pwcsName : u"";
        *pipElementInfo = NewElementInfo(stat, name).Detach();
        return S_OK;
    });
}

HRESULT CSSStorage::Clear() {
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        storage_.Clear();
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::IsElement(BSTR bstrName, VARIANT_BOOL* pbExists) {
    // The name is checked before the pointer, so a call with both wrong gets E_INVALIDARG.
    if (EmptyName(bstrName)) return E_INVALIDARG;
    if (pbExists == nullptr) return E_POINTER;
    *pbExists = VARIANT_FALSE;
    // The answer is already VARIANT_FALSE at this point, so a failure inside the body still leaves
    // the caller a defined value.
    return Guarded([&] {
        if (storage_.IsElement(NarrowName(bstrName))) *pbExists = VARIANT_TRUE;
        return S_OK;
    });
}

// Any HResultError counts, not just a missing stream: a stream that exists but cannot be opened
// also reads as the default. Other exceptions pass through to the caller's Guarded.
CStream CSSStorage::StreamToRead(BSTR name) const {
    CStream stream;
    try {
        stream.Keep(storage_.OpenStream(NarrowName(name)));
    } catch (const HResultError&) {
        // Left holding nothing: every read of it gives its default.
    }
    return stream;
}

CStream CSSStorage::StreamToWrite(BSTR name) const {
    // Must come before GetStream, so that a read-only storage is refused before a stream is
    // touched. Unlike StreamToRead, failures here are thrown, which also keeps the calling method
    // from ending its group.
    RefuseChangeIfReadOnly(storage_.Get());
    CStream stream;
    stream.Keep(storage_.GetStream(NarrowName(name)));
    return stream;
}

HRESULT CSSStorage::ReadString(BSTR bstrStreamName, BSTR bstrDefaultValue, BSTR* pbstrResult) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    if (pbstrResult == nullptr) return E_POINTER;
    return Guarded([&] {
        // Only a null result selects the default; a non-null string of length zero is returned as
        // it is. The default goes through AnsiOf just as a written value does in WriteString, so
        // characters outside the ANSI code page may not come back unchanged.
        OwnedBstr text = StreamToRead(bstrStreamName).ReadString();
        *pbstrResult = text.get() != nullptr ? text.Detach() : NewBstrFromAnsi(AnsiOf(bstrDefaultValue));
        return S_OK;
    });
}

HRESULT CSSStorage::ReadDouble(BSTR bstrStreamName, double dDefaultValue, double* pdResult) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    if (pdResult == nullptr) return E_POINTER;
    return Guarded([&] {
        *pdResult = StreamToRead(bstrStreamName).ReadDouble(dDefaultValue);
        return S_OK;
    });
}

HRESULT CSSStorage::ReadLong(BSTR bstrStreamName, LONG lDefaultValue, LONG* plResult) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    if (plResult == nullptr) return E_POINTER;
    return Guarded([&] {
        *plResult = StreamToRead(bstrStreamName).ReadLong(lDefaultValue);
        return S_OK;
    });
}

HRESULT CSSStorage::ReadBool(BSTR bstrStreamName, VARIANT_BOOL bDefaultValue, VARIANT_BOOL* pbResult) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    if (pbResult == nullptr) return E_POINTER;
    return Guarded([&] {
        // Both directions are normalised: a default of 1 counts as true and is returned as
        // VARIANT_TRUE (-1).
        const bool value = StreamToRead(bstrStreamName).ReadBool(bDefaultValue != VARIANT_FALSE);
        *pbResult = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSStorage::WriteString(BSTR bstrStreamName, BSTR bstrValue) {
    // An empty value is refused like an empty name, so this method cannot store an empty string.
    if (EmptyName(bstrStreamName) || EmptyName(bstrValue)) return E_INVALIDARG;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        // The temporary stream is destroyed at the end of this statement, before the group ends.
        // Keeping it in a named variable would hold the stream open across End. The other Write
        // methods rely on the same form.
        StreamToWrite(bstrStreamName).WriteString(AnsiOf(bstrValue));
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::WriteDouble(BSTR bstrStreamName, double dValue) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        StreamToWrite(bstrStreamName).WriteDouble(dValue);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::WriteLong(BSTR bstrStreamName, LONG lValue) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        StreamToWrite(bstrStreamName).WriteLong(lValue);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::WriteBool(BSTR bstrStreamName, VARIANT_BOOL bValue) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    return Guarded([&] {
        ChangeGroup group(storage_.Root());
        // Stores a plain truth value, so 1 and -1 are written alike.
        StreamToWrite(bstrStreamName).WriteBool(bValue != VARIANT_FALSE);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStorage::Revert() {
    return Guarded([&] {
        storage_.Revert();
        return S_OK;
    });
}

HRESULT CSSStorage::ReadVariant(BSTR bstrStreamName, VARIANT varDefaultValue, VARIANT* pvarResult) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    if (pvarResult == nullptr) return E_POINTER;
    return Guarded([&] {
        OwnedVariant default_value;
        // The caller keeps ownership of varDefaultValue; the method works on its own copy, and one
        // that cannot be copied fails before the stream is opened.
        ThrowIfFailed(VariantCopy(&default_value, &varDefaultValue));
        OwnedVariant value;
        StreamToRead(bstrStreamName).ReadVariant(default_value, &value);
        // The caller's VARIANT is filled last, so a read that throws leaves it as it was.
        value.MoveTo(pvarResult);
        return S_OK;
    });
}

HRESULT CSSStorage::WriteVariant(BSTR bstrStreamName, VARIANT varValue) {
    if (EmptyName(bstrStreamName)) return E_INVALIDARG;
    return Guarded([&] {
        OwnedVariant value;
        // Copied before the group opens, so a value that is refused here neither starts a change
        // nor reaches StreamToWrite.
        CopyValueToWrite(varValue, &value);
        ChangeGroup group(storage_.Root());
        StreamToWrite(bstrStreamName).WriteVariant(value);
        group.End();
        return S_OK;
    });
}
