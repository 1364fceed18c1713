// The hive files on disk and an in-process cache of their parsed trees.
// Internal to the registry layer; not thread-safe (the caller serializes).
//
// The folder is $TARVIX_REGISTRY_DIR, else $XDG_CONFIG_HOME/tarvix/registry,
// else ~/.config/tarvix/registry, looked up again at every call. Each hive is
// one text file named after its root key (HKEY_CURRENT_USER.reg ...), written
// by hive_text.h. Changes are made under an advisory lock on the file
// "registry.lock" in the folder: the hive is read afresh, changed, written to
// a temporary file that is flushed to disk and renamed over the hive, and the
// folder is flushed, so that writers in several processes never lose each
// other's changes and a reader always sees a whole file. A hive file that
// cannot be parsed is never overwritten.
#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <sys/types.h>

#include "platform/base/types.h"
#include "platform/registry/hive.h"

// Hives 0 to 4: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_USERS, HKEY_CURRENT_CONFIG.
inline constexpr unsigned kHiveCount = 5;
// Hive files larger than this are refused as damaged.
inline constexpr off_t kMaxHiveFileSize = off_t{256} << 20;

class HiveStore {
public:
    HiveStore() = default;
    HiveStore(const HiveStore&) = delete;
    HiveStore& operator=(const HiveStore&) = delete;

    // The current tree of `hive`, re-read when the file changed since it was
    // last read (a missing file is an empty hive). The tree stays valid until
    // the next call on this store. *modified (may be null) receives the time
    // the file was last written (zero when there is none). On failure returns
    // ERROR_BADKEY (unparsable or oversized file) or ERROR_ACCESS_DENIED
    // (unreadable), with a text naming the file in *error_text.
    LONG Read(unsigned hive, const HiveKey** tree, FILETIME* modified, std::string* error_text);

    // Runs `change` on the tree of `hive` freshly read under the folder lock.
    // When it returns ERROR_SUCCESS and sets its bool to true, the changed tree
    // is saved before Update returns. Returns the code of `change`, or the
    // failure of reading or saving (ERROR_BADKEY, ERROR_ACCESS_DENIED,
    // ERROR_DISK_FULL) with a text in *error_text; the file is then as before.
    LONG Update(unsigned hive, const std::function<LONG(HiveKey&, bool*)>& change, std::string* error_text);

    // A number that changes whenever a cached tree is replaced or dropped:
    // equal numbers mean every tree read since is the same.
    std::uint64_t Generation() const { return generation_; }

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified_ns = 0;
        long long changed_ns = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    // An open file descriptor, closed with its owner.
    class OwnedFd {
    public:
        OwnedFd() = default;
        explicit OwnedFd(int fd) : fd_(fd) {}
        OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        OwnedFd& operator=(OwnedFd&& other) noexcept;
        ~OwnedFd();
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };
    struct CachedHive {
        bool present = false;     // the file existed
        FileIdentity identity;    // valid when present
        OwnedFd file;             // keeps the inode alive so its number is not reused
        FILETIME modified{};
        std::unique_ptr<HiveKey> tree;
    };

    LONG Load(const std::string& path, CachedHive* loaded, std::string* error_text);
    // Forgets every cached tree, so that the next call reads the files.
    void DropCache();
    void Replace(unsigned hive, CachedHive loaded);
    bool SelectFolder(std::string* error_text);

    std::string folder_;
    CachedHive cache_[kHiveCount];
    std::uint64_t generation_ = 0;
};
