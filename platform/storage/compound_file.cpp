#include "platform/storage/internal/compound_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "platform/storage/internal/chain_io.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/io_error.h"

namespace storage {
namespace {

// Follows a chain that has no recorded length (directory, mini FAT) until
// a special value, claiming each sector. Fails on a sector out of range or
// claimed before, which also ends every cycle, or on a read fault.
HRESULT WalkOpenChain(AllocationTable& fat, std::uint32_t first, std::uint64_t file_sectors,
                      std::vector<bool>& claimed, std::vector<std::uint32_t>* sectors, const char* what,
                      std::string* error) {
    for (std::uint32_t s = first; s <= kMaxRegularSector;) {
        if (s >= file_sectors || s >= fat.Limit()) {
            *error = std::string(what) + ": a sector number lies outside the file";
            return STG_E_DOCFILECORRUPT;
        }
        if (claimed[s]) {
            *error = std::string(what) + ": a sector is claimed twice (a cycle or a shared sector)";
            return STG_E_DOCFILECORRUPT;
        }
        claimed[s] = true;
        sectors->push_back(s);
        if (HRESULT hr = fat.Follow(s, &s); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Follows `needed` links of a chain whose length a size fixes; next(s)
// gives the entry of sector s in its table, which has `limit` entries.
template <typename Next>
HRESULT WalkSizedChain(std::uint32_t first, std::uint64_t needed, std::uint64_t limit, Next next,
                       std::vector<bool>& claimed, std::uint32_t* last, const char* what, std::string* error) {
    std::uint32_t s = first;
    for (std::uint64_t i = 0; i < needed; ++i) {
        if (i > 0) s = next(s);
        if (s >= limit) {
            *error = std::string(what) + ": a chain ends early or leaves its table";
            return STG_E_DOCFILECORRUPT;
        }
        if (claimed[s]) {
            *error = std::string(what) + ": a sector is claimed twice (a cycle or a shared sector)";
            return STG_E_DOCFILECORRUPT;
        }
        claimed[s] = true;
    }
    *last = s;
    return S_OK;
}

}  // namespace

CompoundFile::CompoundFile(FileSystem& fs, std::unique_ptr<File> file, const std::string& path,
                           std::uint32_t shift, bool writable)
    : fs_(fs),
      file_(std::move(file)),
      path_(path),
      writable_(writable),
      io_(file_.get(), shift),
      fat_(shift),
      dir_(1u << shift) {}

HRESULT CompoundFile::Open(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, bool writable,
                           std::uint64_t check_whole_up_to, std::shared_ptr<CompoundFile>* out,
                           std::string* error) {
    std::uint64_t size = 0;
    if (int err = file->Size(&size)) return HresultFromErrno(err, IoOperation::kRead);
    std::uint8_t bytes[kHeaderSize];
    std::size_t done = 0;
    if (int err = file->ReadAt(0, bytes, kHeaderSize, &done)) return HresultFromErrno(err, IoOperation::kRead);
    // Shorter than a header: not a compound file, whatever its first bytes.
    if (done < kHeaderSize || !HasSignature(bytes, done)) return STG_E_FILEALREADYEXISTS;
    Header header;
    if (HRESULT hr = ParseHeader(bytes, &header); FAILED(hr)) {
        *error = "header: signature, byte order, version or sector shift is not the format's";
        return hr;
    }
    std::shared_ptr<CompoundFile> compound(
        new CompoundFile(fs, std::move(file), path, header.sector_shift, writable));
    compound->header_ = header;
    if (HRESULT hr = compound->Load(check_whole_up_to, error); FAILED(hr)) return hr;
    *out = std::move(compound);
    return S_OK;
}

HRESULT CompoundFile::Load(std::uint64_t check_whole_up_to, std::string* error) {
    std::uint64_t size = 0;
    if (int err = file_->Size(&size)) return HresultFromErrno(err, IoOperation::kRead);
    const std::uint32_t ss = io_.SectorSize();
    const std::uint64_t file_sectors = size <= ss ? 0 : CeilDiv(size - ss, ss);
    file_sectors_ = file_sectors;
    // Sectors a crash left past the FAT's reach are freed only by the whole
    // check, so a file holding some is checked whole whatever its size.
    const std::uint64_t fat_reach = std::uint64_t{header_.fat_sectors} * (ss / 4);
    const bool whole = writable_ && (file_sectors <= check_whole_up_to || fat_reach < file_sectors);
    if (HRESULT hr = fat_.Load(header_, io_, file_sectors, whole, error); FAILED(hr)) return hr;
    std::vector<bool> claimed(file_sectors);
    if (!writable_) return LoadDirectory(claimed, error);

    for (const auto* list : {&fat_.fat_locations(), &fat_.difat_locations()})
        for (std::uint32_t s : *list) claimed[s] = true;
    if (HRESULT hr = LoadDirectory(claimed, error); FAILED(hr)) return hr;

    if (header_.first_mini_fat_sector <= kMaxRegularSector) {
        if (HRESULT hr = WalkOpenChain(fat_, header_.first_mini_fat_sector, file_sectors, claimed,
                                       &mini_fat_locations_, "mini FAT chain", error);
            FAILED(hr))
            return hr;
        if (!mini_fat_locations_.empty()) EndChain(mini_fat_locations_.back());
    }
    if (HRESULT hr = io_.ReadTable(mini_fat_locations_, &mini_fat_); FAILED(hr)) return hr;
    mini_fat_dirty_.Resize(mini_fat_locations_.size());

    auto mini_next = [this](std::uint32_t s) { return mini_fat_[s]; };

    // Corrections made here (like those of Parse) are marked changed and
    // reach the disk with the first flush; a file only read is never written.
    const DirEntry& root = dir_.at(0);
    if (root.size == 0 && root.start != kEndOfChain) dir_.Modify(0).start = kEndOfChain;
    std::uint64_t mini_capacity = 0;
    if (root.size > 0) {
        std::uint64_t needed = CeilDiv(root.size, ss);
        if (needed > file_sectors) {
            *error = "mini stream: its size is more than the file holds";
            return STG_E_DOCFILECORRUPT;
        }
        if (HRESULT hr = BuildChain(*this, root.start, false, needed, &mini_stream_); FAILED(hr)) {
            if (hr == STG_E_DOCFILECORRUPT) *error = "mini stream: its chain is broken";
            return hr;
        }
        EndChain(mini_stream_.At(mini_stream_.Count() - 1));
        mini_capacity = root.size / kMiniSectorSize;
    }
    const std::uint64_t mini_count = std::min<std::uint64_t>(mini_fat_.size(), mini_capacity);
    std::vector<bool> mini_claimed(mini_fat_.size());
    for (std::uint32_t i = 1; i < dir_.Count(); ++i) {
        const DirEntry& e = dir_.at(i);
        if (e.type != kStreamEntry) continue;
        if (e.size == 0) {
            if (e.start != kEndOfChain) dir_.Modify(i).start = kEndOfChain;
            continue;
        }
        std::uint32_t last;
        if (e.size < kMiniStreamCutoff) {
            if (HRESULT hr = WalkSizedChain(e.start, CeilDiv(e.size, kMiniSectorSize), mini_count, mini_next,
                                            mini_claimed, &last, "mini FAT", error);
                FAILED(hr))
                return hr;
            if (mini_fat_[last] != kEndOfChain) MiniSet(last, kEndOfChain);
        }
    }
    if (whole) {
        const std::uint64_t fat_limit = std::min<std::uint64_t>(fat_.Size(), file_sectors);
        if (HRESULT hr = ClaimDataChains(file_sectors, fat_limit, claimed, error); FAILED(hr)) return hr;
        fat_.SetDiskState(claimed);
    } else {
        fat_.ReserveFile();
    }
    for (std::size_t i = 0; i < mini_fat_.size(); ++i)
        if (i >= mini_count || !mini_claimed[i]) mini_fat_[i] = kFreeSector;
    mini_free_.Assign(mini_fat_.size(), [this](std::uint32_t i) { return mini_fat_[i] == kFreeSector; });
    mini_ready_ = true;
    return S_OK;
}

HRESULT CompoundFile::ClaimDataChains(std::uint64_t sectors, std::uint64_t limit, std::vector<bool>& claimed,
                                      std::string* error) {
    const std::uint32_t ss = io_.SectorSize();
    auto fat_next = [this](std::uint32_t s) { return fat_.Get(s); };
    std::uint32_t last;
    const DirEntry& root = dir_.at(0);
    if (root.size > 0) {
        if (HRESULT hr = WalkSizedChain(root.start, CeilDiv(root.size, ss), limit, fat_next, claimed, &last,
                                        "mini stream", error);
            FAILED(hr))
            return hr;
    }
    for (std::uint32_t i = 1; i < dir_.Count(); ++i) {
        const DirEntry& e = dir_.at(i);
        if (e.type != kStreamEntry || e.size < kMiniStreamCutoff) continue;
        const std::uint64_t needed = CeilDiv(e.size, ss);
        if (needed > sectors) {
            *error = "stream: its size is more than the file holds";
            return STG_E_DOCFILECORRUPT;
        }
        if (HRESULT hr = WalkSizedChain(e.start, needed, limit, fat_next, claimed, &last, "FAT", error); FAILED(hr))
            return hr;
        EndChain(last);
    }
    return S_OK;
}

void CompoundFile::BeforeWriting(std::uint64_t sectors) {
    if (fat_.Reserved() == 0 || whole_check_failed_ || batch_depth_ > 0) return;
    // Worth it once the session's changes outgrow a small part of the file:
    // the check reads the FAT (a 128th of the file), about what writing that
    // much costs.
    const std::uint64_t budget = std::max<std::uint64_t>(file_sectors_ / 128, 64);
    if (fat_.HandedOut() + sectors <= budget) return;
    // Only where memory and disk hold the same state: between calls, with
    // everything flushed.
    if (Unflushed()) return;
    std::string error;
    std::vector<bool> claimed;
    HRESULT hr = fat_.ReadAll();
    if (SUCCEEDED(hr)) {
        claimed.assign(static_cast<std::size_t>(fat_.Size()), false);
        const std::vector<std::uint32_t>* tables[] = {&fat_.fat_locations(), &fat_.difat_locations(),
                                                       &dir_locations_, &mini_fat_locations_};
        for (const std::vector<std::uint32_t>* list : tables)
            for (std::uint32_t s : *list) claimed[s] = true;
        hr = ClaimDataChains(fat_.Size(), fat_.Size(), claimed, &error);
    }
    // A read fault or a broken chain: the file stays as it is, reserved.
    if (FAILED(hr)) {
        whole_check_failed_ = true;
        return;
    }
    fat_.SetDiskState(claimed);
}

void CompoundFile::EndChain(std::uint32_t last) {
    if (writable_ && fat_.Get(last) != kEndOfChain) fat_.Set(last, kEndOfChain);
}

HRESULT CompoundFile::LoadDirectory(std::vector<bool>& claimed, std::string* error) {
    if (HRESULT hr = WalkOpenChain(fat_, header_.first_directory_sector, file_sectors_, claimed, &dir_locations_,
                                   "directory chain", error);
        FAILED(hr))
        return hr;
    if (dir_locations_.empty()) {
        *error = "directory chain: the directory is empty";
        return STG_E_DOCFILECORRUPT;
    }
    EndChain(dir_locations_.back());
    auto read = [this](std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
        return io_.ReadSectorList(std::span<const std::uint32_t>(dir_locations_).subspan(first, count), out);
    };
    return dir_.Parse(static_cast<std::uint32_t>(dir_locations_.size()), read, version4(), error);
}

HRESULT CompoundFile::PrepareMini() {
    if (mini_ready_) return S_OK;
    // Built aside and kept only whole, so that a failed attempt (a read
    // fault) leaves nothing behind for the next one.
    std::string error;
    std::vector<bool> claimed(file_sectors_);
    std::vector<std::uint32_t> locations;
    if (header_.first_mini_fat_sector <= kMaxRegularSector) {
        if (HRESULT hr = WalkOpenChain(fat_, header_.first_mini_fat_sector, file_sectors_, claimed, &locations,
                                       "mini FAT chain", &error);
            FAILED(hr))
            return hr;
    }
    SectorTable table;
    if (HRESULT hr = io_.ReadTable(locations, &table); FAILED(hr)) return hr;
    mini_fat_locations_ = std::move(locations);
    mini_fat_ = std::move(table);
    const DirEntry& root = dir_.at(0);
    if (root.size > 0) {
        const std::uint64_t needed = CeilDiv(root.size, io_.SectorSize());
        if (needed > file_sectors_) return STG_E_DOCFILECORRUPT;
        if (HRESULT hr = BuildChain(*this, root.start, false, needed, &mini_stream_); FAILED(hr)) return hr;
    }
    mini_ready_ = true;
    return S_OK;
}

std::uint64_t CompoundFile::MiniLimit() const {
    return std::min<std::uint64_t>(mini_fat_.size(), dir_.at(0).size / kMiniSectorSize);
}

HRESULT CompoundFile::Create(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, int version,
                             std::shared_ptr<CompoundFile>* out) {
    const std::uint32_t shift = version == 4 ? 12 : 9;
    std::shared_ptr<CompoundFile> compound(new CompoundFile(fs, std::move(file), path, shift, true));
    Header& h = compound->header_;
    h.major_version = static_cast<std::uint16_t>(version == 4 ? 4 : 3);
    h.sector_shift = static_cast<std::uint16_t>(shift);
    h.first_directory_sector = kEndOfChain;
    h.first_mini_fat_sector = kEndOfChain;
    h.first_difat_sector = kEndOfChain;
    compound->dir_.InitNew();
    compound->fat_.SetDiskState({});  // the disk holds nothing yet
    compound->mini_ready_ = true;
    if (HRESULT hr = compound->Flush(); FAILED(hr)) return hr;
    *out = std::move(compound);
    return S_OK;
}

CompoundFile::~CompoundFile() {
    // A failed write may have grown the file by part of a sector: that
    // counts as a change to tidy up as well.
    const bool tidy = changed_ || io_.TakeWriteFailure();
    if (writable_ && tidy && !abandoned_) {
        const bool flushed = SUCCEEDED(FlushNow()) && SUCCEEDED(Compact());
        const std::uint64_t ss = io_.SectorSize();
        std::uint64_t size = 0;
        if (file_->Size(&size) == 0) {
            std::uint64_t needed = (static_cast<std::uint64_t>(fat_.UsedSectorCount()) + 1) * ss;
            if (flushed && size > needed)
                file_->Truncate(needed);
            else if (size % ss != 0)
                file_->Truncate((size / ss + 1) * ss);  // whole sectors, whatever happened
        }
        file_->Sync();
    }
    file_.reset();
    if (delete_on_release_) fs_.Remove(path_);
}

void CompoundFile::MiniSet(std::uint32_t index, std::uint32_t value) {
    mini_fat_[index] = value;
    if (index < mini_free_.size()) mini_free_.Set(index, value == kFreeSector);
    mini_fat_dirty_.Mark(index / (io_.SectorSize() / 4));
}

HRESULT CompoundFile::MiniAllocate(std::uint32_t* index) {
    std::uint32_t i = mini_free_.First();
    if (i == FreeSectorMap::kNone) {
        i = static_cast<std::uint32_t>(mini_fat_.size());
        mini_fat_.resize(mini_fat_.size() + io_.SectorSize() / 4, kFreeSector);
        mini_free_.Resize(mini_fat_.size());
        for (std::size_t k = i; k < mini_fat_.size(); ++k) mini_free_.Set(static_cast<std::uint32_t>(k), true);
        mini_fat_dirty_.Resize(mini_fat_dirty_.size() + 1);
        mini_fat_dirty_.Mark(static_cast<std::uint32_t>(mini_fat_dirty_.size() - 1));
    }
    // The mini stream must reach past the new mini sector.
    const std::uint64_t needed = (static_cast<std::uint64_t>(i) + 1) * kMiniSectorSize;
    if (dir_.at(0).size < needed) {
        MiniStreamChanging();
        std::uint32_t& head = dir_.Modify(0).start;
        if (HRESULT hr = ExtendChain(*this, head, mini_stream_, CeilDiv(needed, io_.SectorSize())); FAILED(hr))
            return hr;
        dir_.Modify(0).size = needed;
    }
    MiniSet(i, kEndOfChain);
    *index = i;
    return S_OK;
}

HRESULT CompoundFile::ReadMiniStream(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) {
    if (HRESULT hr = PrepareMini(); FAILED(hr)) return hr;
    while (n > 0) {
        if (offset < window_start_ || offset >= window_start_ + window_size_) {
            if (!window_) window_ = std::make_unique_for_overwrite<std::uint8_t[]>(kMiniWindow);
            const std::uint64_t start = offset / kMiniWindow * kMiniWindow;
            const std::uint64_t end = std::min<std::uint64_t>(start + kMiniWindow, mini_stream_.Count() * io_.SectorSize());
            window_size_ = 0;
            if (HRESULT hr = ReadChain(*this, mini_stream_, start, window_.get(), static_cast<std::size_t>(end - start));
                FAILED(hr))
                return hr;
            window_start_ = start;
            window_size_ = static_cast<std::size_t>(end - start);
        }
        const std::size_t at = static_cast<std::size_t>(offset - window_start_);
        const std::size_t take = std::min(n, window_size_ - at);
        std::memcpy(buffer, window_.get() + at, take);
        buffer += take;
        offset += take;
        n -= take;
    }
    return S_OK;
}

HRESULT CompoundFile::PlaceChainSectors(std::vector<std::uint32_t>* locations, std::uint32_t count,
                                        const DirtySet& dirty, std::uint32_t* first) {
    auto link = [&](std::uint32_t k, std::uint32_t sector) {
        if (k == 0)
            *first = sector;
        else
            fat_.Set((*locations)[k - 1], sector);
    };
    // Changed sectors the disk still uses move to fresh ones.
    for (std::uint32_t k : dirty.List()) {
        if (k >= locations->size() || !fat_.DiskUsed((*locations)[k])) continue;
        std::uint32_t fresh;
        if (HRESULT hr = fat_.Allocate(&fresh); FAILED(hr)) return hr;
        std::uint32_t old = (*locations)[k];
        fat_.Set(fresh, fat_.Get(old));
        fat_.Release(old);
        (*locations)[k] = fresh;
        link(k, fresh);
    }
    // New sectors go at the end of the chain.
    while (locations->size() < count) {
        std::uint32_t fresh;
        if (HRESULT hr = fat_.Allocate(&fresh); FAILED(hr)) return hr;
        locations->push_back(fresh);
        link(static_cast<std::uint32_t>(locations->size() - 1), fresh);
    }
    return S_OK;
}

HRESULT CompoundFile::EndBatch(bool flush) {
    --batch_depth_;
    return flush ? Flush() : S_OK;
}

HRESULT CompoundFile::Flush() {
    changed_ = true;
    return batch_depth_ > 0 ? S_OK : FlushNow();
}

bool CompoundFile::Unflushed() const {
    return fat_.Dirty() || !dir_.dirty().Empty() || !mini_fat_dirty_.Empty() ||
           dir_locations_.size() != dir_.SectorCount() || mini_fat_locations_.size() != mini_fat_dirty_.size();
}

HRESULT CompoundFile::FlushNow() {
    if (abandoned_) return STG_E_REVERTED;
    if (!writable_) return S_OK;
    const std::uint32_t dir_count = dir_.SectorCount();
    const std::uint32_t mini_sectors = static_cast<std::uint32_t>(mini_fat_dirty_.size());
    if (!Unflushed()) return io_.WriteBack();
    changed_ = true;

    const std::uint32_t ss = io_.SectorSize();
    if (HRESULT hr = PlaceChainSectors(&dir_locations_, dir_count, dir_.dirty(), &header_.first_directory_sector);
        FAILED(hr))
        return hr;
    if (HRESULT hr =
            PlaceChainSectors(&mini_fat_locations_, mini_sectors, mini_fat_dirty_, &header_.first_mini_fat_sector);
        FAILED(hr))
        return hr;
    // Asked only when a new table sector could move down; a size that
    // cannot be read counts as none (the sector moves, which is always safe).
    auto file_sectors = [&]() -> std::uint64_t {
        std::uint64_t size = 0;
        return file_->Size(&size) == 0 && size >= ss ? size / ss - 1 : 0;
    };
    if (HRESULT hr = fat_.Relocate(file_sectors); FAILED(hr)) return hr;

    std::vector<std::uint8_t> bytes(ss);
    for (std::uint32_t k : dir_.dirty().List()) {
        if (k >= dir_count) continue;
        dir_.Serialize(k, bytes.data());
        if (HRESULT hr = io_.WriteSectors(dir_locations_[k], 1, bytes.data()); FAILED(hr)) return hr;
    }
    const std::uint32_t eps = ss / 4;
    for (std::uint32_t k : mini_fat_dirty_.List()) {
        for (std::uint32_t i = 0; i < eps; ++i) Store32(bytes.data() + 4 * i, mini_fat_[k * eps + i]);
        if (HRESULT hr = io_.WriteSectors(mini_fat_locations_[k], 1, bytes.data()); FAILED(hr)) return hr;
    }
    if (HRESULT hr = fat_.WriteDirty(io_); FAILED(hr)) return hr;

    header_.directory_sectors = version4() ? dir_count : 0;
    header_.mini_fat_sectors = mini_sectors;
    if (mini_sectors == 0) header_.first_mini_fat_sector = kEndOfChain;
    fat_.FillHeader(&header_);
    std::uint8_t header_bytes[kHeaderSize];
    SerializeHeader(header_, header_bytes);
    // Everything the new header points at is made durable before it is
    // written: a power loss may lose or reorder writes not yet synced, and
    // must never keep the header without its tables.
    if (HRESULT hr = io_.WriteBack(); FAILED(hr)) return hr;
    if (int err = file_->Sync()) return HresultFromErrno(err, IoOperation::kWrite);
    if (HRESULT hr = io_.WriteHeader(header_bytes); FAILED(hr)) return hr;
    if (io_.TakeWriteFailure()) {
        // A failed write may have left part of a sector past the end: pad
        // the file back to whole sectors.
        std::uint64_t size = 0;
        if (file_->Size(&size) == 0 && size % ss != 0) file_->Truncate((size / ss + 1) * ss);
    }

    fat_.Committed();
    dir_.ClearDirty();
    mini_fat_dirty_.Clear();
    // The sectors the old header pointed at are free from now on and may be
    // written by the next change: the new header must be durable first.
    return HresultFromErrno(file_->Sync(), IoOperation::kWrite);
}

HRESULT CompoundFile::Compact() {
    // Only the tables in the file's tail (after the last sector of stream
    // data) keep the file from being cut; tables lying among the data stay
    // where they are, so that a change to a large file rewrites a few
    // sectors and not its whole FAT.
    const std::uint32_t lowest_free = fat_.FirstAvailable();
    std::vector<std::uint32_t> chains(dir_locations_);
    chains.insert(chains.end(), mini_fat_locations_.begin(), mini_fat_locations_.end());
    std::sort(chains.begin(), chains.end());
    // Reserved sectors count as data: nothing is known of them.
    std::uint32_t tail = fat_.UsedSectorCount();
    while (tail > fat_.Reserved()) {
        const std::uint32_t v = fat_.Get(tail - 1);
        const bool data = v != kFreeSector && v != kFatSector && v != kDifatSector &&
                          !std::binary_search(chains.begin(), chains.end(), tail - 1);
        if (data) break;
        --tail;
    }
    if (lowest_free >= tail) return S_OK;
    // Moving a table sector changes FAT entries, and every changed FAT
    // sector moves as well; unless all of them fit in free sectors inside
    // the file, some would land past its end, leaving holes where they were
    // and a file no shorter.
    std::uint64_t moving = fat_.fat_locations().size() + fat_.difat_locations().size();
    for (std::uint32_t s : chains) moving += s >= tail ? 1 : 0;
    if (fat_.AvailableBelow(fat_.UsedSectorCount()) < moving) return S_OK;
    for (std::uint32_t k = 0; k < dir_locations_.size(); ++k)
        if (dir_locations_[k] >= tail) dir_.MarkSectorDirty(k);
    for (std::uint32_t k = 0; k < mini_fat_locations_.size(); ++k)
        if (mini_fat_locations_[k] >= tail) mini_fat_dirty_.Mark(k);
    fat_.MarkTablesAbove(tail - 1);
    return FlushNow();
}

HRESULT CompoundFile::Commit() {
    if (!writable_) return S_OK;
    if (batch_depth_ == 0) {
        if (HRESULT hr = FlushNow(); FAILED(hr)) return hr;
    }
    return HresultFromErrno(file_->Sync(), IoOperation::kWrite);
}

HRESULT CompoundFile::SwitchTo(std::unique_ptr<File> file, const std::string& path) {
    if (HRESULT hr = FlushNow(); FAILED(hr)) return hr;
    std::uint64_t size = 0;
    if (int err = file_->Size(&size)) return HresultFromErrno(err, IoOperation::kRead);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (std::uint64_t at = 0; at < size;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        std::size_t done = 0;
        if (int err = file_->ReadAt(at, buffer.data(), n, &done)) return HresultFromErrno(err, IoOperation::kRead);
        if (done == 0) break;
        if (int err = file->WriteAt(at, buffer.data(), done)) return HresultFromErrno(err, IoOperation::kWrite);
        at += done;
    }
    if (int err = file->Sync()) return HresultFromErrno(err, IoOperation::kWrite);
    file_ = std::move(file);
    io_.SetFile(file_.get());
    path_ = path;
    writable_ = true;
    return S_OK;
}

std::shared_ptr<ElementNode> CompoundFile::Node(std::uint32_t entry) {
    auto it = nodes_.find(entry);
    if (it != nodes_.end()) {
        if (std::shared_ptr<ElementNode> node = it->second.lock()) return node;
    }
    auto node = std::make_shared<ElementNode>(this, entry);
    nodes_[entry] = node;
    return node;
}

bool CompoundFile::IsOpen(std::uint32_t entry) const {
    auto it = nodes_.find(entry);
    return it != nodes_.end() && !it->second.expired();
}

void CompoundFile::Forget(std::uint32_t entry) {
    auto it = nodes_.find(entry);
    if (it != nodes_.end() && it->second.expired()) nodes_.erase(it);
}

void CompoundFile::FreeStreamData(std::uint32_t entry) {
    DirEntry& e = dir_.Modify(entry);
    bool mini = e.size < kMiniStreamCutoff;
    SectorRuns runs;
    BuildChain(*this, e.start, mini, CeilDiv(e.size, mini ? kMiniSectorSize : io_.SectorSize()), &runs);
    if (mini)
        ShrinkMiniChain(*this, e.start, runs, 0);
    else
        ShrinkChain(*this, e.start, runs, 0);
    e.size = 0;
}

void CompoundFile::DestroyEntry(std::uint32_t entry) {
    dir_.Remove(entry);
    std::vector<std::uint32_t> pending{entry};
    while (!pending.empty()) {
        std::uint32_t x = pending.back();
        pending.pop_back();
        const DirEntry& e = dir_.at(x);
        if (x != entry) {
            if (e.left != kNoStream) pending.push_back(e.left);
            if (e.right != kNoStream) pending.push_back(e.right);
        }
        if (e.type == kStorageEntry && e.child != kNoStream) pending.push_back(e.child);
        if (e.type == kStreamEntry && e.size > 0) FreeStreamData(x);
        auto it = nodes_.find(x);
        if (it != nodes_.end()) {
            if (std::shared_ptr<ElementNode> node = it->second.lock()) node->Revert();
            nodes_.erase(it);
        }
        dir_.Free(x);
    }
}

ElementNode::~ElementNode() {
    if (!reverted_) file_->Forget(entry_);
}

}  // namespace storage
