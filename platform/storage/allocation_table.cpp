/*
 * Holds a compound file's FAT in memory, together with the DIFAT that lists where the FAT's own
 * sectors lie, and hands out free sectors without reusing one that the file on disk may still
 * need. Load finds the FAT sectors and reads their entries at once or on demand; SetDiskState or
 * ReserveFile then builds the map that Allocate draws from. Saving runs through Relocate,
 * WriteDirty and FillHeader, then Committed for a written state and Durable for a synced one,
 * which gives back the sectors that the old state used. Set and the move methods log what they
 * replace, so that RollBack can return to a Mark.
 */
#include "platform/storage/internal/allocation_table.h"

#include <algorithm>

#include "platform/storage/internal/format.h"

namespace storage {

// An entry takes 4 bytes, so a shift of 9 gives 128 entries per sector. Sector n starts at (n + 1)
// << shift because the header fills the first place, hence the 1 taken off for the sector that
// covers the range lock offset.
AllocationTable::AllocationTable(std::uint32_t sector_shift)
    : entries_per_sector_((1u << sector_shift) / 4),
      range_lock_sector_(static_cast<std::uint32_t>((kRangeLockOffset >> sector_shift) - 1)) {}

// Collects the FAT sector numbers from the header first and then from the DIFAT chain, and checks
// them all before any entry is read. `io` is kept by pointer and must outlive the table, since
// later lookups read through it.
HRESULT AllocationTable::Load(const Header& header, const SectorIo& io, std::uint64_t file_sectors, bool whole,
                              std::string* error) {
    const std::uint32_t eps = entries_per_sector_;
    // This bounds the reserve and the loops below by the real size of the file instead of by a
    // number the header merely states.
    if (header.fat_sectors > file_sectors) {
        *error = "FAT: the header claims more FAT sectors than the file holds";
        return STG_E_DOCFILECORRUPT;
    }
    std::vector<std::uint32_t> locations;
    locations.reserve(header.fat_sectors);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries && locations.size() < header.fat_sectors; ++i)
        locations.push_back(header.difat[i]);
    std::uint32_t next = header.first_difat_sector;
    // DIFAT sectors mostly follow each other in the file: a few are read
    // along with each, in one call.
    constexpr std::uint32_t kWindow = 32;
    const std::uint32_t ss = io.SectorSize();
    std::vector<std::uint8_t> window(std::size_t{kWindow} * ss);
    std::uint64_t window_first = 0, window_count = 0;
    while (locations.size() < header.fat_sectors) {
        if (next >= file_sectors) {
            *error = "DIFAT: the chain ends or leaves the file before listing every FAT sector";
            return STG_E_DOCFILECORRUPT;
        }
        // A chain without a cycle cannot have more sectors than the file, so reaching that count
        // proves a repeat and ends the loop.
        if (difat_locations_.size() >= file_sectors) {
            *error = "DIFAT: the chain has a cycle";
            return STG_E_DOCFILECORRUPT;
        }
        difat_locations_.push_back(next);
        // The window starts out empty, so the first pass reads. If next is 100 in a file of 500
        // sectors, 100 to 131 are loaded, and a link to 101 is then served from memory.
        if (next < window_first || next >= window_first + window_count) {
            window_first = next;
            window_count = std::min<std::uint64_t>(kWindow, file_sectors - next);
            if (HRESULT hr = io.ReadSectors(next, static_cast<std::uint32_t>(window_count), window.data()); FAILED(hr))
                return hr;
        }
        const std::uint8_t* sector = window.data() + (next - window_first) * ss;
        // The last entry of a DIFAT sector is the link to the next one, so only eps - 1 of them
        // list FAT sectors.
        for (std::uint32_t i = 0; i + 1 < eps && locations.size() < header.fat_sectors; ++i)
            locations.push_back(Load32(sector + 4 * i));
        next = Load32(sector + 4 * (eps - 1));
    }
    for (std::uint32_t location : locations) {
        if (location >= file_sectors) {
            *error = "DIFAT: a FAT sector number lies outside the file";
            return STG_E_DOCFILECORRUPT;
        }
    }
    // Both lists are known to lie inside the file by now, so they can index this bitmap. A sector
    // serving twice would be overwritten by one of its roles when the other is saved.
    std::vector<bool> listed(file_sectors);
    for (const std::vector<std::uint32_t>* list : {&locations, &difat_locations_}) {
        for (std::uint32_t location : *list) {
            if (listed[location]) {
                *error = "DIFAT: a FAT or DIFAT sector is listed twice";
                return STG_E_DOCFILECORRUPT;
            }
            listed[location] = true;
        }
    }
    io_ = &io;
    file_sectors_ = file_sectors;
    size_ = static_cast<std::uint64_t>(locations.size()) * eps;
    capacity_ = size_;
    // The entries start uninitialized; entries_ may be used for FAT sector k only once read_[k] is
    // 1.
    entries_ = std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(capacity_));
    read_.assign(locations.size(), 0);
    fat_locations_ = std::move(locations);
    fat_dirty_.Resize(fat_locations_.size());
    difat_dirty_.assign(difat_locations_.size(), 0);
    return whole ? ReadAll() : S_OK;
}

