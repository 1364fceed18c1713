// SSPropertySet: one property-set stream of a storage, decoded by the
// property-set layer (platform/propset) and changed through it.
//
// Argument checks come first and return at once, posting nothing (null
// out-pointers and a null storage E_POINTER, a storage object that is
// neither an SSStorage nor a platform storage E_NOINTERFACE); everything
// else runs under the method guard (method_guard.h). Every method but Open
// fails with E_FAIL ("not open") until an Open succeeds. A key that names no
// property gives DISP_E_MEMBERNOTFOUND; a value the set cannot hold (a type
// mismatch, text the section's code page lacks, a damaged section)
// DISP_E_TYPEMISMATCH or E_INVALIDARG with the reason; all post error
// information.
//
// OpenFile reads a set straight from a file opened shared for reading, and
// lets it go again before it returns.
//
// The object reads the stream at Open and after each change of its own.
// SetValue and Remove read the stream again first (so a change made through
// another object since is kept), rewrite only the changed section, and
// write the stream's new bytes as one change: on a file's root storage as
// one group of changes (StgBeginChanges; a failure abandons it, the file as
// before), so the file on disk holds the set before the call or after it.
// Below the root, where the engine offers no group, the bytes go out in one
// write from the stream's start; only a set that shrinks needs a second
// call to cut the stream, and a new stream is created first, so a process
// killed between the two leaves the new set followed by the old tail (which
// readers ignore) or an empty stream.
#pragma once

#include "library/change_group.h"

#include <string>

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "platform/propset/property_set.h"
#include "platform/storage/storage.h"

class CSSPropertySet final : public DualObject<CSSPropertySet, ISSPropertySet> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSPropertySet, &IID_ISSPropertySet,
                                             "Unknown Exception in IID_ISSPropertySet",
                                             ClassIdentity::OnAllocationFailure::kOutOfMemory};
    static constexpr InterfaceEntry<CSSPropertySet> kInterfaces[] = {
        Serves<CSSPropertySet, ISSPropertySet>(IID_ISSPropertySet),
        Serves<CSSPropertySet, ISSPropertySet>(IID_IDispatch),
        Serves<CSSPropertySet, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSPropertySet(IUnknown* outer) : DualObject(outer) {}

    HRESULT Open(IUnknown* ipStorage, BSTR bstrSet, VARIANT_BOOL bCreate) override;
    HRESULT get_StreamName(BSTR* pVal) override;
    HRESULT get_FormatId(BSTR* pVal) override;
    HRESULT get_CodePage(LONG* pVal) override;
    HRESULT get_Damage(BSTR* pVal) override;
    HRESULT get_Count(LONG* pVal) override;
    HRESULT get_Properties(VARIANT* pVal) override;
    HRESULT Exists(VARIANT varKey, VARIANT_BOOL* pbExists) override;
    HRESULT GetValue(VARIANT varKey, VARIANT* pvarValue) override;
    HRESULT GetType(VARIANT varKey, LONG* plType) override;
    HRESULT SetValue(VARIANT varKey, VARIANT varValue, LONG lType) override;
    HRESULT Remove(VARIANT varKey) override;
    HRESULT OpenFile(BSTR bstrFileName, BSTR bstrSet, VARIANT_BOOL* pbFound) override;

private:
    // What a key stands for: a text name, or an id of the first section.
    struct Key {
        bool is_id = false;
        std::uint32_t id = 0;
        std::u16string name;
    };
    static Key KeyOf(const VARIANT& key);

    void RequireOpen() const;
    // Raises the refusal of a change to a set read by OpenFile.
    void RequireWritable() const;
    // Reads the set `set` of `storage` into this object; false (the object
    // unchanged) when the storage has none and `create` is not given.
    bool Load(ComPtr<IStorage> storage, BSTR set, bool create);
    // The property the key names, or false.
    bool Find(const Key& key, std::size_t* section, std::uint32_t* id) const;
    const propset::Property& Named(const Key& key, std::size_t* section) const;
    // Brings the decoded set up to the stream's bytes now.
    void Refresh();
    // Writes `changed` as the stream's new bytes (one change) and takes it.
    void Store(const propset::PropertySet& changed);

    ComPtr<IStorage> storage_;
    RootLink root_link_;  // storage_'s file, known while the set holds it
    std::u16string stream_name_;
    GUID format_id_ = GUID_NULL;
    std::string stored_;  // the bytes set_ was decoded from
    bool exists_ = false;
    bool open_ = false;
    bool read_only_ = false;  // read by OpenFile: the storage is not kept
    propset::PropertySet set_;
};
