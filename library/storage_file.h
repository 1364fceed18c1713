// CStorageFile: the open compound file of an SSFile, its root storage and
// the name it was opened under.
#pragma once

#include <string>

#include "platform/base/com_ptr.h"
#include "platform/storage/storage.h"

class CStorageFile {
public:
    // Read-write, exclusive, direct: the mode Initialize opens files with.
    static constexpr DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    // Shared with other readers, refused to writers: OpenReadOnly's mode.
    static constexpr DWORD kReadOnlyMode = STGM_READ | STGM_SHARE_DENY_WRITE;

    // Opens or creates the compound file `fileName` (the library's narrow
    // form, UTF-8) with `mode`:
    //   - an empty name fails with STG_E_FILENOTFOUND;
    //   - with forceNew, creates a new empty compound file, replacing any
    //     file of that name (mode | STGM_CREATE);
    //   - otherwise opens the file when it is a compound file, and creates
    //     it when no file of that name exists. An existing file that is not
    //     a compound file is refused with STG_E_FILEALREADYEXISTS and left as
    //     it was; the creation never replaces a file that appears meanwhile.
    //     A name that cannot be examined fails with the service's HRESULT.
    //   - a mode without write access (kReadOnlyMode) only opens an
    //     existing compound file, never creates one (forceNew must be
    //     false), and never writes to it.
    // Every failure raises HResultError with the service's HRESULT and the
    // error object it posted, whose description says why in a few words
    // ("NAME: not a compound file" ...), when it posted one.
    CStorageFile(std::string fileName, bool forceNew, DWORD mode);

    IStorage* root() const noexcept { return root_.get(); }
    const std::string& fileName() const noexcept { return fileName_; }
    // Whether the file is open without write access: every change is then
    // refused (read_only_access.h).
    bool readOnly() const noexcept { return readOnly_; }

    // StgSetTimes on the file: a null pointer leaves that time unchanged.
    // Raises HResultError; on a file open read-only, the read-only refusal
    // (CExceptionMessage) without touching the file.
    void SetTimes(const FILETIME* creation, const FILETIME* access, const FILETIME* modification) const;
    // Continues the open root in a copy under `fileName`, which becomes the
    // file's name on success. The copy is written under a hidden temporary
    // name in the same folder (".NAME.<number>.tmp") and then renamed, never
    // over an existing file, so that no state of `fileName` but the whole
    // copy is ever seen. Raises HResultError: E_NOINTERFACE when the root
    // has no IRootStorage, STG_E_FILEALREADYEXISTS when `fileName` exists,
    // else the service's failure (the name then stays as it was). Should the
    // rename fail after the copy (the name taken meanwhile), the file goes
    // on under the temporary name, which becomes its name, and the failure
    // is raised. A file open read-only goes on read-write and exclusively in
    // the copy, and the original is let go.
    void SwitchToFile(const std::string& fileName);

private:
    ComPtr<IStorage> root_;
    std::string fileName_;
    bool readOnly_ = false;
};
