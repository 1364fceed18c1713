#include "library/storage_file.h"

#include <utility>

#include "library/method_guard.h"
#include "library/narrow_name.h"

CStorageFile::CStorageFile(std::string fileName, bool forceNew, DWORD mode) {
    if (fileName.empty()) throw HResultError(STG_E_FILENOTFOUND);
    fileName_ = std::move(fileName);
    const std::u16string wide = WideName(fileName_);
    if (forceNew) {
        ThrowIfFailed(StgCreateDocfile(wide.c_str(), mode | STGM_CREATE, 0, root_.Out()));
        return;
    }
    // Opening first costs one open for the usual case, an existing compound
    // file; only when that fails is the kind of file looked at.
    const HRESULT opened = StgOpenStorage(wide.c_str(), nullptr, mode, nullptr, 0, root_.Out());
    if (SUCCEEDED(opened)) return;
    const HRESULT kind = StgIsStorageFile(wide.c_str());
    if (kind == S_FALSE) throw HResultError(STG_E_FILEALREADYEXISTS);
    if (kind != STG_E_FILENOTFOUND) throw HResultError(kind == S_OK ? opened : kind);
    ThrowIfFailed(StgCreateDocfile(wide.c_str(), mode, 0, root_.Out()));
}

void CStorageFile::SetTimes(const FILETIME* creation, const FILETIME* access, const FILETIME* modification) const {
    ThrowIfFailed(StgSetTimes(WideName(fileName_).c_str(), creation, access, modification));
}

void CStorageFile::SwitchToFile(const std::string& fileName) {
    ComPtr<IRootStorage> root_storage;
    ThrowIfFailed(root_.As(IID_IRootStorage, &root_storage));
    std::u16string wide = WideName(fileName);
    ThrowIfFailed(root_storage->SwitchToFile(wide.data()));
    fileName_ = fileName;
}
