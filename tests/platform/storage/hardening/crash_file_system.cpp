/*
 * Passes file operations on to the in-memory file system and notes each successful change in a
 * track kept per path. CrashFile wraps an opened file and reports to its owner, which appends
 * writes and truncations to the pending list and, at a sync, takes the current content as durable
 * and empties the list. PowerLoss replays a choice of pending changes on a copy of the durable
 * bytes. It changes no track, so many outcomes can be drawn for the same instant.
 */
#include "tests/platform/storage/hardening/crash_file_system.h"

#include <algorithm>
#include <cstring>

namespace hardening {
namespace {

// Holds a plain reference to its owner, so it must not be used after the file system is gone.
// Files open on the same path share one track.
class CrashFile : public storage::File {
public:
    CrashFile(std::unique_ptr<storage::File> base, CrashFileSystem& owner, std::string path)
        : base_(std::move(base)), owner_(owner), path_(std::move(path)) {}

    int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) override {
        return base_->ReadAt(offset, buffer, n, done);
    }

    int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
        const int err = base_->WriteAt(offset, buffer, n);
        // Failed writes leave no trace here. Empty ones are skipped as well, because PowerLoss
        // computes a write's last byte as size - 1.
        if (err == 0 && n > 0) owner_.Record(path_, offset, buffer, n);
        return err;
    }

    int Sync() override {
        const int err = base_->Sync();
        if (err == 0) owner_.RecordSync(path_);
        return err;
    }

    int Size(std::uint64_t* size) override { return base_->Size(size); }

    int Truncate(std::uint64_t size) override {
        const int err = base_->Truncate(size);
        if (err == 0) owner_.RecordTruncate(path_, size);
        return err;
    }

private:
    std::unique_ptr<storage::File> base_;
    CrashFileSystem& owner_;
    std::string path_;
};

}  // namespace

int CrashFileSystem::Open(const std::string& path, storage::OpenMode mode, storage::LockMode lock,
                          std::unique_ptr<storage::File>* file) {
    // Existence and content must be read before the open below, which may empty the file.
    const bool existed = memory_.Exists(path) == 0;
    std::vector<std::uint8_t> before = memory_.Bytes(path);
    std::unique_ptr<storage::File> base;
    if (const int err = memory_.Open(path, mode, lock, &base)) return err;
    // A file met for the first time counts as synced as it stands; a new
    // one as not there yet, and emptying one is a change like any other.
    auto [it, fresh] = tracks_.try_emplace(path);
    if (fresh) it->second.durable = std::move(before);
    // Emptying is pending until a sync, so a power loss can still bring the old content back.
    if (existed && mode == storage::OpenMode::kCreateTruncate) it->second.pending.push_back({true, 0, {}});
    *file = std::make_unique<CrashFile>(std::move(base), *this, path);
    return 0;
}

int CrashFileSystem::Remove(const std::string& path) {
    // The removal counts as final at once: a file made later under this name starts a new track.
    tracks_.erase(path);
    return memory_.Remove(path);
}

void CrashFileSystem::Record(const std::string& path, std::uint64_t offset, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // The bytes are copied, since the caller may reuse its buffer long before PowerLoss replays
    // the write.
    tracks_[path].pending.push_back({false, offset, std::vector<std::uint8_t>(p, p + n)});
    if (observer_) observer_(path, Event::kWrite);
}

void CrashFileSystem::RecordTruncate(const std::string& path, std::uint64_t size) {
    tracks_[path].pending.push_back({true, size, {}});
    if (observer_) observer_(path, Event::kTruncate);
}

void CrashFileSystem::RecordSync(const std::string& path) {
    Track& track = tracks_[path];
    track.durable = memory_.Bytes(path);
    // The durable copy already contains these changes; keeping them would replay them on top of
    // it.
    track.pending.clear();
    if (observer_) observer_(path, Event::kSync);
}

std::vector<std::uint8_t> CrashFileSystem::Durable(const std::string& path) const {
    auto it = tracks_.find(path);
    return it == tracks_.end() ? std::vector<std::uint8_t>() : it->second.durable;
}

std::size_t CrashFileSystem::PendingCount(const std::string& path) const {
    auto it = tracks_.find(path);
    return it == tracks_.end() ? 0 : it->second.pending.size();
}

std::vector<std::uint8_t> CrashFileSystem::PowerLoss(const std::string& path, Loss loss, std::mt19937_64& rng) const {
    auto it = tracks_.find(path);
    if (it == tracks_.end()) return {};
    const Track& track = it->second;
    std::vector<const Change*> applied;
    for (const Change& change : track.pending) {
        // Reordering keeps every change and draws nothing here; the other two toss a coin for
        // each.
        if (loss == Loss::kReorder || std::bernoulli_distribution(0.5)(rng)) applied.push_back(&change);
    }
    if (loss == Loss::kReorder) std::shuffle(applied.begin(), applied.end(), rng);

    // The torn write keeps its new bytes up to the middle of one of the disk
    // sectors it covers.
    const Change* torn = nullptr;
    std::uint64_t torn_end = 0;
    if (loss == Loss::kTornSector) {
        std::vector<const Change*> writes;
        for (const Change* change : applied)
            if (!change->truncate) writes.push_back(change);
        // If no write survived the draw, nothing tears and the result is that of kDropSome.
        if (!writes.empty()) {
            torn = writes[std::uniform_int_distribution<std::size_t>(0, writes.size() - 1)(rng)];
            const std::uint64_t first = torn->offset / kDiskSector;
            const std::uint64_t last = (torn->offset + torn->bytes.size() - 1) / kDiskSector;
            const std::uint64_t sector = std::uniform_int_distribution<std::uint64_t>(first, last)(rng);
            // Clamped to the write's own range. For 1000 bytes at offset 700, covering sectors 1
            // to 3, tearing sector 1 ends at 768 and keeps 68 bytes; sector 3 would end at 1792,
            // so the limit 1700 keeps them all. A write starting in the second half of the torn
            // sector keeps none.
            torn_end = std::clamp<std::uint64_t>(sector * kDiskSector + kDiskSector / 2, torn->offset,
                                                 torn->offset + torn->bytes.size());
        }
    }

    std::vector<std::uint8_t> bytes = track.durable;
    for (const Change* change : applied) {
        if (change->truncate) {
            // A truncation may also lengthen the file, with zeros, when the changes before it were
            // lost or reordered.
            bytes.resize(static_cast<std::size_t>(change->offset));
            continue;
        }
        // The file grows by the whole write even when it tears: the rest of
        // the torn sector keeps the bytes it had (zeros past the old end).
        const std::size_t end = static_cast<std::size_t>(change->offset) + change->bytes.size();
        // Only ever grows. A write whose predecessors were lost may begin past the end, and the
        // gap is filled with zeros.
        if (bytes.size() < end) bytes.resize(end);
        const std::size_t n =
            change == torn ? static_cast<std::size_t>(torn_end - change->offset) : change->bytes.size();
        std::memcpy(bytes.data() + change->offset, change->bytes.data(), n);
    }
    return bytes;
}

const char* LossName(Loss loss) {
    switch (loss) {
        case Loss::kDropSome: return "DropSome";
        case Loss::kReorder: return "Reorder";
        case Loss::kTornSector: return "TornSector";
    }
    return "?";
}

}  // namespace hardening
