#include "library/storage_file.h"

#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "library/method_guard.h"
#include "library/narrow_name.h"
#include "library/read_only_access.h"

namespace {

// The error object the platform call just made posted, taken from the
// thread's slot (none when it posted none).
ComPtr<IErrorInfo> TakeServiceError() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK) return {};
    return info;
}

// Raises a failed platform call with what it posted.
void ThrowIfServiceFailed(HRESULT hr) {
    if (FAILED(hr)) throw HResultError(hr, TakeServiceError());
}

}  // namespace

namespace {

// Gives the file `from` the name `to` unless a file has that name, and makes
// the new name durable (the folder synced). 0, or the errno value.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without the exchange flags: a hard link refuses an
        // existing name as well.
        if (link(from.c_str(), to.c_str()) != 0) return errno;
        unlink(from.c_str());
    }
    std::string folder = std::filesystem::path(to).parent_path().string();
    if (folder.empty()) folder = ".";
    if (const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 0;
}

}  // namespace

CStorageFile::CStorageFile(std::string fileName, bool forceNew, DWORD mode) {
    if (fileName.empty()) throw HResultError(STG_E_FILENOTFOUND);
    fileName_ = std::move(fileName);
    readOnly_ = (mode & 0x3) == STGM_READ;
    const std::u16string wide = WideName(fileName_);
    SetErrorInfo(0, nullptr);
    if (forceNew) {
        ThrowIfServiceFailed(StgCreateDocfile(wide.c_str(), mode | STGM_CREATE, 0, root_.Out()));
        return;
    }
    // Opening first costs one open for the usual case, an existing compound
    // file; only when that fails is the kind of file looked at.
    const HRESULT opened = StgOpenStorage(wide.c_str(), nullptr, mode, nullptr, 0, root_.Out());
    if (SUCCEEDED(opened)) return;
    ComPtr<IErrorInfo> why = TakeServiceError();
    if (readOnly_) throw HResultError(opened, std::move(why));
    const HRESULT kind = StgIsStorageFile(wide.c_str());
    if (kind == S_FALSE) throw HResultError(STG_E_FILEALREADYEXISTS, std::move(why));
    if (kind != STG_E_FILENOTFOUND) throw HResultError(kind == S_OK ? opened : kind, std::move(why));
    ThrowIfServiceFailed(StgCreateDocfile(wide.c_str(), mode, 0, root_.Out()));
}

void CStorageFile::SetTimes(const FILETIME* creation, const FILETIME* access, const FILETIME* modification) const {
    if (readOnly_) throw CExceptionMessage(kReadOnlyFileText, STG_E_ACCESSDENIED);
    ThrowIfFailed(StgSetTimes(WideName(fileName_).c_str(), creation, access, modification));
}

void CStorageFile::SwitchToFile(const std::string& fileName) {
    ComPtr<IRootStorage> root_storage;
    ThrowIfFailed(root_.As(IID_IRootStorage, &root_storage));
    // The copy is written whole under a name of its own beside the new name,
    // then takes the new name: a process killed meanwhile leaves no file of
    // that name, never a part of one.
    const std::filesystem::path target(fileName);
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ignored)))
        throw HResultError(STG_E_FILEALREADYEXISTS);
    std::string temporary;
    HRESULT hr = STG_E_FILEALREADYEXISTS;
    std::random_device random;
    for (int attempt = 0; attempt < 16 && hr == STG_E_FILEALREADYEXISTS; ++attempt) {
        temporary = (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp"))
                        .string();
        std::u16string wide = WideName(temporary);
        hr = root_storage->SwitchToFile(wide.data());
    }
    ThrowIfFailed(hr);
    readOnly_ = false;
    if (const int err = RenameWithoutReplacing(temporary, fileName); err != 0) {
        // The file goes on under the temporary name, which it now has.
        fileName_ = temporary;
        throw HResultError(err == EEXIST ? STG_E_FILEALREADYEXISTS : STG_E_ACCESSDENIED);
    }
    fileName_ = fileName;
}
