#include "library/storage_file.h"

#include <utility>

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
    std::u16string wide = WideName(fileName);
    ThrowIfFailed(root_storage->SwitchToFile(wide.data()));
    fileName_ = fileName;
    readOnly_ = false;
}
