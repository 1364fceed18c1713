// SSFileLayout: the layout of one compound file, read by the analysis layer
// (platform/storage/analysis.h) and handed out as plain lists.
//
// Argument checks come first and return at once, posting nothing (null
// out-pointers and a null file object E_POINTER, a file object that is no
// SSFile E_NOINTERFACE); everything else runs under the method guard
// (method_guard.h). Every member but Open and OpenFile fails with E_FAIL
// ("not open") until one of them succeeds; a failed Open or OpenFile leaves
// what the object read before as it was.
//
// The object holds the whole analysis (every entry and every run) until the
// next Open; its size grows with the file's directory and tables, never with
// its data. Nothing it does writes to the file or takes a lock on it.
#pragma once

#include <string>

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "platform/storage/analysis.h"

class CSSFileLayout final : public DualObject<CSSFileLayout, ISSFileLayout> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSFileLayout, &IID_ISSFileLayout,
                                             "Unknown Exception in IID_ISSFileLayout",
                                             ClassIdentity::OnAllocationFailure::kOutOfMemory};
    static constexpr InterfaceEntry<CSSFileLayout> kInterfaces[] = {
        Serves<CSSFileLayout, ISSFileLayout>(IID_ISSFileLayout),
        Serves<CSSFileLayout, ISSFileLayout>(IID_IDispatch),
        Serves<CSSFileLayout, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSFileLayout(IUnknown* outer) : DualObject(outer) {}

    HRESULT Open(IUnknown* ipFile) override;
    HRESULT OpenFile(BSTR bstrFileName) override;
    HRESULT get_FileName(BSTR* pVal) override;
    HRESULT get_Readable(VARIANT_BOOL* pVal) override;
    HRESULT get_FileSize(VARIANT* pVal) override;
    HRESULT get_MajorVersion(LONG* pVal) override;
    HRESULT get_SectorSize(LONG* pVal) override;
    HRESULT get_DamageCount(LONG* pVal) override;
    HRESULT get_DeviationCount(LONG* pVal) override;
    HRESULT get_Findings(VARIANT* pVal) override;
    HRESULT get_OwnerTotals(VARIANT* pVal) override;
    HRESULT get_SectorRuns(VARIANT* pVal) override;
    HRESULT get_MiniRuns(VARIANT* pVal) override;
    HRESULT get_Entries(VARIANT* pVal) override;
    HRESULT get_UnusedEntries(VARIANT* pVal) override;
    HRESULT ElementRuns(LONG lEntry, VARIANT* pvarRuns) override;
    HRESULT FindEntry(VARIANT varPath, LONG* plEntry) override;
    HRESULT Entry(LONG lEntry, VARIANT* pvarRow) override;

private:
    // Analyses `path` (the library's narrow form) and keeps the result under
    // `shown` as FileName; raises STG_E_FILENOTFOUND when no file has the
    // name (or it names a folder), STG_E_ACCESSDENIED when it may not be
    // looked at.
    void Read(const std::string& path, std::u16string shown);
    void RequireOpen() const;
    // The entry in use numbered `entry`, or E_INVALIDARG.
    const storage::EntryReport& EntryInUse(LONG entry) const;

    bool open_ = false;
    std::u16string file_name_;
    storage::Analysis analysis_;
};
