/*
 * Reads hive files into trees, caches each tree with the identity of the file it came from, and
 * writes changed trees back. A read compares the file's present identity with the cached one and
 * loads again only when they differ; the .reg fragments of two folders are cached in the same way
 * as one merged tree. Changes run in a batch: Update locks the folder, takes the tree out of the
 * cache and applies the change, and EndBatch saves what changed before the locks go. generation_
 * rises when cached trees are replaced or taken out, so pointers handed out earlier may be stale
 * once it has moved.
 */
#include "platform/registry/hive_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/hresult.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/trouble.h"

namespace {

std::string ErrnoText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// A full disk and an exhausted quota are told apart; other failures, a read-only file system among
// them, count as access denied.
LONG CodeForErrno(int error) { return error == ENOSPC || error == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED; }

FILETIME FileTimeOf(const struct timespec& time) {
    // A FILETIME counts 100-nanosecond ticks from 1601 and a timespec counts from 1970, hence the
    // seconds added before scaling. The remainder below a tick is dropped: 250 ns gives 2 ticks.
    // The casts then split the 64-bit count into its low and high halves.
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(time.tv_sec) + 11644473600ull) * 10000000ull + static_cast<ULONGLONG>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

long long Nanoseconds(const struct timespec& time) {
    // Seconds and fraction in one number, so that two writes within the same second can still be
    // told apart: 1 s and 5 ns is 1000000005.
    return static_cast<long long>(time.tv_sec) * 1000000000ll + time.tv_nsec;
}

HiveStore::FileIdentity IdentityOf(const struct stat& info) {
    // A file put in place by rename has another inode, and an edit in place moves the modification
    // time. The change time also moves when only owner or mode change, so a cached verdict of
    // OwnedByRoot is then dropped too.
    return HiveStore::FileIdentity{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                                   Nanoseconds(info.st_ctim)};
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "hive.reg" gives ".", "/hive.reg" gives "/", and "/etc/hive.reg" gives "/etc".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What a file's type is, for the message refusing it.
std::string NotARegularFile(const std::string& path, mode_t mode) {
    const char* kind = S_ISFIFO(mode)                    ? "a named pipe"
                       : S_ISDIR(mode)                   ? "a folder"
                       : S_ISSOCK(mode)                  ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                         : "a special file";
    return path + ": not a regular file (" + kind + ")";
}

// True when a privileged process may use what `info` describes: owned by
// root and writable by nobody else.
bool OwnedByRoot(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Creates `folder` and its missing parents.
bool MakeFolders(const std::string& folder, mode_t mode, int* error) {
    // Starts at 1 so that a leading "/" is not taken for a folder to create. For "/a/b" it stops
    // at 2 to make "/a" and at 4 to make "/a/b".
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file as well, so only this check tells whether the path
    // really ends in a folder.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from `done`. On failure errno
        // is left as write set it, for the caller's message.
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Makes a rename inside the folder last through a crash, since the new name is part of the
// folder's own data. Failures are ignored: the files are already in place by then.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// An exclusive advisory lock on a folder's "registry.lock", held while the
// object lives. The lock file is opened without blocking and must be a
// regular file.
class FolderLock {
public:
    FolderLock() = default;
    // Not copyable, as two objects would close the same descriptor.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    // Waits without a time limit until another holder lets go. On a failure after the open, fd_
    // stays set and the destructor closes it. The lock file is not deleted on release: a process
    // waiting on the deleted file and another creating a new one could then both hold "the" lock.
    LONG Acquire(const std::string& folder, bool for_everyone, std::string* error_text) {
        int error = 0;
        if (!MakeFolders(folder, for_everyone ? 0755 : 0700, &error)) {
            *error_text = ErrnoText("cannot create the registry folder", folder, error);
            return CodeForErrno(error);
        }
        const std::string path = folder + "/registry.lock";
        // O_NOFOLLOW makes the open fail when the name is a symbolic link, so the lock is not
        // taken on a file elsewhere.
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error = errno;
            *error_text = ErrnoText("cannot lock", path, error);
            return CodeForErrno(error);
        }
        struct stat info;
        if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            *error_text = NotARegularFile(path, info.st_mode) + "; remove it";
            return ERROR_ACCESS_DENIED;
        }
        // A signal may interrupt the wait; only other errors end it.
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = errno;
                *error_text = ErrnoText("cannot lock", path, error);
                return CodeForErrno(error);
            }
        }
        return ERROR_SUCCESS;
    }

private:
    int fd_ = -1;
};

}  // namespace

