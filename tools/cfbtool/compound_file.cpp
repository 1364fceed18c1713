/*
 * Resolves element paths inside a compound file to storages and streams, and opens, creates and
 * publishes the file itself. StorageTree walks a path name by name and keeps each storage it opens
 * in a map under its case-folded path, so later paths through it share the object; streams are
 * opened afresh for the caller. Each child is opened through OpenChild, which chooses between
 * lookup by name, by directory entry and by walking. A group of changes begun by the constructor
 * is ended by Finish, or abandoned by the destructor when Finish never ran.
 */
#include "tools/cfbtool/compound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>

#include "platform/storage/open_compound_file.h"
#include "platform/text/utf.h"

namespace {

constexpr DWORD kReadRootMode = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The entry of the child of `parent` named exactly `name`, found by walking
// its children: a name holding a NUL cannot be passed to a lookup.
HRESULT FindByWalking(IStorage* parent, std::u16string_view name, DWORD* entry) {
    ComPtr<IEnumSTATSTG> children;
    HRESULT hr = parent->EnumElements(0, nullptr, 0, children.Out());
    if (FAILED(hr)) return hr;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = children->Next(1, &stat, &fetched);
        if (FAILED(hr)) return hr;
        // The end of the enumeration gives the same code as a failed lookup by name, which
        // IsStorage relies on to try the element as a stream.
        if (hr != S_OK || fetched != 1) return STG_E_FILENOTFOUND;
        // The name can go at once: ChildName asks for the stored one by entry number. Should that
        // fail, NameOf sees the null pointer and gives an empty name, which matches no name
        // holding a NUL.
        FreeName(&stat);
        const bool same = ChildName(parent, stat) == name;
        if (same) {
            *entry = stat.reserved;
            return S_OK;
        }
    }
}

// Opens the child `name` of `parent` as `iid` (IID_IStorage or IID_IStream):
// by its entry when the name has one (checking the name typed before it),
// by walking the children for a name holding a NUL, else by name.
HRESULT OpenChild(IStorage* parent, const PathName& name, DWORD mode, REFIID iid, void** out) {
    *out = nullptr;
    DWORD entry = name.entry;
    if (!name.ByEntry()) {
        if (name.find(u'\0') == std::u16string::npos) {
            if (iid == IID_IStorage)
                return parent->OpenStorage(name.c_str(), nullptr, mode, nullptr, 0, reinterpret_cast<IStorage**>(out));
            return parent->OpenStream(name.c_str(), nullptr, mode, 0, reinterpret_cast<IStream**>(out));
        }
        if (HRESULT hr = FindByWalking(parent, name, &entry); FAILED(hr)) return hr;
    }
    // An entry number alone ("\#12") is taken as it is. With a name before it, "item\#12" opens
    // entry 12 only if its stored name also folds to "ITEM", so a number that now belongs to
    // another element is refused.
    if (!name.empty()) {
        OLECHAR stored[kMaxEntryNameUnits + 1];
        ULONG length = 0;
        if (HRESULT hr = StgGetEntryName(parent, entry, stored, &length); FAILED(hr)) return hr;
        if (FoldedName(std::u16string_view(stored, length)) != FoldedName(name)) return STG_E_FILENOTFOUND;
    }
    return StgOpenEntry(parent, entry, mode, iid, out);
}

}  // namespace

// Children are opened exclusively even for reading, because structured storage accepts no other
// sharing mode below the root; only the root uses kReadRootMode.
DWORD ChildMode(Access access) {
    return access == Access::kRead ? STGM_READ | STGM_SHARE_EXCLUSIVE : kWriteMode;
}

HRESULT OpenCompoundFile(storage::FileSystem& fs, const std::string& file, Access access, ComPtr<IStorage>* root) {
    std::u16string name;
    if (!Utf8ToUtf16(file, InvalidUtf::kReject, &name)) return STG_E_INVALIDNAME;
    const DWORD mode = access == Access::kRead ? kReadRootMode : kWriteMode;
    // The real file system through StgOpenStorage, which says why an open
    // failed (error information).
    if (&fs == &storage::DefaultFileSystem()) return StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, root->Out());
    // This call takes the UTF-8 path itself, so the conversion above serves here only to reject a
    // malformed one.
    return storage::OpenCompoundFile(fs, file, mode, root->Out());
}

HRESULT CreateCompoundFile(const std::string& file, bool replace, ComPtr<IStorage>* root) {
    std::u16string name;
    if (!Utf8ToUtf16(file, InvalidUtf::kReject, &name)) return STG_E_INVALIDNAME;
    // Leaving out STGM_CREATE means STGM_FAILIFTHERE, whose value is zero: an existing file then
    // makes the call fail.
    return StgCreateDocfile(name.c_str(), kWriteMode | (replace ? STGM_CREATE : 0), 0, root->Out());
}

std::string BuildingName(const std::string& file) { return file + ".building-" + std::to_string(::getpid()); }

int PutInPlace(const std::string& built, const std::string& file, bool replace) {
    // RENAME_NOREPLACE makes the existence test and the rename one step, so a file that appears
    // just before the rename is not overwritten.
    const int renamed = replace ? std::rename(built.c_str(), file.c_str())
                                : ::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) return errno;
    // The new name lives in the folder: sync it too.
    const std::size_t slash = file.rfind('/');
    // "a.doc" gives ".", "/a.doc" gives "/", and "out/a.doc" gives "out".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    // errno is saved before close, which may change it.
    const int synced = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return synced;
}

