// The FAT and the DIFAT that lists its sectors, held in memory (the FAT
// read whole, or a sector at a time as chains need it), with the
// bookkeeping that keeps every change crash-safe: for each sector it knows
// whether the state on disk (the one the last written header points at)
// still uses it. A sector is handed out only when it is free both in
// memory and on disk, so no change ever overwrites what the file on disk
// still needs; sectors freed by a change become reusable once the header of
// that change is written (Committed).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/dirty_set.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/free_sector_map.h"
#include "platform/storage/internal/header.h"
#include "platform/storage/internal/sector_io.h"

namespace storage {

class AllocationTable {
public:
    explicit AllocationTable(std::uint32_t sector_shift);

    // Reads the DIFAT the header describes and, with `whole`, every FAT
    // sector; otherwise a FAT sector is read when first needed (Follow).
    // file_sectors is the number of sectors the file holds (a partial last
    // one counts); every FAT and DIFAT sector must lie among them. Entries
    // of sectors past the file's end read as free, and an entry pointing
    // past it reads as a sector number no chain may use (and is written
    // back as the file holds it while unchanged). Fails with
    // STG_E_DOCFILECORRUPT naming the defect in *error, or a read fault.
    HRESULT Load(const Header& header, const SectorIo& io, std::uint64_t file_sectors, bool whole,
                 std::string* error);
    // Reads every FAT sector not read yet. Fails with a read fault.
    HRESULT ReadAll();

    std::uint32_t EntriesPerSector() const { return entries_per_sector_; }
    std::uint64_t Size() const { return size_; }
    // The entry of a sector whose FAT sector has been read (ReadEntry,
    // Follow, a whole Load or ReadAll), or that lies past the file's end.
    std::uint32_t Get(std::uint32_t sector) const {
        return read_[sector / entries_per_sector_] != 0 ? entries_[sector] : kFreeSector;
    }
    // Sectors a chain may use: for a file only read, those inside the file;
    // once the disk state is set, every entry.
    std::uint64_t Limit() const { return writing_ ? size_ : std::min<std::uint64_t>(size_, file_sectors_); }
    // Reads the FAT sector holding the entry of `sector` (below Size()) if
    // it has not been read, so that Get and Set may use it. Fails with a
    // read fault.
    HRESULT ReadEntry(std::uint32_t sector);
    // The entry of `sector` (below Limit()), its FAT sector read first
    // (ReadEntry). Fails with a read fault.
    HRESULT Follow(std::uint32_t sector, std::uint32_t* next);
    // Follows a chain from `sector` (below Limit()) while each sector leads
    // to the one after it, taking at most `max` (>= 1) sectors: *length
    // receives how many consecutive sectors from `sector` on it took and,
    // when that is fewer than max, *next the entry of the last of them (an
    // entry Follow would give). The entry of the max-th sector is not read.
    // Fails with a read fault.
    HRESULT FollowRun(std::uint32_t sector, std::uint64_t max, std::uint32_t* length, std::uint32_t* next);
    // Changes an entry (after ReadEntry, as for Get); the FAT sector
    // holding it will be written at Flush.
    void Set(std::uint32_t sector, std::uint32_t value);
    const std::vector<std::uint32_t>& fat_locations() const { return fat_locations_; }
    const std::vector<std::uint32_t>& difat_locations() const { return difat_locations_; }