// The state of one run of changes: the locks it holds and the trees it has taken out of the cache.
// Destroying it releases the locks and discards whatever trees are still in it.
struct HiveStore::Batch {
    struct Hive {
        std::unique_ptr<HiveKey> tree;
        bool changed = false;
        bool for_everyone = false;
    };
    std::map<std::string, std::unique_ptr<FolderLock>> locks;  // by folder
    std::map<std::string, Hive> hives;                          // by path
};

HiveStore::OwnedFd& HiveStore::OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HiveStore::OwnedFd::~OwnedFd() {
    if (fd_ >= 0) close(fd_);
}

// Defined here, where Batch is complete, because destroying the pointer to it needs the full type.
HiveStore::HiveStore() = default;
HiveStore::~HiveStore() = default;

// Success does not mean that a file was read. A missing file gives an empty tree with `present`
// false, and a file ignored for its owner or mode gives an empty tree with `present` true. Other
// failures return a code with *error_text set, and callers then discard `loaded`.
LONG HiveStore::Load(const std::string& path, bool trusted_only, CachedHive* loaded, std::string* error_text) {
    *loaded = CachedHive{};
    loaded->tree = std::make_unique<HiveKey>(std::u16string());
    // Never blocks: a named pipe opens at once and is refused below.
    OwnedFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;  // no such file: an empty hive
        *error_text = ErrnoText("cannot open", path, errno);
        return ERROR_ACCESS_DENIED;
    }
    struct stat info;
    // Asks the open descriptor, not the path, so that the checks below concern the very file that
    // is read, even if the path is replaced meanwhile.
    if (fstat(file.get(), &info) != 0) {
        *error_text = ErrnoText("cannot read", path, errno);
        return ERROR_ACCESS_DENIED;
    }
    if (!S_ISREG(info.st_mode)) {
        *error_text = NotARegularFile(path, info.st_mode);
        return ERROR_BADKEY;
    }
    if (trusted_only && !OwnedByRoot(info)) {
        ReportOnce(path + ": ignored, since it is not owned by root or is writable by others");
        // The identity is recorded for an ignored file too, so the cached empty tree serves until
        // the file changes, for instance by a chown.
        loaded->present = true;
        loaded->identity = IdentityOf(info);
        loaded->file = std::move(file);
        return ERROR_SUCCESS;
    }
    // Checked before the buffer is sized from st_size.
    if (info.st_size > kMaxHiveFileSize) {
        *error_text = path + ": file too large for a registry hive (" + std::to_string(info.st_size) + " bytes)";
        return ERROR_BADKEY;
    }
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        // Reads at most the size seen by fstat; what is appended meanwhile is left out.
        const ssize_t got = pread(file.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error_text = ErrnoText("cannot read", path, errno);
            return ERROR_ACCESS_DENIED;
        }
        if (got == 0) break;  // shortened meanwhile: parse what is there
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    HiveParseError parse_error;
    if (!ParseHive(text, loaded->tree.get(), &parse_error)) {
        *error_text = path + " line " + std::to_string(parse_error.line) + ": " + parse_error.message;
        loaded->tree.reset();
        return ERROR_BADKEY;
    }
    loaded->present = true;
    // Taken before the content was read, so a write during the read shows as a different identity
    // at the next check and the file is loaded again.
    loaded->identity = IdentityOf(info);
    loaded->modified = FileTimeOf(info.st_mtim);
    // Keeping the file open keeps its inode number in use. Otherwise a deleted file's number could
    // go to a new file, which might then pass for the cached one.
    loaded->file = std::move(file);
    return ERROR_SUCCESS;
}

void HiveStore::Replace(const std::string& path, CachedHive loaded) {
    // Destroys the tree cached under this path before, so pointers to it end here.
    cache_[path] = std::move(loaded);
    ++generation_;
}

