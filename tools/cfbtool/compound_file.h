// Opening a compound file and the storages and streams on paths inside it,
// through the public storage interfaces only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/base/com_ptr.h"
#include "platform/storage/os/file_system.h"
#include "platform/storage/storage.h"
#include "tools/cfbtool/path_escape.h"

enum class Access { kRead, kReadWrite };

// The mode children are opened and created with.
DWORD ChildMode(Access access);

// Opens the file (a UTF-8 path) on fs. STG_E_INVALIDNAME for a path that is
// not valid UTF-8; otherwise what StgOpenStorage returns (which posts error
// information on the real file system).
HRESULT OpenCompoundFile(storage::FileSystem& fs, const std::string& file, Access access, ComPtr<IStorage>* root);

// Creates the file; with `replace` an existing file is replaced, else
// STG_E_FILEALREADYEXISTS.
HRESULT CreateCompoundFile(const std::string& file, bool replace, ComPtr<IStorage>* root);

// A name for building a new file next to `file` (in the same folder, so
// that PutInPlace can rename it over `file`), unique to this process.
std::string BuildingName(const std::string& file);

// Renames the finished file `built` to `file` and makes the rename durable:
// a reader, a kill or a power loss sees the old `file` (or none) or the new
// one whole. With `replace` an existing `file` is replaced, else it stays
// and the call fails with EEXIST. 0, or the errno value of the failure
// (`built` is then left where it is).
int PutInPlace(const std::string& built, const std::string& file, bool replace);

// The storages of one open file, opened at most once each: a storage can
// only be open once at a time, so every path through it must share the
// object. Paths are matched without regard to case, as the file's own
// lookup does.
//
// A tree opened for writing makes every change through it one group of
// changes (StgBeginChanges) until Finish, so that a command made of several
// changes reaches the disk whole or not at all: a process killed before
// Finish leaves the file as it was when it was opened. A tree destroyed
// without Finish (a command that failed half way) abandons the group: the
// file stays as it was, in memory and on disk.
class StorageTree {
public:
    StorageTree(ComPtr<IStorage> root, Access access);
    ~StorageTree();

    // Ends the group: writes every change made through the tree with one
    // flush, header last, and makes it durable. S_OK (also for a tree opened
    // for reading), or the flush's error: the file then keeps the state it
    // had when it was opened.
    HRESULT Finish();

    IStorage* Root() const { return root_.get(); }
    Access access() const { return access_; }

    // The storage at `path` (the root for an empty path). STG_E_FILENOTFOUND
    // when a name on it is missing or is a stream, or its entry escape
    // names no such child or one of another name. A name holding a NUL is
    // found by walking its storage's children. The object stays owned by
    // the tree.
    HRESULT Storage(const ElementPath& path, IStorage** storage);

    // The stream at `path`; the caller owns it.
    HRESULT OpenStream(const ElementPath& path, ComPtr<IStream>* stream);

    // Whether the element at `path` (not the root) is a storage. *is_storage
    // is false for a stream; STG_E_FILENOTFOUND when there is no element.
    HRESULT IsStorage(const ElementPath& path, bool* is_storage);

    // Forgets the opened storages at and below `path` (releasing them), for
    // example before the element is destroyed, moved or renamed.
    void Forget(const ElementPath& path);

    // Whether `path` is `ancestor` or lies below it, names compared without
    // regard to case.
    static bool IsWithin(const ElementPath& path, const ElementPath& ancestor);

private:
    static std::u16string Key(const ElementPath& path, std::size_t length);

    ComPtr<IStorage> root_;
    Access access_;
    std::map<std::u16string, ComPtr<IStorage>> opened_;
    bool grouped_ = false;  // a group of changes is open, until Finish
};

// The parent path of a non-empty path and its last name.
ElementPath ParentOf(const ElementPath& path);

// The name as the file's lookup compares it (simple upper-casing), for
// telling whether two names name one element.
std::u16string FoldedName(std::u16string_view name);

// Gives a stream's STATSTG (whose times Stat leaves zero) the times stored
// in its directory entry, which some writers fill (StgGetEntryTimes);
// `parent` is the storage holding it. Other STATSTGs stay as they are.
void AddStoredTimes(IStorage* parent, STATSTG* stat);

// The name of the child of `parent` that `stat` describes, whole as the
// file stores it (StgGetEntryName): a NUL in it ends NameOf's form.
std::u16string ChildName(IStorage* parent, const STATSTG& stat);

// The element name of a STATSTG as UTF-16 (empty when it has none).
std::u16string NameOf(const STATSTG& stat);

// Frees the name of a STATSTG and clears it.
void FreeName(STATSTG* stat);