StorageTree::StorageTree(ComPtr<IStorage> root, Access access) : root_(std::move(root)), access_(access) {
    grouped_ = access_ == Access::kReadWrite && SUCCEEDED(StgBeginChanges(root_.get()));
}

StorageTree::~StorageTree() {
    if (!grouped_) return;
    // StgEndChanges alone would write the group, as it does in Finish, so the changes must be
    // abandoned first.
    StgAbandonChanges(root_.get());
    StgEndChanges(root_.get());
}

HRESULT StorageTree::Finish() {
    if (!grouped_) return S_OK;
    // Cleared before the flush, so that the destructor does not end the group a second time when
    // the flush fails.
    grouped_ = false;
    if (HRESULT hr = StgEndChanges(root_.get()); FAILED(hr)) return hr;
    return root_->Commit(STGC_DEFAULT);
}

// Joins the first `length` names: "Data" and "Item\#12" give "/DATA/ITEM\#12". The entry suffix
// keeps twins apart in the map.
std::u16string StorageTree::Key(const ElementPath& path, std::size_t length) {
    std::u16string key;
    for (std::size_t i = 0; i < length; ++i) {
        key += u'/';
        key += FoldedName(path[i]);
        if (path[i].ByEntry()) key += u"\\#" + Utf8ToUtf16(std::to_string(path[i].entry));
    }
    return key;
}

HRESULT StorageTree::Storage(const ElementPath& path, IStorage** storage) {
    IStorage* current = root_.get();
    for (std::size_t depth = 1; depth <= path.size(); ++depth) {
        // The reference stays valid while the map grows. A failed open erases its slot, so the map
        // holds opened storages only.
        ComPtr<IStorage>& slot = opened_[Key(path, depth)];
        if (!slot) {
            const HRESULT hr = OpenChild(current, path[depth - 1], ChildMode(access_), IID_IStorage,
                                         reinterpret_cast<void**>(slot.Out()));
            if (FAILED(hr)) {
                opened_.erase(Key(path, depth));
                *storage = nullptr;
                return hr;
            }
        }
        current = slot.get();
    }
    *storage = current;
    return S_OK;
}

// `path` must not be empty: both ParentOf and back() need a last name.
HRESULT StorageTree::OpenStream(const ElementPath& path, ComPtr<IStream>* stream) {
    IStorage* parent = nullptr;
    const HRESULT hr = Storage(ParentOf(path), &parent);
    if (FAILED(hr)) return hr;
    return OpenChild(parent, path.back(), ChildMode(access_), IID_IStream, reinterpret_cast<void**>(stream->Out()));
}

HRESULT StorageTree::IsStorage(const ElementPath& path, bool* is_storage) {
    IStorage* storage = nullptr;
    HRESULT hr = Storage(path, &storage);
    // Only "not found" leads on to the stream attempt; any other error is final. A storage found
    // here stays open in the tree for later calls.
    if (SUCCEEDED(hr) || hr != STG_E_FILENOTFOUND) {
        *is_storage = SUCCEEDED(hr);
        return hr;
    }
    ComPtr<IStream> stream;
    hr = OpenStream(path, &stream);
    *is_storage = false;
    return hr;
}

void StorageTree::Forget(const ElementPath& path) {
    const std::u16string prefix = Key(path, path.size());
    for (auto it = opened_.begin(); it != opened_.end();) {
        const std::u16string& key = it->first;
        // The "/" test keeps siblings apart: the prefix "/DATA" drops "/DATA/ITEM" but not
        // "/DATABASE". An empty path drops every opened storage except the root, which is not in
        // the map.
        const bool below = key.compare(0, prefix.size(), prefix) == 0 &&
                           (key.size() == prefix.size() || key[prefix.size()] == u'/');
        it = below ? opened_.erase(it) : std::next(it);
    }
}

bool StorageTree::IsWithin(const ElementPath& path, const ElementPath& ancestor) {
    // The size test comes first because Key would otherwise index past the end of a shorter path.
    return path.size() >= ancestor.size() && Key(path, ancestor.size()) == Key(ancestor, ancestor.size());
}

std::u16string ChildName(IStorage* parent, const STATSTG& stat) {
    OLECHAR stored[kMaxEntryNameUnits + 1];
    ULONG length = 0;
    if (FAILED(StgGetEntryName(parent, stat.reserved, stored, &length))) return NameOf(stat);
    return std::u16string(stored, length);
}

void AddStoredTimes(IStorage* parent, STATSTG* stat) {
    if (stat->type != STGTY_STREAM) return;
    FILETIME created{}, modified{};
    if (FAILED(StgGetEntryTimes(parent, stat->reserved, &created, &modified))) return;
    stat->ctime = created;
    stat->mtime = modified;
}

std::u16string FoldedName(std::u16string_view name) {
    std::u16string folded;
    // Folds one UTF-16 unit at a time, so the length never changes; towupper follows the process's
    // locale.
    for (char16_t c : name) folded += static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    return folded;
}

ElementPath ParentOf(const ElementPath& path) { return ElementPath(path.begin(), path.end() - 1); }

std::u16string NameOf(const STATSTG& stat) { return stat.pwcsName == nullptr ? std::u16string() : stat.pwcsName; }

void FreeName(STATSTG* stat) {
    CoTaskMemFree(stat->pwcsName);
    stat->pwcsName = nullptr;
}