LONG HiveStore::Read(const std::string& path, bool trusted_only, const HiveKey** tree, FILETIME* modified,
                     std::string* error_text) {
    // Inside a batch, reads see the pending changes. The time is zero, as the tree does not stand
    // for a saved file.
    if (batch_ != nullptr) {
        const auto in_batch = batch_->hives.find(path);
        if (in_batch != batch_->hives.end()) {
            *tree = in_batch->second.tree.get();
            if (modified != nullptr) *modified = FILETIME{};
            return ERROR_SUCCESS;
        }
    }
    // Creates an entry with a null tree for a path not seen before; a null tree counts as not
    // loaded.
    CachedHive& cached = cache_[path];
    bool current = false;
    if (cached.tree != nullptr) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0) {
            current = cached.present && cached.identity == IdentityOf(info);
        } else {
            // A file still missing matches an empty hive cached while it was missing. Any other
            // stat error forces a load, which reports it.
            current = (errno == ENOENT || errno == ENOTDIR) && !cached.present;
        }
    }
    if (!current) {
        CachedHive loaded;
        const LONG rc = Load(path, trusted_only, &loaded, error_text);
        // The old entry stays in the cache but is not handed out, and the next read tries again.
        if (rc != ERROR_SUCCESS) return rc;
        Replace(path, std::move(loaded));
    }
    const CachedHive& now = cache_[path];
    *tree = now.tree.get();
    if (modified != nullptr) *modified = now.modified;
    return ERROR_SUCCESS;
}

// Checks without opening anything. A folder's identity changes when a name is added, removed or
// renamed in it, but not when a file is edited in place, so the files are checked one by one as
// well. A missing folder is held as a default FileIdentity, so its appearing is noticed too.
bool HiveStore::FragmentsCurrent(const std::vector<std::string>& folders) const {
    if (fragments_.tree == nullptr || fragments_.folders.size() != folders.size()) return false;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        struct stat info;
        const bool present = stat(folders[i].c_str(), &info) == 0;
        if (fragments_.folders[i].first != folders[i] ||
            fragments_.folders[i].second != (present ? IdentityOf(info) : FileIdentity{}))
            return false;
    }
    for (const Fragment& fragment : fragments_.files) {
        struct stat info;
        if (stat(fragment.path.c_str(), &info) != 0 || IdentityOf(info) != fragment.identity) return false;
    }
    return true;
}

LONG HiveStore::LoadFragments(const RegistryPlaces& places, const std::vector<std::string>& folders,
                              std::string* error_text) {
    FragmentSet loaded;
    std::map<std::string, std::string> by_name;  // file name -> path; later folders replace earlier ones
    for (const std::string& folder : folders) {
        struct stat info;
        const bool present = stat(folder.c_str(), &info) == 0;
        // Recorded before the listing, so a file added while it runs makes the set out of date
        // rather than going unnoticed.
        loaded.folders.emplace_back(folder, present ? IdentityOf(info) : FileIdentity{});
        if (!present) continue;
        if (places.privileged && !OwnedByRoot(info)) {
            ReportOnce(folder + ": ignored, since it is not owned by root or is writable by others");
            continue;
        }
        DIR* listing = opendir(folder.c_str());
        if (listing == nullptr) continue;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            // A bare ".reg" and other hidden files are skipped; "a.reg" is the shortest kind of
            // name taken.
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".reg") != 0 || name[0] == '.') continue;
            // The system hive lies in the same folder but is not a fragment.
            if (folder == places.admin_folder && name == kSystemHiveFileName) continue;
            // A file in a later folder replaces the whole file of the same name, not just the
            // values they share.
            by_name[name] = folder + "/" + name;
        }
        closedir(listing);
    }
    loaded.tree = std::make_unique<HiveKey>(std::u16string());
    // The map yields names in order, whatever their folder, and later files win. With "10.reg" and
    // "20.reg" in the package folder and "10.reg" in the admin folder, the admin "10.reg" is
    // merged first and the package "20.reg" over it. One file that fails to load fails the whole
    // set.
    for (const auto& [name, path] : by_name) {
        CachedHive file;
        const LONG rc = Load(path, places.privileged, &file, error_text);
        if (rc != ERROR_SUCCESS) return rc;
        MergeInto(*loaded.tree, *file.tree);
        // MergeInto has copied the values, so each file's own tree can be kept for FragmentHolding
        // to search.
        loaded.files.push_back(Fragment{path, file.identity, std::move(file.file), std::move(file.tree)});
    }
    fragments_ = std::move(loaded);
    ++generation_;
    return ERROR_SUCCESS;
}

