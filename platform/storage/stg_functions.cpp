// The Stg* functions: the engine over the real file system.
#include <cerrno>

#include "platform/storage/internal/header.h"
#include "platform/storage/internal/io_error.h"
#include "platform/storage/internal/open_failure.h"
#include "platform/storage/internal/open_mode.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/storage.h"
#include "platform/text/utf.h"

using storage::DefaultFileSystem;

namespace {

// Posts the reason of a failed open or create (an empty one clears the
// thread's error object) and returns hr.
HRESULT Posted(HRESULT hr, const std::string& path, const std::string& reason) {
    // A success skips the post, so it leaves the thread's error object as it was.
    if (FAILED(hr)) storage::PostOpenFailure(path, reason);
    return hr;
}

}  // namespace

HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** ppstg) {
    if (HRESULT hr = storage::CheckCreateMode(mode); FAILED(hr)) return Posted(hr, {}, {});
    if (ppstg == nullptr) return Posted(STG_E_INVALIDPOINTER, {}, {});
    *ppstg = nullptr;
    if (reserved != 0) return Posted(STG_E_INVALIDPARAMETER, {}, {});
    // A null name is allowed and becomes an empty path below; refusing the empty string here keeps
    // the two cases apart.
    if (name != nullptr && name[0] == 0) return Posted(STG_E_INVALIDNAME, {}, {});
    std::string path = name == nullptr ? std::string() : Utf16ToUtf8(name);
    std::string reason;
    // Posted takes reason by reference, so it sees the text the create call stored while the
    // arguments were being evaluated. A by-value parameter could be copied before that.
    return Posted(storage::CreateCompoundFile(DefaultFileSystem(), path, mode, 3, ppstg, &reason), path, reason);
}

HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** ppstg) {
    if (ppstg == nullptr) return Posted(STG_E_INVALIDPOINTER, {}, {});
    *ppstg = nullptr;
    if (reserved != 0) return Posted(STG_E_INVALIDPARAMETER, {}, {});
    if (name == nullptr && priority == nullptr) return Posted(STG_E_INVALIDNAME, {}, {});
    // This also stops a null name that came with a priority storage, which the line above lets
    // through, so name[0] below is not read through a null pointer.
    if (priority != nullptr || exclude != nullptr) return Posted(STG_E_INVALIDPARAMETER, {}, {});
    if (name[0] == 0) return Posted(STG_E_FILENOTFOUND, {}, {});
    const std::string path = Utf16ToUtf8(name);
    std::string reason;
    return Posted(storage::OpenCompoundFile(DefaultFileSystem(), path, mode, ppstg, &reason), path, reason);
}

HRESULT StgIsStorageFile(const OLECHAR* name) {
    if (name == nullptr) return STG_E_INVALIDNAME;
    if (name[0] == 0) return STG_E_FILENOTFOUND;
    storage::FileSystem& fs = DefaultFileSystem();
    std::unique_ptr<storage::File> file;
    // Asks for no lock, as the probe only reads the first few bytes.
    int err = fs.Open(Utf16ToUtf8(name), storage::OpenMode::kRead, storage::LockMode::kNone, &file);
    if (err != 0) return storage::HresultFromErrno(err, storage::IoOperation::kOpen);
    std::uint8_t bytes[8];
    std::size_t done = 0;
    // A file shorter than 8 bytes need not be an error: done carries the number of bytes read, and
    // HasSignature judges by it.
    if (int read_err = file->ReadAt(0, bytes, sizeof bytes, &done))
        return storage::HresultFromErrno(read_err, storage::IoOperation::kRead);
    return storage::HasSignature(bytes, done) ? S_OK : S_FALSE;
}

// The creation time parameter is unnamed because its value is not used.
HRESULT StgSetTimes(const OLECHAR* name, const FILETIME*, const FILETIME* atime, const FILETIME* mtime) {
    if (name == nullptr) return STG_E_INVALIDNAME;
    if (name[0] == 0) return STG_E_FILENOTFOUND;
    // A null or zero time leaves that time unchanged.
    auto ticks = [](const FILETIME* t) -> std::uint64_t {
        // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and
        // low 2 give 4294967298.
        return t == nullptr ? 0 : (static_cast<std::uint64_t>(t->dwHighDateTime) << 32) | t->dwLowDateTime;
    };
    const std::uint64_t a = ticks(atime);
    const std::uint64_t m = ticks(mtime);
    storage::FileSystem& fs = DefaultFileSystem();
    std::string path = Utf16ToUtf8(name);
    // With nothing to set, the path is still checked for existence, so a missing file is reported
    // rather than passed over. Otherwise a null pointer tells SetTimes which time to leave alone.
    int err = (a == 0 && m == 0) ? fs.Exists(path) : fs.SetTimes(path, a != 0 ? &a : nullptr, m != 0 ? &m : nullptr);
    return storage::HresultFromErrno(err, storage::IoOperation::kWrite);
}
