// A file system that knows what a power loss could take away. Files live in
// memory; for each one it keeps the bytes as of its last Sync (what the disk
// surely holds) apart from the writes and truncations made since, in the
// order they were made. PowerLoss then gives bytes the disk may hold if the
// power failed at this instant: some of those changes lost, reordered, or
// one sector written only in half.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/storage/os/memory_file_system.h"

namespace hardening {

// What a power loss does to the changes made since the last sync.
enum class Loss {
    kDropSome,    // each reaches the disk or not, at random; those that do, in order
    kReorder,     // all reach the disk, in a random order
    kTornSector,  // as kDropSome, and one write that reaches it stops halfway through one of its sectors
};

// The size of the unit a disk writes at once; a torn write tears one of them.
inline constexpr std::uint64_t kDiskSector = 512;

class CrashFileSystem : public storage::FileSystem {
public:
    enum class Event { kWrite, kTruncate, kSync };
    // Called after every successful write, truncate and sync through a file
    // opened here: the instants at which the power may fail.
    using Observer = std::function<void(const std::string& path, Event event)>;

    int Open(const std::string& path, storage::OpenMode mode, storage::LockMode lock,
             std::unique_ptr<storage::File>* file) override;
    int Exists(const std::string& path) override { return memory_.Exists(path); }
    int Remove(const std::string& path) override;
    int SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) override {
        return memory_.SetTimes(path, atime, mtime);
    }
    int GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) override {
        return memory_.GetTimes(path, atime, mtime);
    }
    std::string FullPath(const std::string& path) override { return memory_.FullPath(path); }

    void SetObserver(Observer observer) { observer_ = std::move(observer); }

    // The bytes as the last sync left them (empty for a file never synced).
    std::vector<std::uint8_t> Durable(const std::string& path) const;
    // How many changes were made since the last sync.
    std::size_t PendingCount(const std::string& path) const;
    // Bytes the disk may hold after a power loss now: the durable bytes with
    // the pending changes applied as `loss` says, the choices drawn from rng.
    std::vector<std::uint8_t> PowerLoss(const std::string& path, Loss loss, std::mt19937_64& rng) const;

    // Called by the files opened here.
    void Record(const std::string& path, std::uint64_t offset, const void* bytes, std::size_t n);
    void RecordTruncate(const std::string& path, std::uint64_t size);
    void RecordSync(const std::string& path);

private:
    struct Change {
        bool truncate = false;
        std::uint64_t offset = 0;  // where a write begins, or the size a truncation leaves
        std::vector<std::uint8_t> bytes;
    };
    struct Track {
        std::vector<std::uint8_t> durable;
        std::vector<Change> pending;
    };

    storage::MemoryFileSystem memory_;
    std::map<std::string, Track> tracks_;
    Observer observer_;
};

const char* LossName(Loss loss);

}  // namespace hardening