LONG HiveStore::ReadFragments(const RegistryPlaces& places, const HiveKey** tree, std::string* error_text) {
    std::vector<std::string> folders{places.package_folder};
    // The admin folder comes second so that its files take precedence. When both places are one
    // folder it is listed once.
    if (places.admin_folder != places.package_folder) folders.push_back(places.admin_folder);
    if (!FragmentsCurrent(folders)) {
        const LONG rc = LoadFragments(places, folders, error_text);
        if (rc != ERROR_SUCCESS) {
            // Drops the outdated set instead of serving it, so the next call loads again.
            fragments_ = FragmentSet{};
            ++generation_;
            return rc;
        }
    }
    *tree = fragments_.tree.get();
    return ERROR_SUCCESS;
}

std::string HiveStore::FragmentHolding(const std::vector<std::u16string>& names) const {
    // Searches from the file merged last, so of several fragments with the key it names the one
    // whose values took precedence. It looks at the set ReadFragments last loaded; an empty string
    // means no fragment has the key.
    for (auto it = fragments_.files.rbegin(); it != fragments_.files.rend(); ++it)
        if (FindKey(*it->tree, names) != nullptr) return it->path;
    return {};
}

// Hands out the batch's own tree for `path`. A second change to the same hive gets the same tree
// and so builds on the first.
LONG HiveStore::TreeToChange(Batch& batch, const std::string& path, bool for_everyone, HiveKey** tree,
                             std::string* error_text) {
    const auto known = batch.hives.find(path);
    if (known != batch.hives.end()) {
        *tree = known->second.tree.get();
        return ERROR_SUCCESS;
    }
    const std::string folder = FolderOf(path);
    // One lock serves every hive of a folder. A second flock through another open of the same file
    // would wait for the first, which this batch itself holds. The lock comes before the freshness
    // check below, so that other writers using it cannot replace the file between that check and
    // the save.
    if (batch.locks.count(folder) == 0) {
        auto lock = std::make_unique<FolderLock>();
        const LONG rc = lock->Acquire(folder, for_everyone, error_text);
        if (rc != ERROR_SUCCESS) return rc;
        batch.locks.emplace(folder, std::move(lock));
    }
    // The cached tree serves when the file is still the one it was read
    // from; it leaves the cache, which gets the saved tree back.
    std::unique_ptr<HiveKey> found;
    auto cached = cache_.find(path);
    if (cached != cache_.end() && cached->second.tree != nullptr) {
        struct stat info;
        const bool present = stat(path.c_str(), &info) == 0;
        if (present ? cached->second.present && cached->second.identity == IdentityOf(info)
                    : (errno == ENOENT || errno == ENOTDIR) && !cached->second.present)
            found = std::move(cached->second.tree);
        // The entry goes even when it is out of date: the tree is then loaded again below, and the
        // batch becomes the owner of the current one.
        cache_.erase(cached);
        ++generation_;
    }
    if (found == nullptr) {
        CachedHive fresh;
        const LONG rc = Load(path, false, &fresh, error_text);
        if (rc != ERROR_SUCCESS) return rc;
        found = std::move(fresh.tree);
    }
    *tree = found.get();
    // Moving the unique_ptr leaves the HiveKey where it is, so *tree stays valid.
    batch.hives.emplace(path, Batch::Hive{std::move(found), false, for_everyone});
    return ERROR_SUCCESS;
}

LONG HiveStore::Update(const std::string& path, bool for_everyone, const std::function<LONG(HiveKey&, bool*)>& change,
                       std::string* error_text) {
    // Outside a batch the change gets one of its own and is saved before returning. Inside one it
    // only marks the hive, and errors from saving appear at EndBatch.
    const bool own_batch = batch_ == nullptr;
    if (own_batch) BeginBatch();
    HiveKey* tree = nullptr;
    LONG rc = TreeToChange(*batch_, path, for_everyone, &tree, error_text);
    bool changed = false;
    if (rc == ERROR_SUCCESS) rc = change(*tree, &changed);
    // Only a change that succeeds and reports `changed` leads to a write.
    if (rc == ERROR_SUCCESS && changed) batch_->hives[path].changed = true;
    if (!own_batch) return rc;
    const LONG ended = EndBatch(error_text);
    // An error from the change comes before one from ending the batch.
    return rc != ERROR_SUCCESS ? rc : ended;
}

// Takes no locks yet; each folder is locked at its first change.
void HiveStore::BeginBatch() { batch_ = std::make_unique<Batch>(); }