    // Loading a file for writing ends with one of these two.
    //
    // SetDiskState (the FAT read whole, every chain walked): the claimed
    // sectors (reachable from the header) are what the disk uses; every
    // other entry is taken as free, which reclaims leaked sectors and the
    // end-of-chain marks some writers leave past the end. It may also be
    // called later, at a moment when memory and disk hold the same state,
    // to end the reservation below.
    void SetDiskState(const std::vector<bool>& claimed);
    // ReserveFile (chains not walked): every sector the file holds counts as
    // used on disk for as long as the file stays open, so none of them is
    // handed out or overwritten and a change goes to sectors past the end.
    // Nothing of what the file held can be lost to a chain the open did not
    // check, and opening costs what is read, not what the file holds.
    void ReserveFile();
    // Sectors handed out by Allocate since the file was opened.
    std::uint64_t HandedOut() const { return handed_out_; }
    // Sectors [0, Reserved()) are reserved as above (0 after SetDiskState).
    std::uint32_t Reserved() const { return reserved_; }
    bool DiskUsed(std::uint32_t sector) const {
        if (sector < reserved_) return true;
        const std::uint64_t i = sector - reserved_;
        return i < disk_used_.size() && disk_used_[i] != 0;
    }

    // A sector free in memory and on disk, marked end-of-chain. Grows the
    // FAT (adding FAT and DIFAT sectors past the end) when none is left.
    // Fails with STG_E_MEDIUMFULL when the format can number no more sectors.
    HRESULT Allocate(std::uint32_t* sector);
    // Marks a sector free in memory (reusable after Committed if the disk
    // still uses it, and if it is not reserved).
    void Release(std::uint32_t sector);

    // Flush, in order: Relocate moves every changed FAT and DIFAT sector
    // the disk still uses, or lying past the file's end (file_sectors gives
    // the sectors it holds) above a free sector, to a fresh sector (until
    // nothing moves; a growth that failed leaves new table sectors far past
    // the data it freed, where a full disk could not take them);
    // WriteDirty writes the changed FAT and DIFAT sectors; FillHeader puts
    // their locations in the header; after the header is written,
    // Committed makes the new state the disk state. Relocate and WriteDirty
    // fail with a read fault (a FAT sector to read first) or write fault.
    //
    // A header written but not yet synced may still be lost to a power
    // failure, leaving the state before it on disk: the sectors only that
    // earlier state used stay taken after Committed, and become free at
    // Durable, which the caller calls once a sync has made the last header
    // written durable.
    HRESULT Relocate(const std::function<std::uint64_t()>& file_sectors);
    HRESULT WriteDirty(SectorIo& io);
    void FillHeader(Header* header) const;
    void Committed();
    void Durable();
    // True while sectors wait for Durable to become free.
    bool AwaitingSync() const { return !awaiting_sync_.empty(); }
    bool Dirty() const { return dirty_; }

    // The lowest sector Allocate would hand out now (kFreeSector: none).
    std::uint32_t FirstAvailable() const;
    // How many sectors below `end` Allocate could hand out now.
    std::uint64_t AvailableBelow(std::uint32_t end) const { return available_.CountBelow(end); }
    // Marks every FAT and DIFAT sector located above `sector` changed, so
    // that the next flush moves it to a lower free sector.
    void MarkTablesAbove(std::uint32_t sector);

    // One past the highest sector in use (the file's needed length in
    // sectors); at least Reserved().
    std::uint32_t UsedSectorCount() const;