// Loads FAT sectors k to k + count - 1 into entries_, replacing what is there, so callers pass
// only sectors not read yet; otherwise changes made in memory would be lost.
HRESULT AllocationTable::ReadFatSectors(std::uint32_t k, std::uint32_t count) {
    const std::uint32_t eps = entries_per_sector_;
    const std::uint32_t ss = io_->SectorSize();
    std::vector<std::uint32_t> locations;
    // FAT sectors that describe only places past the file's end are not read. The loop below
    // repeats this test, which keeps `bytes` in step with the list.
    for (std::uint32_t j = k; j < k + count; ++j)
        if (std::uint64_t{j} * eps < file_sectors_) locations.push_back(fat_locations_[j]);
    read_buffer_.resize(locations.size() * ss);
    if (HRESULT hr = io_->ReadSectorList(locations, read_buffer_.data()); FAILED(hr)) return hr;
    const std::uint8_t* bytes = read_buffer_.data();
    for (std::uint32_t j = k; j < k + count; ++j) {
        const std::uint64_t base = std::uint64_t{j} * eps;
        std::uint32_t* out = entries_.get() + base;
        if (base >= file_sectors_) {
            std::fill(out, out + eps, kFreeSector);
        } else {
            // Entries of sectors past the end are free; a chain going on past
            // the end goes on nowhere.
            const auto inside = static_cast<std::uint32_t>(std::min<std::uint64_t>(eps, file_sectors_ - base));
            // With 128 entries per sector and a file of 200 sectors, FAT sector 1 starts at entry
            // 128: 72 entries are taken from the file and the other 56 become free.
            const std::uint64_t end = file_sectors_;
            for (std::uint32_t i = 0; i < inside; ++i) {
                const std::uint32_t v = Load32(bytes + 4 * i);
                out[i] = v;
                if (v >= end && v <= kMaxRegularSector) {
                    out[i] = kMaxRegularSector;
                    // The original number is kept so that Stored can write it back unchanged when
                    // another entry of the same FAT sector is saved.
                    beyond_.emplace(static_cast<std::uint32_t>(base + i), v);
                }
            }
            std::fill(out + inside, out + eps, kFreeSector);
            bytes += ss;
        }
        read_[j] = 1;
    }
    return S_OK;
}

HRESULT AllocationTable::ReadAhead(std::uint32_t k) {
    // Chains mostly run on through the next FAT sectors: read a few of
    // those along (lying together, they cost one read).
    constexpr std::uint32_t kAhead = 32;
    std::uint32_t count = 1;
    while (count < kAhead && k + count < read_.size() && read_[k + count] == 0) ++count;
    return ReadFatSectors(k, count);
}

// Reads what is still missing and passes over FAT sectors already in memory, whose entries may
// have been changed since.
HRESULT AllocationTable::ReadAll() {
    // The slice keeps one read to about 256 KiB: 512 FAT sectors at a shift of 9, 64 at a shift of
    // 12.
    const std::uint32_t slice = std::max<std::uint32_t>(1, (256u * 1024) >> io_->shift());
    const std::uint32_t n = static_cast<std::uint32_t>(read_.size());
    for (std::uint32_t k = 0; k < n;) {
        if (read_[k] != 0) {
            ++k;
            continue;
        }
        std::uint32_t count = 1;
        while (count < slice && k + count < n && read_[k + count] == 0) ++count;
        if (HRESULT hr = ReadFatSectors(k, count); FAILED(hr)) return hr;
        k += count;
    }
    return S_OK;
}

