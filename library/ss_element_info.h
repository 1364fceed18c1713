// SSElementInfo: the element record, a plain object describing one element
// of a compound file as the structured-storage service reports it. Every
// property has a get and a put; a put stores its argument unchecked. Name and
// CLSID hold a copy of the string up to its first NUL (a null string holds
// none, read back as a null BSTR); copying them is the only thing that can
// fail, with E_OUTOFMEMORY. Initially: null strings, 0 numbers, 0.0 times.
#pragma once

#include <string_view>

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "library/element_entry.h"
#include "library/library_objects.h"
#include "platform/automation/owned.h"
#include "platform/storage/storage.h"

class CSSElementInfo final : public DualObject<CSSElementInfo, ISSElementInfo> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSElementInfo, &IID_ISSElementInfo,
                                             "Unknown Exception in IID_ISSElementInfo",
                                             ClassIdentity::OnAllocationFailure::kOutOfMemory};
    static constexpr InterfaceEntry<CSSElementInfo> kInterfaces[] = {
        Serves<CSSElementInfo, ISSElementInfo>(IID_ISSElementInfo),
        Serves<CSSElementInfo, ISSElementInfo>(IID_IDispatch),
        Serves<CSSElementInfo, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSElementInfo(IUnknown* outer) : DualObject(outer) {}

    HRESULT get_Name(BSTR* pVal) override;
    HRESULT put_Name(BSTR newVal) override;
    HRESULT get_Type(EnumSSElementType* pVal) override;
    HRESULT put_Type(EnumSSElementType newVal) override;
    HRESULT get_Size(LONG* pVal) override;
    HRESULT put_Size(LONG newVal) override;
    HRESULT get_ModificationTime(DATE* pVal) override;
    HRESULT put_ModificationTime(DATE newVal) override;
    HRESULT get_CreationTime(DATE* pVal) override;
    HRESULT put_CreationTime(DATE newVal) override;
    HRESULT get_AccessTime(DATE* pVal) override;
    HRESULT put_AccessTime(DATE newVal) override;
    HRESULT get_Mode(ULONG* pVal) override;
    HRESULT put_Mode(ULONG newVal) override;
    HRESULT get_LocksSupported(ULONG* pVal) override;
    HRESULT put_LocksSupported(ULONG newVal) override;
    HRESULT get_CLSID(BSTR* pVal) override;
    HRESULT put_CLSID(BSTR newVal) override;
    HRESULT get_StateBits(ULONG* pVal) override;
    HRESULT put_StateBits(ULONG newVal) override;

private:
    OwnedBstr name_;
    EnumSSElementType type_ = eetUnknown;
    LONG size_ = 0;
    DATE modification_time_ = 0.0;
    DATE creation_time_ = 0.0;
    DATE access_time_ = 0.0;
    ULONG mode_ = 0;
    ULONG locks_supported_ = 0;
    OwnedBstr clsid_;
    ULONG state_bits_ = 0;
};

// Makes the element records of one listing. Each is a new SSElementInfo,
// made by the class found by CLSID at the first record (LibraryObjectMaker),
// and filled through its put methods in property order: Name from `name`
// (the caller chooses the form: the service's name for Stat, the name as
// listed for an enumeration), CLSID as the braced text of StringFromCLSID,
// every other property as the entry holds it. New raises HResultError for a
// failing creation, put (with the record's error information) or
// StringFromCLSID; the maker stays usable.
class ElementInfoMaker {
public:
    ComPtr<ISSElementInfo> New(const ElementEntry& entry, std::u16string_view name);

private:
    LibraryObjectMaker<ISSElementInfo> maker_{CLSID_SSElementInfo, IID_ISSElementInfo};
    // The text of the last CLSID put, made again only for another CLSID.
    CLSID clsid_ = CLSID_NULL;
    OwnedBstr clsid_text_;
};

// One record, made as ElementInfoMaker makes one.
ComPtr<ISSElementInfo> NewElementInfo(const ElementEntry& entry, std::u16string_view name);

// The same for statistics as the service gives them (EntryFromStat). The
// caller keeps `stat` and frees its name.
ComPtr<ISSElementInfo> NewElementInfo(const STATSTG& stat, std::u16string_view name);
