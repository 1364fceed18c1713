// The hive files on disk and an in-process cache of their parsed trees.
// Internal to the registry layer; not thread-safe (the caller serializes).
//
// A hive file is named by its path and written by hive_text.h. Changes are
// made under an advisory lock on the file "registry.lock" of the hive's
// folder: the hive is read afresh (or taken from the cache when the file is
// still the one cached), changed, written to a temporary file that is
// flushed to disk and renamed over the hive, and the folder is flushed, so
// that writers in several processes never lose each other's changes and a
// reader always sees a whole file. A hive file that cannot be parsed is never
// overwritten; one that is not a regular file (a named pipe, a device) is
// refused at once, never opened for a blocking read.
//
// A batch gathers the changes of many calls: the folder lock of each hive it
// changes is taken at its first change and held until the batch ends, the
// changes are made in memory, and the end writes each changed hive once.
// So a batch is atomic for each hive, between processes too; a process
// killed within it leaves every hive as it was before the batch.
//
// The system hive is the union of the fragment files (*.reg, in the text
// form of a hive, paths from HKEY_CLASSES_ROOT) of the package and the
// administrator's folders (places.h), read in the order of their file names;
// a later fragment's value replaces an earlier one's of the same name, and a
// file in the administrator's folder replaces the package folder's file of
// the same name. The administrator's kSystemHiveFileName is not a fragment
// but a hive of its own (the writable part). A privileged process skips,
// and reports once, a fragment or folder not owned by root or writable by
// group or others.
#pragma once

#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/base/types.h"
#include "platform/registry/hive.h"
#include "platform/registry/places.h"

// Hive files larger than this are refused as damaged.
inline constexpr off_t kMaxHiveFileSize = off_t{256} << 20;

class HiveStore {
public:
    HiveStore();
    HiveStore(const HiveStore&) = delete;
    HiveStore& operator=(const HiveStore&) = delete;
    ~HiveStore();

    // The current tree of the hive file at `path` (within a batch that
    // changed it: the batch's tree), re-read when the file changed since it
    // was last read; a missing file is an empty hive. With `trusted_only`, a
    // file not owned by root or writable by group or others is read as
    // empty and reported. The tree stays valid until the next call on this
    // store. *modified (may be null) receives the time the file was last
    // written (zero when there is none). On failure returns ERROR_BADKEY
    // (unparsable, oversized or not a regular file) or ERROR_ACCESS_DENIED
    // (unreadable), with a text naming the file (and line) in *error_text.
    LONG Read(const std::string& path, bool trusted_only, const HiveKey** tree, FILETIME* modified,
              std::string* error_text);

    // The union of the system hive's fragments (see above), as Read.
    LONG ReadFragments(const RegistryPlaces& places, const HiveKey** tree, std::string* error_text);
    // The fragment file of the last ReadFragments that holds the key at
    // `names` (folded or not); empty when none does.
    std::string FragmentHolding(const std::vector<std::u16string>& names) const;

    // Runs `change` on the tree of the hive at `path`, read under its
    // folder's lock (in a batch: the batch's tree). `change` must leave the
    // tree as it was when it fails. When it returns ERROR_SUCCESS and sets
    // its bool to true, the changed tree is saved before Update returns
    // (in a batch: when the batch ends). Returns the code of `change`, or the
    // failure of locking, reading or saving (ERROR_BADKEY,
    // ERROR_ACCESS_DENIED, ERROR_DISK_FULL) with a text in *error_text; the
    // file is then as before. With `for_everyone` (the system hive) a new
    // file is readable by all and a new folder open to all, else both are
    // the owner's alone.
    LONG Update(const std::string& path, bool for_everyone, const std::function<LONG(HiveKey&, bool*)>& change,
                std::string* error_text);

    // Batches. BeginBatch starts one; EndBatch saves every hive the batch
    // changed and releases the locks (on failure the hives not yet saved
    // stay as before the batch, and the error is returned with a text);
    // AbandonBatch drops the changes.
    void BeginBatch();
    LONG EndBatch(std::string* error_text);
    void AbandonBatch();
    bool InBatch() const { return batch_ != nullptr; }

    // A number that changes whenever a cached tree is replaced or dropped:
    // equal numbers mean every tree read since is the same.
    std::uint64_t Generation() const { return generation_; }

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

private:
    struct CachedHive {
        bool present = false;   // the file existed
        FileIdentity identity;  // valid when present
        OwnedFd file;           // keeps the inode alive so its number is not reused
        FILETIME modified{};
        std::unique_ptr<HiveKey> tree;
    };
    struct Fragment {
        std::string path;
        FileIdentity identity;
        OwnedFd file;
        std::unique_ptr<HiveKey> tree;
    };
    struct FragmentSet {
        std::vector<std::pair<std::string, FileIdentity>> folders;
        std::vector<Fragment> files;
        std::unique_ptr<HiveKey> tree;
    };
    struct Batch;

    LONG Load(const std::string& path, bool trusted_only, CachedHive* loaded, std::string* error_text);
    bool FragmentsCurrent(const std::vector<std::string>& folders) const;
    LONG LoadFragments(const RegistryPlaces& places, const std::vector<std::string>& folders,
                       std::string* error_text);
    // The tree of `path` to change, under its folder's lock held by `batch`.
    LONG TreeToChange(Batch& batch, const std::string& path, bool for_everyone, HiveKey** tree,
                      std::string* error_text);
    LONG Save(const std::string& path, bool for_everyone, CachedHive* saved, std::string* error_text);
    void Replace(const std::string& path, CachedHive loaded);

    std::map<std::string, CachedHive> cache_;
    FragmentSet fragments_;
    std::unique_ptr<Batch> batch_;
    std::uint64_t generation_ = 0;
};