// Makes sure that the entry of `sector` is in memory; every use of entries_ for a sector that may
// be unread has to come after it. `sector` must be below size_, as read_ is indexed unchecked.
HRESULT AllocationTable::ReadEntry(std::uint32_t sector) {
    const std::uint32_t k = sector / entries_per_sector_;
    return read_[k] != 0 ? S_OK : ReadAhead(k);
}

HRESULT AllocationTable::Follow(std::uint32_t sector, std::uint32_t* next) {
    if (HRESULT hr = ReadEntry(sector); FAILED(hr)) return hr;
    *next = entries_[sector];
    return S_OK;
}

// Measures how many sectors from `sector` on follow each other both in the chain and in the file,
// up to `max`. For the chain 10, 11, 12, 40 and a max of 8, *length is 3 and *next is 40. When
// `max` is reached first, *next is left untouched, so the caller must look at *length before using
// it.
HRESULT AllocationTable::FollowRun(std::uint32_t sector, std::uint64_t max, std::uint32_t* length,
                                   std::uint32_t* next) {
    const std::uint64_t limit = Limit();
    std::uint64_t s = sector;
    // The starting sector counts itself, so the length is at least 1.
    std::uint64_t taken = 1;
    while (taken < max) {
        if (HRESULT hr = ReadEntry(static_cast<std::uint32_t>(s)); FAILED(hr)) return hr;
        // The entries up to the end of this FAT sector are at hand.
        const std::uint32_t* e = entries_.get();
        const std::uint64_t fat_sector_end = (s / entries_per_sector_ + 1) * entries_per_sector_;
        // Stopping one short of the boundary keeps the loop within entries that ReadEntry has
        // loaded; the step across it is taken below, and the next pass loads the following FAT
        // sector.
        const std::uint64_t last = std::min(fat_sector_end, limit) - 1;
        while (taken < max && s < last && e[s] == s + 1) {
            ++s;
            ++taken;
        }
        if (taken == max) break;
        if (e[s] == s + 1 && s + 1 < limit) {  // on into the next FAT sector
            ++s;
            ++taken;
            continue;
        }
        *next = e[s];
        break;
    }
    *length = static_cast<std::uint32_t>(taken);
    return S_OK;
}

// Takes the set of sectors in use from the caller, frees every other entry and ends any
// reservation. The FAT must have been read in full, because the entries of claimed sectors are
// kept as they are in memory.
void AllocationTable::SetDiskState(const std::vector<bool>& claimed) {
    writing_ = true;
    // disk_used_ is indexed from reserved_, so the two have to change together.
    reserved_ = 0;
    disk_used_.assign(static_cast<std::size_t>(size_), 0);
    for (std::size_t s = 0; s < size_; ++s) {
        if (s < claimed.size() && claimed[s])
            disk_used_[s] = 1;
        else
            entries_[s] = kFreeSector;
    }
    // The table's own sectors get their marks back in case `claimed` left them out and the loop
    // above freed them.
    for (std::uint32_t location : fat_locations_) entries_[location] = kFatSector;
    for (std::uint32_t location : difat_locations_) entries_[location] = kDifatSector;
    // Sectors freed by a state not yet synced stay blocked, since the file may still fall back to
    // the state that used them.
    for (std::uint32_t s : awaiting_sync_)
        if (s < size_) disk_used_[s] = 1;
    available_.Assign(size_, [this](std::uint32_t s) {
        return entries_[s] == kFreeSector && disk_used_[s] == 0 && s != range_lock_sector_;
    });
}

// Allows writing without knowing which sectors inside the file are free: all of them are set
// aside, and only places past the end are handed out. With 200 sectors in the file and 256
// entries, 200 to 255 become available and disk_used_ covers just those 56.
void AllocationTable::ReserveFile() {
    writing_ = true;
    reserved_ = static_cast<std::uint32_t>(std::min(file_sectors_, size_));
    disk_used_.assign(static_cast<std::size_t>(size_ - reserved_), 0);
    available_.Resize(size_);
    available_.SetRange(reserved_, size_);
    if (range_lock_sector_ >= reserved_ && range_lock_sector_ < size_) available_.Set(range_lock_sector_, false);
}

