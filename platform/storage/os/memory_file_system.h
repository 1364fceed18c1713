// Files held as byte vectors in memory, with the same locking rules as the
// real file system. Used by tests to run the engine without touching disk,
// to inspect the bytes it wrote, and to watch every write as it happens.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/storage/os/file_system.h"

namespace storage {

class MemoryFileSystem : public FileSystem {
public:
    // Called after every completed write with the file's bytes as they now
    // stand (as a crash at that instant would leave them).
    using WriteObserver = std::function<void(const std::string& path, const std::vector<std::uint8_t>& bytes)>;

    MemoryFileSystem();
    ~MemoryFileSystem() override;

    int Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) override;
    int Exists(const std::string& path) override;
    int Remove(const std::string& path) override;
    int SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) override;
    int GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) override;
    std::string FullPath(const std::string& path) override;

    // The bytes of a file (empty when there is none) and replacing them.
    std::vector<std::uint8_t> Bytes(const std::string& path) const;
    void SetBytes(const std::string& path, std::vector<std::uint8_t> bytes);
    void SetWriteObserver(WriteObserver observer);
    // The most bytes a file may hold, as on a small disk: a write reaching
    // past it, or a truncate growing a file past it, fails with ENOSPC and
    // changes nothing. Applies to files already open too.
    static constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
    void SetCapacity(std::uint64_t bytes);

    struct Node;

private:
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::shared_ptr<WriteObserver> observer_;
    std::shared_ptr<std::uint64_t> capacity_;
};

}  // namespace storage