    // Undoing a change. Every change since the last Committed is logged, so
    // that RollBack can put the table back as it was at a Mark: its
    // entries, its size, its FAT and DIFAT sectors and what is marked to
    // write; the cost is what changed since the mark. Taking a mark also
    // protects every sector handed out since the previous mark: until
    // Committed, or a RollBack to a mark before it, such a sector counts as
    // used on disk (DiskUsed), so a change begun at the mark copies it on
    // write and never hands it out again, and rolling that change back
    // finds its bytes as they were.
    struct Mark {
        std::size_t log;
        std::size_t locations_log;
        std::size_t difat_log;
        std::size_t protect_log;
        std::size_t touched;
        std::size_t fat_dirty;
        std::uint64_t size;
        std::size_t fat_count;
        std::size_t difat_count;
        std::uint64_t handed_out;
        bool dirty;
    };
    Mark TakeMark();
    // With in_doubt (the file may hold the state being rolled back, its
    // header having failed half way), the sectors that state used stay
    // taken until a later state is durable (Committed, then Durable).
    void RollBack(const Mark& mark, bool in_doubt = false);
    // Ends the protection of every sector TakeMark protected, once no
    // rollback to a mark but the first can come (the outermost change
    // ends): the flush then writes tables in place where it may.
    void Unprotect();
    // Forgets the undo logs: the state now is the one to keep (a load's
    // end; Committed does it too).
    void ForgetUndo();

private:
    // Makes FAT sectors [k, k + count) readable: those inside the file are
    // read (with one call when they lie together), the others filled free.
    HRESULT ReadFatSectors(std::uint32_t k, std::uint32_t count);
    // Reads FAT sector k and the unread ones after it, a few at a time.
    HRESULT ReadAhead(std::uint32_t k);
    HRESULT Grow();
    // True when a changed table sector may stay where it is at the flush.
    bool Stays(std::uint32_t sector, const std::function<std::uint64_t()>& file_sectors) const;
    // Adds one FAT sector (and a DIFAT sector when needed), placed in the
    // first sector at or after `from` that may be handed out.
    HRESULT GrowOne(std::uint64_t from);
    void MarkDifatDirty(std::size_t fat_index);
    // The value a flush writes for a sector's entry: what the file held for
    // an entry read as leading past the file's end and not changed since.
    std::uint32_t Stored(std::uint32_t sector) const;
    std::uint32_t FirstFreeFrom(std::uint64_t from) const;
    // Keeps the free map in step with one sector's entry and disk state.
    void Refresh(std::uint32_t sector);
    void MarkDifatSector(std::size_t j);
    // Logged moves of table sectors (Relocate).
    void MoveFatSector(std::size_t i, std::uint32_t fresh);
    void MoveDifatSector(std::size_t j, std::uint32_t fresh);

    std::uint32_t entries_per_sector_;
    std::uint32_t range_lock_sector_;
    const SectorIo* io_ = nullptr;
    std::uint64_t file_sectors_ = 0;
    // size_ entries in a block of capacity_, left uninitialized so that the
    // pages of FAT sectors never read cost nothing; read_[k] != 0 once FAT
    // sector k's entries are in it.
    std::unique_ptr<std::uint32_t[]> entries_;
    std::uint64_t size_ = 0;
    std::uint64_t capacity_ = 0;
    std::vector<std::uint8_t> read_;
    std::vector<std::uint8_t> read_buffer_;
    // Entries that lead past the file's end, read as kMaxRegularSector:
    // sector -> the value the file holds.
    std::unordered_map<std::uint32_t, std::uint32_t> beyond_;
    bool writing_ = false;  // the disk state is set: the table may change
    std::uint32_t reserved_ = 0;
    // From sector reserved_ on: 1 used on disk, kProtected (TakeMark).
    std::vector<std::uint8_t> disk_used_;
    static constexpr std::uint8_t kProtected = 2;
    // Sectors the last committed state freed that the state before it used:
    // taken until Durable.
    std::vector<std::uint32_t> awaiting_sync_;
    std::vector<std::uint32_t> fat_locations_;
    std::vector<std::uint32_t> difat_locations_;
    DirtySet fat_dirty_;
    std::vector<std::uint8_t> difat_dirty_;
    std::vector<std::uint32_t> touched_;
    FreeSectorMap available_;
    std::uint64_t handed_out_ = 0;
    bool dirty_ = false;
    // Undo logs since the last Committed: (sector, old entry); table sector
    // moves (index, old location, DIFAT or FAT); DIFAT sectors marked;
    // sectors protected (TakeMark); sectors handed out since the last mark.
    struct Move {
        std::size_t index;
        std::uint32_t old;
        bool difat;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> undo_;
    std::vector<Move> moves_;
    std::vector<std::size_t> difat_marked_;
    std::vector<std::uint32_t> protected_;
    std::vector<std::uint32_t> fresh_;
    std::vector<std::uint32_t> in_doubt_;  // RollBack with in_doubt
};

}  // namespace storage