// Recomputes one sector's bit in the map. It has to follow each change to the sector's entry or
// disk state, or Allocate could hand out a sector in use or miss a free one.
void AllocationTable::Refresh(std::uint32_t sector) {
    if (sector < reserved_) return;  // never handed out
    const std::uint64_t i = sector - reserved_;
    if (i >= disk_used_.size()) return;  // still loading: the disk state fills the map
    available_.Set(sector, entries_[sector] == kFreeSector && disk_used_[i] == 0 && sector != range_lock_sector_);
}

// The one way to change an entry so that it can be undone and saved. The entry must have been read
// before, since its old value goes into the log and a later read would overwrite the new one.
void AllocationTable::Set(std::uint32_t sector, std::uint32_t value) {
    undo_.emplace_back(sector, entries_[sector]);
    entries_[sector] = value;
    Refresh(sector);
    fat_dirty_.Mark(sector / entries_per_sector_);
    touched_.push_back(sector);
    dirty_ = true;
}

// Searches by entry instead of through the map, so that GrowOne can place table sectors at or
// after a given position. Gives kFreeSector when there is none.
std::uint32_t AllocationTable::FirstFreeFrom(std::uint64_t from) const {
    for (std::uint64_t s = std::max<std::uint64_t>(from, reserved_); s < size_; ++s) {
        const auto sector = static_cast<std::uint32_t>(s);
        if (Get(sector) == kFreeSector && !DiskUsed(sector) && sector != range_lock_sector_) return sector;
    }
    return kFreeSector;
}

HRESULT AllocationTable::Grow() {
    // A growing file gets its new FAT sectors a batch at a time (an eighth
    // of those it has), placed together at the start of the sectors they
    // add, so that a large file's FAT lies in runs that are read and
    // written with few calls instead of one sector among every 128.
    const std::uint64_t from = size_;
    // With 80 FAT sectors of 128 entries, the batch is 10. They go to the start of the new range,
    // 10240 to 10249, unless the range lock sector is among these.
    const std::size_t batch = std::max<std::size_t>(1, fat_locations_.size() / 8);
    for (std::size_t i = 0; i < batch; ++i) {
        // One added FAT sector already brings free sectors, so a failure after the first still
        // counts as growth.
        if (HRESULT hr = GrowOne(from); FAILED(hr)) return i > 0 ? S_OK : hr;
    }
    return S_OK;
}

// Appends one FAT sector full of free entries, finds a place for it at or after `from`, and adds a
// DIFAT sector when the list no longer fits.
HRESULT AllocationTable::GrowOne(std::uint64_t from) {
    const std::uint32_t eps = entries_per_sector_;
    const std::uint64_t base = size_;
    constexpr std::uint64_t kMaxEntries = std::uint64_t{kMaxRegularSector} + 1;
    if (base + eps > kMaxEntries) return STG_E_MEDIUMFULL;
    // Doubling keeps repeated growth cheap. The cap is rounded down to whole FAT sectors, so
    // capacity never ends in the middle of one.
    if (base + eps > capacity_) {
        // Only the FAT sectors read so far carry entries worth keeping.
        const std::uint64_t capacity = std::min(std::max(base + eps, capacity_ * 2), kMaxEntries / eps * eps);
        auto entries = std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(capacity));
        for (std::size_t k = 0; k < read_.size(); ++k)
            if (read_[k] != 0) std::copy_n(entries_.get() + k * eps, eps, entries.get() + k * eps);
        entries_ = std::move(entries);
        capacity_ = capacity;
    }
    std::fill(entries_.get() + base, entries_.get() + base + eps, kFreeSector);
    size_ = base + eps;
    // The new entries exist only in memory, so they count as read; otherwise ReadEntry would fetch
    // them from the file.
    read_.push_back(1);
    disk_used_.resize(static_cast<std::size_t>(size_ - reserved_), 0);
    available_.Resize(size_);
    for (std::uint64_t s = base; s < size_; ++s) Refresh(static_cast<std::uint32_t>(s));
    fat_dirty_.Resize(fat_locations_.size() + 1);
    fat_dirty_.Mark(static_cast<std::uint32_t>(fat_locations_.size()));
    std::uint32_t location = FirstFreeFrom(from);
    fat_locations_.push_back(location);
    // The place has to be marked before the search for a DIFAT sector below, which would otherwise
    // find the same one.
    Set(location, kFatSector);
    MarkDifatDirty(fat_locations_.size() - 1);
    if (fat_locations_.size() > kHeaderDifatEntries) {
        // Rounds up: with 128 entries per sector, 1 to 127 FAT sectors beyond the header's list
        // need one DIFAT sector and 128 need two. As one FAT sector is added per call, at most one
        // DIFAT sector is missing.
        std::size_t needed = (fat_locations_.size() - kHeaderDifatEntries + entries_per_sector_ - 2) /
                             (entries_per_sector_ - 1);
        if (needed > difat_locations_.size()) {
            std::uint32_t difat = FirstFreeFrom(from);
            difat_locations_.push_back(difat);
            difat_dirty_.push_back(1);
            Set(difat, kDifatSector);
            // The sector before the new one holds the link to it and so must be written again. The
            // first DIFAT sector is linked from the header instead.
            if (difat_locations_.size() > 1) MarkDifatSector(difat_locations_.size() - 2);
        }
    }
    dirty_ = true;
    return S_OK;
}

