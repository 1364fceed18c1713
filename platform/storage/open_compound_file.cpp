/*
 * Opens or creates a compound file and hands back its root storage. Both ways check the mode
 * first, get a locked File from the FileSystem, give it to a CompoundFile and wrap that file's
 * node 0 in a StorageObject. After the null check on root, a failure leaves *root null. Creation
 * can also take in the bytes of an existing file, which then become a stream of the new one.
 */
#include "platform/storage/open_compound_file.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/io_error.h"
#include "platform/storage/internal/open_failure.h"
#include "platform/storage/internal/open_mode.h"
#include "platform/storage/internal/storage_object.h"
#include "platform/storage/internal/temporary_file.h"

namespace storage {
namespace {

// A missing file is STG_E_PATHNOTFOUND when its folder is missing too.
HRESULT MissingFile(FileSystem& fs, const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    // Without a slash, or with the only one in front, there is no folder to ask about. For "/a/b"
    // the folder asked about is "/a".
    if (slash == std::string::npos || slash == 0) return STG_E_FILENOTFOUND;
    int err = fs.Exists(path.substr(0, slash));
    return err == ENOENT || err == ENOTDIR ? STG_E_PATHNOTFOUND : STG_E_FILENOTFOUND;
}

HRESULT MakeRoot(std::shared_ptr<CompoundFile> file, DWORD mode, IStorage** root) {
    // The node has to be fetched before the next line moves file away, which leaves the pointer
    // empty.
    std::shared_ptr<ElementNode> node = file->Node(0);
    *root = new StorageObject(std::move(file), std::move(node), mode);
    return S_OK;
}

}  // namespace

HRESULT OpenCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, IStorage** root, std::string* error) {
    return OpenCompoundFile(fs, path, mode, CompoundFile::kCheckWholeUpTo, root, error);
}

HRESULT OpenCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, std::uint64_t check_whole_up_to,
                         IStorage** root, std::string* error) {
    if (root == nullptr) return STG_E_INVALIDPOINTER;
    *root = nullptr;
    if (HRESULT hr = CheckOpenMode(mode); FAILED(hr)) return hr;
    const bool writable = CanWriteWith(mode);
    const std::string full = fs.FullPath(path);
    std::unique_ptr<File> file;
    int err = fs.Open(full, writable ? OpenMode::kReadWrite : OpenMode::kRead,
                      writable ? LockMode::kExclusive : LockMode::kShared, &file);
    if (err != 0) {
        // ENOENT alone cannot tell a missing file from a missing folder, so MissingFile looks at
        // the folder; other errors map directly.
        const HRESULT hr = err == ENOENT ? MissingFile(fs, full) : HresultFromErrno(err, IoOperation::kOpen);
        if (error != nullptr) *error = OpenRefusal(fs, full, hr, err, writable);
        return hr;
    }
    std::shared_ptr<CompoundFile> compound;
    std::string defect;
    if (HRESULT hr = CompoundFile::Open(fs, std::move(file), full, writable, check_whole_up_to, &compound, &defect);
        FAILED(hr)) {
        if (error != nullptr) *error = ContentRefusal(hr, defect);
        return hr;
    }
    // Set only once the contents have been accepted, so a file refused above is not marked for
    // deletion.
    if ((mode & STGM_DELETEONRELEASE) != 0) compound->set_delete_on_release(true);
    return MakeRoot(std::move(compound), mode, root);
}

HRESULT CreateCompoundFile(FileSystem& fs, const std::string& path, DWORD mode, int version, IStorage** root,
                           std::string* error) {
    if (root == nullptr) return STG_E_INVALIDPOINTER;
    *root = nullptr;
    if (HRESULT hr = CheckCreateMode(mode); FAILED(hr)) return hr;
    std::unique_ptr<File> file;
    std::string full;
    std::vector<std::uint8_t> old_bytes;
    bool converted = false;
    if (path.empty()) {
        // An empty path has no name to report or remove later, so full comes from the temporary
        // file.
        if (HRESULT hr = CreateTemporaryFile(fs, &file, &full); FAILED(hr)) return hr;
    } else {
        full = fs.FullPath(path);
        int err;
        if ((mode & STGM_CONVERT) != 0) {
            // Converting needs the old file as it stands, so it is opened without truncation,
            // under the exclusive lock.
            err = fs.Open(full, OpenMode::kReadWrite, LockMode::kExclusive, &file);
            if (err == 0) {
                std::uint64_t size = 0;
                std::size_t done = 0;
                err = file->Size(&size);
                if (err == 0) {
                    old_bytes.resize(static_cast<std::size_t>(size));
                    err = file->ReadAt(0, old_bytes.data(), old_bytes.size(), &done);
                }
                // The file is emptied only after its bytes are in memory; a failed Size or ReadAt
                // leaves it as it was.
                if (err == 0) err = file->Truncate(0);
                converted = err == 0;
            } else if (err == ENOENT) {
                // With nothing to convert this is a plain creation: converted stays false and the
                // result is S_OK. kCreateNew still refuses a file that appeared since the first
                // open.
                err = fs.Open(full, OpenMode::kCreateNew, LockMode::kExclusive, &file);
            }
        } else {
            err = fs.Open(full, (mode & STGM_CREATE) != 0 ? OpenMode::kCreateTruncate : OpenMode::kCreateNew,
                          LockMode::kExclusive, &file);
        }
        if (err != 0) {
            const HRESULT hr = err == ENOENT ? STG_E_PATHNOTFOUND : HresultFromErrno(err, IoOperation::kOpen);
            // The last argument is false so that OpenRefusal does not probe or suggest a read-only
            // open, which is no help to a caller who wants to create.
            if (error != nullptr) *error = err == EEXIST ? "already exists" : OpenRefusal(fs, full, hr, err, false);
            return hr;
        }
    }
    std::shared_ptr<CompoundFile> compound;
    if (HRESULT hr = CompoundFile::Create(fs, std::move(file), full, version, &compound); FAILED(hr)) {
        // Never leave a file that is not a compound file behind.
        fs.Remove(full);
        return hr;
    }
    if ((mode & STGM_DELETEONRELEASE) != 0) compound->set_delete_on_release(true);
    // The two flags say how the file comes to be, not how the root is used, so the root's mode
    // goes without them.
    MakeRoot(std::move(compound), mode & ~(STGM_CREATE | STGM_CONVERT), root);
    if (!converted) return S_OK;
    IStream* contents = nullptr;
    HRESULT hr = (*root)->CreateStream(u"CONTENTS", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &contents);
    for (std::size_t at = 0; SUCCEEDED(hr) && at < old_bytes.size();) {
        // Write takes a 32-bit count, so the bytes go in pieces of at most 1 GiB: 2.5 GiB takes
        // three calls. An empty old file skips the loop and leaves an empty stream, still reported
        // as converted.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(old_bytes.size() - at, 1u << 30));
        hr = contents->Write(old_bytes.data() + at, chunk, nullptr);
        at += chunk;
    }
    if (contents != nullptr) contents->Release();
    if (FAILED(hr)) {
        (*root)->Release();
        *root = nullptr;
        return hr;
    }
    return STG_S_CONVERTED;
}

}  // namespace storage
