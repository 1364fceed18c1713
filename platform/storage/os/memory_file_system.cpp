/*
 * Keeps files in memory, as a map from path to shared Node. Each Open returns a MemoryFile holding
 * the same node, so its openers see one another's writes at once, and the lock state in the node
 * decides who gets in. The write observer and the capacity are shared by pointer too, so setting
 * them also reaches files already open. Paths are used as keys exactly as given; Open does not
 * call FullPath.
 */
#include "platform/storage/os/memory_file_system.h"

#include <cerrno>
#include <cstring>

namespace storage {

struct MemoryFileSystem::Node {
    std::string path;
    std::vector<std::uint8_t> bytes;
    // Open never lets shared_locks be above 0 while exclusive_lock is set. Openers with
    // LockMode::kNone leave no mark in either.
    int shared_locks = 0;
    bool exclusive_lock = false;
    std::uint64_t atime = 0;
    std::uint64_t mtime = 0;
};

namespace {

class MemoryFile : public File {
public:
    // Takes over a lock that Open has already recorded in the node; the destructor gives it back.
    MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, LockMode lock, bool writable,
               std::shared_ptr<MemoryFileSystem::WriteObserver> observer, std::shared_ptr<const std::uint64_t> capacity)
        : node_(std::move(node)),
          lock_(lock),
          writable_(writable),
          observer_(std::move(observer)),
          capacity_(std::move(capacity)) {}

    ~MemoryFile() override {
        if (lock_ == LockMode::kExclusive)
            node_->exclusive_lock = false;
        else if (lock_ == LockMode::kShared)
            --node_->shared_locks;
    }

    int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) override {
        *done = 0;
        // Reading at or past the end succeeds with 0 bytes, and the subtraction below cannot wrap.
        // In a 10-byte file, 4 bytes asked at offset 8 give 2.
        if (offset >= node_->bytes.size()) return 0;
        std::size_t available = node_->bytes.size() - static_cast<std::size_t>(offset);
        *done = n < available ? n : available;
        std::memcpy(buffer, node_->bytes.data() + offset, *done);
        return 0;
    }

    int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
        if (!writable_) return EBADF;
        // An empty write neither grows the file nor calls the observer, even at an offset past the
        // end.
        if (n == 0) return 0;
        // Written as a subtraction because offset + n could overflow. With capacity 100 and offset
        // 90, 10 bytes fit and 11 give ENOSPC with nothing written.
        if (offset > *capacity_ || n > *capacity_ - offset) return ENOSPC;
        // A write past the end fills the gap with zeros, as resize value-initialises the new
        // bytes.
        if (node_->bytes.size() < offset + n) node_->bytes.resize(static_cast<std::size_t>(offset + n));
        std::memcpy(node_->bytes.data() + offset, buffer, n);
        // The observer gets the whole file as it stands after the change; it is an empty function
        // until one is set.
        if (*observer_) (*observer_)(node_->path, node_->bytes);
        return 0;
    }

    int Sync() override { return 0; }

    int Size(std::uint64_t* size) override {
        *size = node_->bytes.size();
        return 0;
    }

    int Truncate(std::uint64_t size) override {
        if (!writable_) return EBADF;
        // Shrinking works even above the capacity: with capacity 50, a 100-byte file can be cut to
        // 80 but not grown to 120.
        if (size > *capacity_ && size > node_->bytes.size()) return ENOSPC;
        node_->bytes.resize(static_cast<std::size_t>(size));
        if (*observer_) (*observer_)(node_->path, node_->bytes);
        return 0;
    }

private:
    std::shared_ptr<MemoryFileSystem::Node> node_;
    LockMode lock_;
    bool writable_;
    std::shared_ptr<MemoryFileSystem::WriteObserver> observer_;
    std::shared_ptr<const std::uint64_t> capacity_;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem()
    : observer_(std::make_shared<WriteObserver>()), capacity_(std::make_shared<std::uint64_t>(kUnlimited)) {}
MemoryFileSystem::~MemoryFileSystem() = default;

int MemoryFileSystem::Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) {
    auto it = files_.find(path);
    if (it == files_.end()) {
        if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite) return ENOENT;
        auto node = std::make_shared<Node>();
        node->path = path;
        it = files_.emplace(path, node).first;
    } else if (mode == OpenMode::kCreateNew) {
        return EEXIST;
    }
    Node& node = *it->second;
    // The check comes before anything in an existing node changes, so a refused kCreateTruncate
    // keeps the old bytes. A node made just above has no locks and cannot be refused.
    if (lock != LockMode::kNone &&
        (node.exclusive_lock || (lock == LockMode::kExclusive && node.shared_locks > 0)))
        return EWOULDBLOCK;
    if (lock == LockMode::kExclusive)
        node.exclusive_lock = true;
    else if (lock == LockMode::kShared)
        ++node.shared_locks;
    if (mode == OpenMode::kCreateTruncate) node.bytes.clear();
    *file = std::make_unique<MemoryFile>(it->second, lock, mode != OpenMode::kRead, observer_, capacity_);
    return 0;
}

int MemoryFileSystem::Exists(const std::string& path) { return files_.count(path) != 0 ? 0 : ENOENT; }

// Only the map entry goes. Open files hold the node themselves and go on working, while a later
// creation at this path starts a separate node.
int MemoryFileSystem::Remove(const std::string& path) { return files_.erase(path) != 0 ? 0 : ENOENT; }

int MemoryFileSystem::SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) {
    auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    if (atime != nullptr) it->second->atime = *atime;
    if (mtime != nullptr) it->second->mtime = *mtime;
    return 0;
}

int MemoryFileSystem::GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) {
    auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    *atime = it->second->atime;
    *mtime = it->second->mtime;
    return 0;
}

std::string MemoryFileSystem::FullPath(const std::string& path) {
    // "a" becomes "/a" and an empty path "/"; "." and ".." are not resolved.
    return !path.empty() && path[0] == '/' ? path : "/" + path;
}

std::vector<std::uint8_t> MemoryFileSystem::Bytes(const std::string& path) const {
    auto it = files_.find(path);
    // A missing file and an empty one look the same here; Exists tells them apart.
    return it == files_.end() ? std::vector<std::uint8_t>() : it->second->bytes;
}

void MemoryFileSystem::SetBytes(const std::string& path, std::vector<std::uint8_t> bytes) {
    // An existing node is kept, so open files see the new bytes. Locks, capacity and observer play
    // no part.
    auto& node = files_[path];
    if (!node) {
        node = std::make_shared<Node>();
        node->path = path;
    }
    node->bytes = std::move(bytes);
}

void MemoryFileSystem::SetWriteObserver(WriteObserver observer) { *observer_ = std::move(observer); }

void MemoryFileSystem::SetCapacity(std::uint64_t bytes) { *capacity_ = bytes; }

}  // namespace storage