void AllocationTable::MarkDifatDirty(std::size_t fat_index) {
    dirty_ = true;
    if (fat_index < kHeaderDifatEntries) return;  // listed in the header
    std::size_t j = (fat_index - kHeaderDifatEntries) / (entries_per_sector_ - 1);
    // The DIFAT sector may not exist yet when GrowOne calls this; it is then added with its dirty
    // flag already set.
    if (j < difat_dirty_.size()) MarkDifatSector(j);
}

void AllocationTable::MarkDifatSector(std::size_t j) {
    // Only a change from clean to dirty is logged, so RollBack clears just the flags set after its
    // mark.
    if (difat_dirty_[j] != 0) return;
    difat_dirty_[j] = 1;
    difat_marked_.push_back(j);
}

void AllocationTable::MoveFatSector(std::size_t i, std::uint32_t fresh) {
    moves_.push_back(Move{i, fat_locations_[i], false});
    fat_locations_[i] = fresh;
}

void AllocationTable::MoveDifatSector(std::size_t j, std::uint32_t fresh) {
    moves_.push_back(Move{j, difat_locations_[j], true});
    difat_locations_[j] = fresh;
}

// Takes the first available sector and makes it a chain of one, growing the table and trying again
// when the map is empty.
HRESULT AllocationTable::Allocate(std::uint32_t* sector) {
    for (;;) {
        std::uint32_t s = available_.First();
        if (s != FreeSectorMap::kNone) {
            if (HRESULT hr = ReadEntry(s); FAILED(hr)) return hr;
            Set(s, kEndOfChain);
            ++handed_out_;
            fresh_.push_back(s);
            *sector = s;
            return S_OK;
        }
        if (HRESULT hr = Grow(); FAILED(hr)) return hr;
    }
}

// The sector can be handed out again at once only if the disk state does not hold it; otherwise it
// waits for Committed and then Durable.
void AllocationTable::Release(std::uint32_t sector) { Set(sector, kFreeSector); }

