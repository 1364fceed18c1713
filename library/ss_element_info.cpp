/*
 * Implements the element record and the maker that fills it from a listing entry. String
 * properties are copied on the way in and on the way out, so record and caller never share a BSTR;
 * the other properties go through the Get and Put templates. ElementInfoMaker creates a record,
 * then sets it through its interface, keeping the last CLSID text from one call to the next. The
 * two free functions use a maker for a single record.
 */
#include "library/ss_element_info.h"

#include <new>

#include "library/library_objects.h"

namespace {

// A copy of `text` up to its first NUL; null for a null BSTR. Raises
// std::bad_alloc when the copy cannot be made.
BSTR CopyToNul(BSTR text) {
    if (text == nullptr) return nullptr;
    std::u16string_view view(text, SysStringLen(text));
    // Without a NUL, find gives npos and substr keeps the whole text. A BSTR of length 5 holding
    // "ab", NUL, "cd" is cut to "ab".
    view = view.substr(0, view.find(u'\0'));
    OwnedBstr copy = OwnedBstr::Copy(view);
    if (copy.get() == nullptr) throw std::bad_alloc();
    return copy.Detach();
}

// A new BSTR with the whole of `held` (null for none), for a get.
BSTR CopyHeld(const OwnedBstr& held) {
    if (held.get() == nullptr) return nullptr;
    OwnedBstr copy = OwnedBstr::Copy(held.View());
    if (copy.get() == nullptr) throw std::bad_alloc();
    return copy.Detach();
}

// T is deduced from both arguments, here and in Put, so a property whose field and parameter types
// differ does not compile. Neither needs Guarded, as plain value copies raise nothing.
template <typename T>
HRESULT Get(const T& field, T* out) {
    if (out == nullptr) return E_POINTER;
    *out = field;
    return S_OK;
}

template <typename T>
HRESULT Put(T* field, T value) {
    *field = value;
    return S_OK;
}

}  // namespace

HRESULT CSSElementInfo::get_Name(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        *pVal = CopyHeld(name_);
        return S_OK;
    });
}

HRESULT CSSElementInfo::put_Name(BSTR newVal) {
    return Guarded([&] {
        // The copy is complete before Reset runs, so when it raises, the old name stays in place.
        name_.Reset(CopyToNul(newVal));
        return S_OK;
    });
}

HRESULT CSSElementInfo::get_CLSID(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        *pVal = CopyHeld(clsid_);
        return S_OK;
    });
}

HRESULT CSSElementInfo::put_CLSID(BSTR newVal) {
    return Guarded([&] {
        clsid_.Reset(CopyToNul(newVal));
        return S_OK;
    });
}

HRESULT CSSElementInfo::get_Type(EnumSSElementType* pVal) { return Get(type_, pVal); }
HRESULT CSSElementInfo::put_Type(EnumSSElementType newVal) { return Put(&type_, newVal); }
HRESULT CSSElementInfo::get_Size(LONG* pVal) { return Get(size_, pVal); }
HRESULT CSSElementInfo::put_Size(LONG newVal) { return Put(&size_, newVal); }
HRESULT CSSElementInfo::get_ModificationTime(DATE* pVal) { return Get(modification_time_, pVal); }
HRESULT CSSElementInfo::put_ModificationTime(DATE newVal) { return Put(&modification_time_, newVal); }
HRESULT CSSElementInfo::get_CreationTime(DATE* pVal) { return Get(creation_time_, pVal); }
HRESULT CSSElementInfo::put_CreationTime(DATE newVal) { return Put(&creation_time_, newVal); }
HRESULT CSSElementInfo::get_AccessTime(DATE* pVal) { return Get(access_time_, pVal); }
HRESULT CSSElementInfo::put_AccessTime(DATE newVal) { return Put(&access_time_, newVal); }
HRESULT CSSElementInfo::get_Mode(ULONG* pVal) { return Get(mode_, pVal); }
HRESULT CSSElementInfo::put_Mode(ULONG newVal) { return Put(&mode_, newVal); }
HRESULT CSSElementInfo::get_LocksSupported(ULONG* pVal) { return Get(locks_supported_, pVal); }
HRESULT CSSElementInfo::put_LocksSupported(ULONG newVal) { return Put(&locks_supported_, newVal); }
HRESULT CSSElementInfo::get_StateBits(ULONG* pVal) { return Get(state_bits_, pVal); }
HRESULT CSSElementInfo::put_StateBits(ULONG newVal) { return Put(&state_bits_, newVal); }

ComPtr<ISSElementInfo> ElementInfoMaker::New(const ElementEntry& entry, std::u16string_view name) {
    ComPtr<ISSElementInfo> record = maker_.Create();
    ISSElementInfo* r = record.get();

    OwnedBstr name_text = OwnedBstr::Copy(name);
    // A null copy is an allocation failure only when there was text to copy.
    if (name_text.get() == nullptr && !name.empty()) throw HResultError(E_OUTOFMEMORY);
    // The null test matters for the first record: clsid_ starts as CLSID_NULL, so an entry with
    // that CLSID would match before any text exists.
    if (clsid_text_.get() == nullptr || entry.Clsid != clsid_) {
        // Dropped first and clsid_ set last, so a failure in between leaves a null text, and the
        // next call makes it again instead of using one that belongs to another CLSID.
        clsid_text_.Reset();
        LPOLESTR clsid_chars = nullptr;
        ThrowIfFailed(StringFromCLSID(entry.Clsid, &clsid_chars));
        clsid_text_ = OwnedBstr::Copy(clsid_chars);
        // Freed before the copy is tested, so the raise below does not leak the characters.
        CoTaskMemFree(clsid_chars);
        if (clsid_text_.get() == nullptr) throw HResultError(E_OUTOFMEMORY);
        clsid_ = entry.Clsid;
    }

    // A put that succeeds posts nothing, so the thread's error slot is
    // cleared once for all of them: what a failing put finds there is its own.
    SetErrorInfo(0, nullptr);
    // Stops at the first failing put. The exception then releases the partly filled record, and
    // the caller never sees it.
    auto put = [r](HRESULT hr) {
        if (FAILED(hr)) throw HResultError(hr, TakePostedErrorInfo(r, IID_ISSElementInfo));
    };
    put(r->put_Name(name_text.get()));
    put(r->put_Type(entry.Type));
    put(r->put_Size(entry.Size));
    put(r->put_ModificationTime(entry.ModificationTime));
    put(r->put_CreationTime(entry.CreationTime));
    put(r->put_AccessTime(entry.AccessTime));
    put(r->put_Mode(entry.Mode));
    put(r->put_LocksSupported(entry.LocksSupported));
    put(r->put_CLSID(clsid_text_.get()));
    put(r->put_StateBits(entry.StateBits));
    return record;
}

ComPtr<ISSElementInfo> NewElementInfo(const ElementEntry& entry, std::u16string_view name) {
    // The maker lives for this call only, so its cached CLSID text is not reused. For many
    // records, keep one ElementInfoMaker.
    return ElementInfoMaker().New(entry, name);
}

ComPtr<ISSElementInfo> NewElementInfo(const STATSTG& stat, std::u16string_view name) {
    return NewElementInfo(EntryFromStat(stat), name);
}