void HiveStore::AbandonBatch() {
    // Releases the locks and discards the changed trees. These had left the cache, so the next
    // read loads the files as they are on disk.
    batch_.reset();
    ++generation_;
}

// Writes the tree to a temporary file and renames it over `path`, so a reader finds either the old
// content or the new, never a part. The caller holds the folder's lock, which keeps other writers
// using it away from the shared temporary name.
LONG HiveStore::Save(const std::string& path, bool for_everyone, CachedHive* saved, std::string* error_text) {
    struct stat old;
    const bool replaces = stat(path.c_str(), &old) == 0;
    const std::string text =
        WriteHive(*saved->tree, FileNameOf(path), replaces ? static_cast<std::size_t>(old.st_size) : 0);
    if (static_cast<off_t>(text.size()) > kMaxHiveFileSize) {  // it could not be read back
        *error_text = path + ": the change would make the hive file larger than " +
                      std::to_string(kMaxHiveFileSize >> 20) + " MiB";
        return ERROR_DISK_FULL;
    }
    // In the same folder, hence on the same file system, as rename requires.
    const std::string temp_path = path + ".tmp";
    unlink(temp_path.c_str());  // a leftover of a killed writer, or something else put there
    // With O_EXCL the open succeeds only by creating the file, so nothing already under that name
    // is written to.
    OwnedFd temp(
        open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, for_everyone ? 0644 : 0600));
    if (temp.get() < 0) {
        const int error = errno;
        *error_text = ErrnoText("cannot create", temp_path, error);
        return CodeForErrno(error);
    }
    const auto fail = [&](const char* what, const std::string& file) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        unlink(temp_path.c_str());
        *error_text = ErrnoText(what, file, error);
        return CodeForErrno(error);
    };
    // The data must reach the disk before the rename, or a crash could leave the hive's name on an
    // incomplete file.
    if (!WriteAll(temp.get(), text) || fsync(temp.get()) != 0) return fail("cannot write", temp_path);
    // Keep the mode of the file replaced (a system hive readable by all).
    if (replaces) fchmod(temp.get(), old.st_mode & 07777);
    if (rename(temp_path.c_str(), path.c_str()) != 0) return fail("cannot replace", path);
    struct stat info;
    // Taken after the chmod and the rename, since both can move the change time; an earlier
    // identity would make the next read load the file again.
    if (fstat(temp.get(), &info) == 0) {
        saved->present = true;
        saved->identity = IdentityOf(info);
        saved->modified = FileTimeOf(info.st_mtim);
        saved->file = std::move(temp);
    } else {
        // The file is saved, but without its identity the tree could not be checked later. A null
        // tree tells EndBatch not to cache it.
        saved->tree.reset();
    }
    return ERROR_SUCCESS;
}

LONG HiveStore::EndBatch(std::string* error_text) {
    // Moved to a local so that no batch is open any more, while the locks last until this function
    // returns.
    std::unique_ptr<Batch> batch = std::move(batch_);
    LONG result = ERROR_SUCCESS;
    std::vector<std::string> folders;
    for (auto& [path, hive] : batch->hives) {
        if (!hive.changed) {
            // Unchanged: cached again, as read.
            CachedHive kept;
            struct stat info;
            if (stat(path.c_str(), &info) == 0) {
                kept.present = true;
                kept.identity = IdentityOf(info);
                kept.modified = FileTimeOf(info.st_mtim);
                kept.file = OwnedFd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            }
            kept.tree = std::move(hive.tree);
            Replace(path, std::move(kept));
            continue;
        }
        // After the first failure no further hive is written, but those saved before it stay
        // saved. The skipped trees go with the batch, and the next read takes those hives from
        // disk.
        if (result != ERROR_SUCCESS) continue;
        CachedHive saved;
        saved.tree = std::move(hive.tree);
        result = Save(path, hive.for_everyone, &saved, error_text);
        if (result == ERROR_SUCCESS && saved.tree != nullptr) {
            Replace(path, std::move(saved));
            folders.push_back(FolderOf(path));
        }
    }
    // Folders with several saved hives are synced once, after their renames and still under the
    // locks.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) SyncFolder(folder);
    // Raised even when nothing was put back in the cache, as trees that could not be saved are
    // destroyed with the batch.
    ++generation_;
    return result;  // the locks go with the batch
}