// Moves each changed table sector that may not be written in place. Every move changes entries and
// can dirty further FAT sectors, so passes repeat until one moves nothing.
HRESULT AllocationTable::Relocate(const std::function<std::uint64_t()>& file_sectors) {
    bool moved = true;
    while (moved) {
        moved = false;
        // The list can grow inside the loop through Set, so its size and elements are looked up
        // anew at each step.
        for (std::size_t d = 0; d < fat_dirty_.List().size(); ++d) {
            std::uint32_t i = fat_dirty_.List()[d];
            std::uint32_t old = fat_locations_[i];
            if (Stays(old, file_sectors)) continue;
            if (HRESULT hr = ReadEntry(old); FAILED(hr)) return hr;  // its entry changes
            std::uint32_t fresh;
            if (HRESULT hr = Allocate(&fresh); FAILED(hr)) return hr;
            Set(fresh, kFatSector);
            Release(old);
            MoveFatSector(i, fresh);
            MarkDifatDirty(i);
            moved = true;
        }
        std::size_t last_dirty = difat_dirty_.size();
        for (std::size_t j = 0; j < difat_dirty_.size(); ++j)
            if (difat_dirty_[j] != 0) last_dirty = j;
        // No DIFAT sector is dirty here; the loop condition then decides whether moved FAT sectors
        // call for another pass.
        if (last_dirty == difat_dirty_.size()) continue;
        // A moved DIFAT sector changes the pointer in the one before it, so
        // every sector up to the last changed one moves.
        for (std::size_t j = 0; j <= last_dirty; ++j) {
            MarkDifatSector(j);
            std::uint32_t old = difat_locations_[j];
            if (Stays(old, file_sectors)) continue;
            if (HRESULT hr = ReadEntry(old); FAILED(hr)) return hr;
            std::uint32_t fresh;
            if (HRESULT hr = Allocate(&fresh); FAILED(hr)) return hr;
            Set(fresh, kDifatSector);
            Release(old);
            MoveDifatSector(j, fresh);
            moved = true;
        }
    }
    return S_OK;
}

// Gives the entry as it belongs in the file. The saved number is used only while the entry still
// has the replacement value, so an entry changed since is written with its new value.
std::uint32_t AllocationTable::Stored(std::uint32_t sector) const {
    const std::uint32_t v = entries_[sector];
    if (v != kMaxRegularSector || beyond_.empty()) return v;
    const auto it = beyond_.find(sector);
    return it != beyond_.end() ? it->second : v;
}

