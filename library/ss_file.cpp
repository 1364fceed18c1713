/*
 * Serves one compound file at a time, held in file_, and counts in open_groups_ the change groups
 * begun on it and not yet ended. Initialize or OpenReadOnly has to succeed before the members that
 * reach the file through File(), which raises otherwise; IsStorageFile needs no open file. Opening
 * another file or destroying the object drops the groups still open.
 */
#include "library/ss_file.h"

#include <new>

#include "library/library_objects.h"
#include "library/narrow_name.h"
#include "platform/automation/owned.h"
#include "platform/text/date_time.h"

namespace {

constexpr char kNotInitialized[] = "Initialize method has not been called.  No storage file created.";
constexpr char kNoGroupToEnd[] =
    "EndChanges has no group of changes to end: BeginChanges was not called, or its group has ended.";
constexpr char kNoGroupToDrop[] =
    "AbandonChanges has no group of changes to drop: BeginChanges was not called, or its group has ended.";
constexpr char kGroupAbandoned[] =
    "The group of changes was abandoned (by AbandonChanges, or by a call in it that failed); the file holds what "
    "it held at BeginChanges.";

}  // namespace

CSSFile::~CSSFile() { DropOpenGroups(); }

// Abandons once, then ends each open group: with open_groups_ at 2, one StgAbandonChanges and two
// StgEndChanges. It needs the old file's root, so it must run before file_ is replaced. Results
// are ignored, as a destructor has nobody to report them to.
void CSSFile::DropOpenGroups() noexcept {
    if (!file_ || open_groups_ == 0) {
        open_groups_ = 0;
        return;
    }
    IStorage* root = file_->root();
    StgAbandonChanges(root);
    for (; open_groups_ > 0; --open_groups_) StgEndChanges(root);
}

CStorageFile& CSSFile::File() const {
    if (!file_) throw CExceptionMessage(kNotInitialized, E_FAIL);
    return *file_;
}

HRESULT CSSFile::get_Root(ISSStorage** pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        IStorage* root = File().root();
        *pVal = NewWrapperObject<ISSStorage>(CLSID_SSStorage, IID_ISSStorage, root, root).Detach();
        return S_OK;
    });
}

HRESULT CSSFile::Initialize(BSTR bstrFileName, VARIANT_BOOL bForceNew) {
    if (EmptyName(bstrFileName)) return E_INVALIDARG;
    return Guarded([&] {
        // The new file is opened before the old one is let go, so if opening raises, the current
        // file and its groups stay as they were.
        auto opened = std::make_unique<CStorageFile>(NarrowName(bstrFileName), bForceNew != VARIANT_FALSE,
                                                     CStorageFile::kMode);
        DropOpenGroups();
        file_ = std::move(opened);
        return S_OK;
    });
}

HRESULT CSSFile::get_FileName(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        OwnedBstr name = OwnedBstr::Copy(WideName(File().fileName()));
        if (name.get() == nullptr) throw std::bad_alloc();
        *pVal = name.Detach();
        return S_OK;
    });
}

HRESULT CSSFile::SetTimes(DATE* pCrTime, DATE* pAcTime, DATE* pMdTime) {
    return Guarded([&] {
        const CStorageFile& file = File();
        FILETIME creation{};
        FILETIME access{};
        FILETIME modification{};
        if (pCrTime != nullptr) creation = DateToFileTime(*pCrTime);
        if (pAcTime != nullptr) access = DateToFileTime(*pAcTime);
        if (pMdTime != nullptr) modification = DateToFileTime(*pMdTime);
        // A date the caller left out goes on as a null pointer; the zeroed FILETIME declared for
        // it is not passed.
        file.SetTimes(pCrTime != nullptr ? &creation : nullptr, pAcTime != nullptr ? &access : nullptr,
                      pMdTime != nullptr ? &modification : nullptr);
        return S_OK;
    });
}

HRESULT CSSFile::SwitchToFile(BSTR bstrFileName) {
    if (EmptyName(bstrFileName)) return E_INVALIDARG;
    return Guarded([&] {
        File().SwitchToFile(NarrowName(bstrFileName));
        return S_OK;
    });
}

HRESULT CSSFile::IsStorageFile(BSTR bstrFileName, VARIANT_BOOL* pbResult) {
    if (EmptyName(bstrFileName)) return E_INVALIDARG;
    if (pbResult == nullptr) return E_POINTER;
    return Guarded([&] {
        // The name is narrowed and widened again, so the test sees it as it comes out of the
        // narrow form that Initialize opens with. Any result but S_OK, failures included, reads as
        // VARIANT_FALSE and not as an error.
        const std::u16string name = WideName(NarrowName(bstrFileName));
        *pbResult = StgIsStorageFile(name.c_str()) == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSFile::OpenReadOnly(BSTR bstrFileName) {
    if (EmptyName(bstrFileName)) return E_INVALIDARG;
    return RunGuarded(kIdentity2, [&] {
        // Same order as in Initialize: open, drop the old groups, then replace file_.
        auto opened = std::make_unique<CStorageFile>(NarrowName(bstrFileName), false, CStorageFile::kReadOnlyMode);
        DropOpenGroups();
        file_ = std::move(opened);
        return S_OK;
    });
}

HRESULT CSSFile::get_ReadOnly(VARIANT_BOOL* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return RunGuarded(kIdentity2, [&] {
        *pVal = File().readOnly() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSFile::BeginChanges() {
    return RunGuarded(kIdentity2, [&] {
        ThrowIfFailed(StgBeginChanges(File().root()));
        // Counted only once the platform has begun the group, so a failed begin leaves nothing to
        // end.
        ++open_groups_;
        return S_OK;
    });
}

HRESULT CSSFile::EndChanges() {
    return RunGuarded(kIdentity2, [&] {
        // Fetched before the count is tested, so with no file open the caller gets the
        // missing-Initialize message, not the one about groups.
        IStorage* root = File().root();
        if (open_groups_ == 0) throw CExceptionMessage(kNoGroupToEnd, E_UNEXPECTED);
        // Lowered before the result is looked at, because an abandoned group counts as ended too.
        // After BeginChanges, AbandonChanges and EndChanges the count is 0, though EndChanges
        // raises E_ABORT.
        --open_groups_;
        const HRESULT hr = StgEndChanges(root);
        if (hr == E_ABORT) throw CExceptionMessage(kGroupAbandoned, E_ABORT);
        ThrowIfFailed(hr);
        return S_OK;
    });
}

HRESULT CSSFile::AbandonChanges() {
    return RunGuarded(kIdentity2, [&] {
        IStorage* root = File().root();
        if (open_groups_ == 0) throw CExceptionMessage(kNoGroupToDrop, E_UNEXPECTED);
        // open_groups_ stays as it is: each group still needs its EndChanges, which reports the
        // abandonment.
        ThrowIfFailed(StgAbandonChanges(root));
        return S_OK;
    });
}
