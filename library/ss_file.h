// SSFile: the entry object of the library. It opens or creates one compound
// file by name (Initialize), hands out its root storage as a new SSStorage
// (Root), reports the file name, sets the file's times, continues the open
// file under a new name (SwitchToFile) and tells whether a file is a
// compound file (IsStorageFile, which needs no open file). Its default
// interface ISSFile2 adds OpenReadOnly, which opens an existing file shared
// for reading (every change then refused with STG_E_ACCESSDENIED and "The
// file is open read-only."), and ReadOnly, which says whether it is; and
// groups of changes (BeginChanges, EndChanges, AbandonChanges) over the
// engine's groups on the file's root. The groups a client leaves open are
// abandoned when the object lets go of its file (released, or Initialize or
// OpenReadOnly with another file).
//
// Without a file, Root, FileName, SetTimes and SwitchToFile fail with E_FAIL
// and the text "Initialize method has not been called.  No storage file
// created." A failure of the structured-storage service is returned with its
// HRESULT and message text (or, where the service says why in its error
// object, that text: "NAME: not a compound file" ...), and leaves the
// object's file and name as they were. ISSFile's members post IID_ISSFile,
// ISSFile2's own IID_ISSFile2.
#pragma once

#include <memory>

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "library/storage_file.h"

class CSSFile final : public DualObject<CSSFile, ISSFile2> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSFile, &IID_ISSFile, "Unknown Exception in IID_ISSFile",
                                             ClassIdentity::OnAllocationFailure::kUnknownKind};
    // What ISSFile2's own members post with.
    static constexpr ClassIdentity kIdentity2{&CLSID_SSFile, &IID_ISSFile2, "Unknown Exception in IID_ISSFile2",
                                              ClassIdentity::OnAllocationFailure::kUnknownKind};
    static constexpr const IID* kExtendedIid = &IID_ISSFile2;
    static constexpr InterfaceEntry<CSSFile> kInterfaces[] = {
        Serves<CSSFile, ISSFile2>(IID_ISSFile2),
        Serves<CSSFile, ISSFile2>(IID_ISSFile),
        Serves<CSSFile, ISSFile2>(IID_IDispatch),
        Serves<CSSFile, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSFile(IUnknown* outer) : DualObject(outer) {}
    // Abandons the groups the client left open.
    ~CSSFile();

    HRESULT get_Root(ISSStorage** pVal) override;
    HRESULT Initialize(BSTR bstrFileName, VARIANT_BOOL bForceNew) override;
    HRESULT get_FileName(BSTR* pVal) override;
    HRESULT SetTimes(DATE* pCrTime, DATE* pAcTime, DATE* pMdTime) override;
    HRESULT SwitchToFile(BSTR bstrFileName) override;
    HRESULT IsStorageFile(BSTR bstrFileName, VARIANT_BOOL* pbResult) override;

    // Null or empty name: E_INVALIDARG. Never creates a file: a missing one
    // fails with STG_E_FILENOTFOUND.
    HRESULT OpenReadOnly(BSTR bstrFileName) override;
    // Null pointer: E_POINTER; without a file the not-initialised failure.
    HRESULT get_ReadOnly(VARIANT_BOOL* pVal) override;

    HRESULT BeginChanges() override;
    HRESULT EndChanges() override;
    HRESULT AbandonChanges() override;

private:
    // Abandons and ends every group the client left open on the file.
    void DropOpenGroups() noexcept;

    // The open file; raises the not-initialised failure when there is none.
    CStorageFile& File() const;

    std::unique_ptr<CStorageFile> file_;
    int open_groups_ = 0;  // BeginChanges not yet ended
};