// Writes the changed FAT and DIFAT sectors to their present locations. The dirty marks stay set
// until Committed, so a failed write leaves them in place.
HRESULT AllocationTable::WriteDirty(SectorIo& io) {
    const std::uint32_t eps = entries_per_sector_;
    const std::uint32_t ss = io.SectorSize();
    // Changed FAT sectors lying next to each other in the file go out with
    // one call.
    constexpr std::size_t kMaxRun = 256;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;  // location, FAT sector index
    order.reserve(fat_dirty_.List().size());
    for (std::uint32_t i : fat_dirty_.List()) order.emplace_back(fat_locations_[i], i);
    std::sort(order.begin(), order.end());
    std::vector<std::uint8_t> bytes(std::clamp<std::size_t>(order.size(), 1, kMaxRun) * ss);  // DIFAT sectors too
    for (std::size_t r = 0; r < order.size();) {
        std::size_t end = r + 1;
        while (end < order.size() && end - r < kMaxRun && order[end].first == order[end - 1].first + 1) ++end;
        for (std::size_t n = r; n < end; ++n) {
            std::uint8_t* out = bytes.data() + (n - r) * ss;
            const std::size_t first_entry = static_cast<std::size_t>(order[n].second) * eps;
            for (std::uint32_t k = 0; k < eps; ++k) Store32(out + 4 * k, Stored(static_cast<std::uint32_t>(first_entry + k)));
        }
        if (HRESULT hr = io.WriteSectors(order[r].first, static_cast<std::uint32_t>(end - r), bytes.data()); FAILED(hr))
            return hr;
        r = end;
    }
    for (std::size_t j = 0; j < difat_locations_.size(); ++j) {
        if (difat_dirty_[j] == 0) continue;
        for (std::uint32_t k = 0; k + 1 < eps; ++k) {
            std::size_t index = kHeaderDifatEntries + j * (eps - 1) + k;
            // Places beyond the last FAT sector are filled with kFreeSector, and the final entry
            // links to the next DIFAT sector or ends the chain.
            Store32(bytes.data() + 4 * k, index < fat_locations_.size() ? fat_locations_[index] : kFreeSector);
        }
        std::uint32_t next = j + 1 < difat_locations_.size() ? difat_locations_[j + 1] : kEndOfChain;
        Store32(bytes.data() + 4 * (eps - 1), next);
        if (HRESULT hr = io.WriteSectors(difat_locations_[j], 1, bytes.data()); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Copies the locations as they stand, so it has to come after Relocate, which can still move them.
void AllocationTable::FillHeader(Header* header) const {
    header->fat_sectors = static_cast<std::uint32_t>(fat_locations_.size());
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        header->difat[i] = i < fat_locations_.size() ? fat_locations_[i] : kFreeSector;
    header->first_difat_sector = difat_locations_.empty() ? kEndOfChain : difat_locations_[0];
    header->difat_sectors = static_cast<std::uint32_t>(difat_locations_.size());
}

// Takes the written state as the one on disk. A sector that it frees but the earlier state used
// stays blocked until Durable, because without a sync the earlier state may be what survives.
void AllocationTable::Committed() {
    for (std::uint32_t s : touched_) {
        if (s < reserved_) {
            // Never handed out while the file stays reserved, but a whole
            // check may end the reservation before the next sync.
            if (entries_[s] == kFreeSector) awaiting_sync_.push_back(s);
            continue;
        }
        std::uint8_t& disk = disk_used_[s - reserved_];
        if (entries_[s] == kFreeSector && disk != 0) {
            awaiting_sync_.push_back(s);
        } else {
            disk = entries_[s] != kFreeSector ? 1 : 0;
        }
        Refresh(s);
    }
    touched_.clear();
    fat_dirty_.Clear();
    std::fill(difat_dirty_.begin(), difat_dirty_.end(), 0);
    dirty_ = false;
    // A state the file may have held before this one: free at Durable.
    for (std::uint32_t s : in_doubt_)
        if (s < size_ && entries_[s] == kFreeSector) awaiting_sync_.push_back(s);
    in_doubt_.clear();
    ForgetUndo();
}

// Empties the logs whose lengths a Mark records, so a Mark taken earlier must not be rolled back
// to afterwards.
void AllocationTable::ForgetUndo() {
    undo_.clear();
    moves_.clear();
    difat_marked_.clear();
    protected_.clear();
    fresh_.clear();
}

// Records the lengths of the logs and tables for RollBack. Sectors allocated since the last mark
// are protected: if one is released later, it is not handed out again, so its contents are still
// there when a rollback brings its entry back.
AllocationTable::Mark AllocationTable::TakeMark() {
    for (std::uint32_t s : fresh_) {
        if (s < reserved_ || s - reserved_ >= disk_used_.size()) continue;
        std::uint8_t& disk = disk_used_[s - reserved_];
        if (disk != 0 || entries_[s] == kFreeSector) continue;
        disk = kProtected;
        protected_.push_back(s);
    }
    fresh_.clear();
    return Mark{undo_.size(),     moves_.size(),      difat_marked_.size(), protected_.size(),
                touched_.size(),  fat_dirty_.List().size(), size_,      fat_locations_.size(),
                difat_locations_.size(), handed_out_, dirty_};
}

// Lifts the protection, so that protected sectors released meanwhile become available; those still
// in use stay out of the map because of their entries.
void AllocationTable::Unprotect() {
    for (std::uint32_t s : protected_) {
        if (s < reserved_ || s - reserved_ >= disk_used_.size()) continue;
        std::uint8_t& disk = disk_used_[s - reserved_];
        if (disk != kProtected) continue;
        disk = 0;
        Refresh(s);
    }
    protected_.clear();
}

// Undoes everything logged after `mark`. With `in_doubt`, the dropped state may have reached the
// file in part, so the sectors it used are kept from reuse.
void AllocationTable::RollBack(const Mark& mark, bool in_doubt) {
    std::vector<std::uint32_t> refresh;
    std::vector<std::uint32_t> used;  // by the state rolled back
    // Going from newest to oldest leaves the oldest value in place: an entry set from free to end
    // of chain and then to 9 passes through end of chain back to free.
    for (std::size_t k = undo_.size(); k > mark.log; --k) {
        const auto [sector, old] = undo_[k - 1];
        if (in_doubt && entries_[sector] != kFreeSector) used.push_back(sector);
        entries_[sector] = old;
        refresh.push_back(sector);
    }
    undo_.resize(mark.log);
    // Moves are undone before the lists are cut below, since an index may belong to a table sector
    // that the growth added.
    for (std::size_t k = moves_.size(); k > mark.locations_log; --k) {
        const Move& m = moves_[k - 1];
        (m.difat ? difat_locations_ : fat_locations_)[m.index] = m.old;
    }
    moves_.resize(mark.locations_log);
    for (std::size_t k = protected_.size(); k > mark.protect_log; --k) {
        const std::uint32_t s = protected_[k - 1];
        if (s >= reserved_ && s - reserved_ < disk_used_.size()) disk_used_[s - reserved_] = 0;
        refresh.push_back(s);
    }
    // Unprotect may have emptied the list since the mark; an unconditional resize would then fill
    // it with zeros, which would read as sector 0.
    if (protected_.size() > mark.protect_log) protected_.resize(mark.protect_log);
    fresh_.clear();
    for (std::size_t k = difat_marked_.size(); k > mark.difat_log; --k) {
        const std::size_t j = difat_marked_[k - 1];
        if (j < difat_dirty_.size()) difat_dirty_[j] = 0;
    }
    difat_marked_.resize(mark.difat_log);
    fat_dirty_.UnmarkAfter(mark.fat_dirty);
    // A growth undone: the FAT and DIFAT sectors it added go.
    fat_locations_.resize(mark.fat_count);
    difat_locations_.resize(mark.difat_count);
    difat_dirty_.resize(mark.difat_count);
    fat_dirty_.Resize(mark.fat_count);
    read_.resize(mark.fat_count);
    size_ = mark.size;
    disk_used_.resize(static_cast<std::size_t>(size_ > reserved_ ? size_ - reserved_ : 0));
    available_.Shrink(size_);
    // Blocks the sectors that the dropped state used and the restored one has free. Committed
    // passes them on to Durable, which frees them.
    for (std::uint32_t s : used) {
        if (s >= size_ || s < reserved_ || entries_[s] != kFreeSector) continue;
        disk_used_[s - reserved_] = 1;
        in_doubt_.push_back(s);
    }
    // The map is updated only now, when entries, disk state and sizes all have their restored
    // values.
    for (std::uint32_t s : refresh)
        if (s < size_) Refresh(s);
    touched_.resize(mark.touched);
    handed_out_ = mark.handed_out;
    dirty_ = mark.dirty;
}

// To be called once the committed state is synced: nothing can fall back to the older state any
// more, so the sectors it used become available. Those below reserved_ are dropped, as they are
// not handed out during a reservation.
void AllocationTable::Durable() {
    for (std::uint32_t s : awaiting_sync_) {
        if (s < reserved_ || s - reserved_ >= disk_used_.size()) continue;
        if (entries_[s] == kFreeSector) disk_used_[s - reserved_] = 0;
        Refresh(s);
    }
    awaiting_sync_.clear();
}

// A table sector may be written in place only if the disk state does not use it. Even then it
// moves when it lies at or past the file's current end and a lower sector is available, which
// keeps the file short.
bool AllocationTable::Stays(std::uint32_t sector, const std::function<std::uint64_t()>& file_sectors) const {
    return !DiskUsed(sector) && (FirstAvailable() >= sector || sector < file_sectors());
}

std::uint32_t AllocationTable::FirstAvailable() const {
    std::uint32_t s = available_.First();
    return s == FreeSectorMap::kNone ? kFreeSector : s;
}

// Marks the tables placed above `sector` as changed, which makes Relocate consider them; whether
// they move is decided by Stays.
void AllocationTable::MarkTablesAbove(std::uint32_t sector) {
    for (std::size_t i = 0; i < fat_locations_.size(); ++i) {
        if (fat_locations_[i] <= sector) continue;
        fat_dirty_.Mark(static_cast<std::uint32_t>(i));
        dirty_ = true;
    }
    for (std::size_t j = 0; j < difat_locations_.size(); ++j) {
        if (difat_locations_[j] <= sector) continue;
        MarkDifatSector(j);
        dirty_ = true;
    }
}

// Searches down from the top for the last entry in use and returns the count that includes it. A
// reserved file counts in full, so the result is never below reserved_.
std::uint32_t AllocationTable::UsedSectorCount() const {
    const std::uint32_t eps = entries_per_sector_;
    for (std::uint64_t s = size_; s > reserved_;) {
        if (read_[(s - 1) / eps] == 0) {  // an unread FAT sector past the file's end: all free
            // Jumps to the start of the unread FAT sector: with 128 entries and s at 300, the
            // search goes on from 256.
            s = (s - 1) / eps * eps;
            continue;
        }
        if (entries_[s - 1] != kFreeSector) return static_cast<std::uint32_t>(s);
        --s;
    }
    return reserved_;
}

}  // namespace storage

