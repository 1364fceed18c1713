// The FAT and the DIFAT that lists its sectors, held whole in memory, with
// the bookkeeping that keeps every change crash-safe: for each sector it
// knows whether the state on disk (the one the last written header points
// at) still uses it. A sector is handed out only when it is free both in
// memory and on disk, so no change ever overwrites what the file on disk
// still needs; sectors freed by a change become reusable once the header of
// that change is written (Committed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/storage/dirty_set.h"
#include "platform/storage/free_sector_map.h"
#include "platform/storage/header.h"
#include "platform/storage/sector_io.h"

namespace storage {

class AllocationTable {
public:
    explicit AllocationTable(std::uint32_t sector_shift);

    // Reads the DIFAT and the FAT the header describes. file_sectors is the
    // number of sectors the file holds (a partial last one counts); every
    // FAT and DIFAT sector must lie among them. With `whole` false (a file
    // only read) the FAT sectors are read when Follow first needs them, and
    // only Follow and Limit may be used. Fails with STG_E_DOCFILECORRUPT
    // naming the defect in *error, or with a read fault.
    HRESULT Load(const Header& header, const SectorIo& io, std::uint64_t file_sectors, bool whole,
                 std::string* error);

    std::uint32_t EntriesPerSector() const { return entries_per_sector_; }
    std::uint64_t Size() const { return fat_.size(); }
    std::uint32_t Get(std::uint32_t sector) const { return fat_[sector]; }
    // Sectors a chain may use: every entry of a FAT loaded whole; for one
    // read on demand, the entries of sectors inside the file.
    std::uint64_t Limit() const { return io_ == nullptr ? fat_.size() : limit_; }
    // The entry of `sector` (below Limit()), reading its FAT sector first
    // when the FAT is read on demand. Fails with a read fault.
    HRESULT Follow(std::uint32_t sector, std::uint32_t* next);
    // Changes an entry; the FAT sector holding it will be written at Flush.
    void Set(std::uint32_t sector, std::uint32_t value);
    const std::vector<std::uint32_t>& fat_locations() const { return fat_locations_; }
    const std::vector<std::uint32_t>& difat_locations() const { return difat_locations_; }

    // Loading: the claimed sectors (reachable from the header) are what the
    // disk uses; every other entry is taken as free, which reclaims leaked
    // sectors and the end-of-chain marks some writers leave past the end.
    void SetDiskState(const std::vector<bool>& claimed);
    bool DiskUsed(std::uint32_t sector) const { return sector < disk_used_.size() && disk_used_[sector] != 0; }

    // A sector free in memory and on disk, marked end-of-chain. Grows the
    // FAT (adding FAT and DIFAT sectors past the end) when none is left.
    // Fails with STG_E_MEDIUMFULL when the format can number no more sectors.
    HRESULT Allocate(std::uint32_t* sector);
    // Marks a sector free in memory (reusable after Committed if the disk
    // still uses it).
    void Release(std::uint32_t sector);

    // Flush, in order: Relocate moves every changed FAT and DIFAT sector
    // the disk still uses to a fresh sector (until nothing moves);
    // WriteDirty writes the changed FAT and DIFAT sectors; FillHeader puts
    // their locations in the header; after the header is written,
    // Committed makes the new state the disk state.
    HRESULT Relocate();
    HRESULT WriteDirty(SectorIo& io);
    void FillHeader(Header* header) const;
    void Committed();
    bool Dirty() const { return dirty_; }

    // The lowest sector Allocate would hand out now (kFreeSector: none).
    std::uint32_t FirstAvailable() const;
    // How many sectors below `end` Allocate could hand out now.
    std::uint64_t AvailableBelow(std::uint32_t end) const { return available_.CountBelow(end); }
    // Marks every FAT and DIFAT sector located above `sector` changed, so
    // that the next flush moves it to a lower free sector.
    void MarkTablesAbove(std::uint32_t sector);

    // One past the highest sector in use (the file's needed length in sectors).
    std::uint32_t UsedSectorCount() const;

private:
    HRESULT Grow();
    // Adds one FAT sector (and a DIFAT sector when needed), placed in the
    // first sector at or after `from` that may be handed out.
    HRESULT GrowOne(std::uint64_t from);
    void MarkDifatDirty(std::size_t fat_index);
    std::uint32_t FirstFreeFrom(std::uint64_t from) const;
    // Keeps the free map in step with one sector's entry and disk state.
    void Refresh(std::uint32_t sector);

    std::uint32_t entries_per_sector_;
    std::uint32_t range_lock_sector_;
    SectorTable fat_;
    // Read on demand: the FAT sectors fetched so far, decoded in place in
    // an array never touched elsewhere (so its pages cost nothing).
    const SectorIo* io_ = nullptr;
    std::uint64_t limit_ = 0;
    std::unique_ptr<std::uint32_t[]> fetched_entries_;
    std::vector<std::uint8_t> fetched_;
    std::vector<std::uint8_t> fetch_buffer_;
    std::vector<std::uint8_t> disk_used_;
    std::vector<std::uint32_t> fat_locations_;
    std::vector<std::uint32_t> difat_locations_;
    DirtySet fat_dirty_;
    std::vector<std::uint8_t> difat_dirty_;
    std::vector<std::uint32_t> touched_;
    FreeSectorMap available_;
    bool dirty_ = false;
};

}  // namespace storage
