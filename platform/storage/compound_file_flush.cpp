// Writing an open compound file's changes: the flush that never puts the
// state on disk at risk, the compaction at close, and the copy to a new file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/io_error.h"

namespace storage {

CompoundFile::~CompoundFile() {
    // A failed write may have grown the file by part of a sector: that
    // counts as a change to tidy up as well.
    if (group_depth_ > 0) RollBack(group_mark_);  // a group never ended is abandoned
    const bool tidy = changed_ || io_.TakeWriteFailure();
    if (writable_ && tidy) {
        // Each step syncs first, so that the sectors the one before freed can
        // be moved into and cut.
        const bool flushed = SUCCEEDED(FlushNow()) && SUCCEEDED(SyncFile()) && SUCCEEDED(Compact()) &&
                             SUCCEEDED(SyncFile());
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

HRESULT CompoundFile::PlaceChainSectors(std::vector<std::uint32_t>* locations, std::uint32_t count,
                                        const DirtySet& dirty, std::uint32_t* first, std::vector<Moved>* moved) {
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
        moved->push_back(Moved{locations, k, old});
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

bool CompoundFile::Unflushed() const {
    return fat_.Dirty() || !dir_.dirty().Empty() || mini_.Unflushed() ||
           dir_locations_.size() != dir_.SectorCount();
}

HRESULT CompoundFile::FlushNow() {
    if (!writable_) return S_OK;
    if (!Unflushed()) return io_.WriteBack();
    // On failure the flush's own changes to the header and to where the
    // directory and mini FAT lie are undone here; the FAT's, by the caller's
    // rollback.
    const Header header = header_;
    const std::size_t dir_sectors = dir_locations_.size();
    const std::size_t mini_fat_sectors = mini_.locations().size();
    std::vector<Moved> moved;
    const HRESULT hr = WriteTables(&header, &moved);
    if (FAILED(hr)) {
        header_ = header;
        for (auto m = moved.rbegin(); m != moved.rend(); ++m) (*m->locations)[m->k] = m->old;
        dir_locations_.resize(dir_sectors);
        mini_.locations().resize(mini_fat_sectors);
        return hr;
    }
    changed_ = true;
    return S_OK;
}

HRESULT CompoundFile::WriteTables(const Header* old_header, std::vector<Moved>* moved) {
    const std::uint32_t dir_count = dir_.SectorCount();
    const std::uint32_t mini_sectors = mini_.SectorCount();
    const std::uint32_t ss = io_.SectorSize();
    if (HRESULT hr =
            PlaceChainSectors(&dir_locations_, dir_count, dir_.dirty(), &header_.first_directory_sector, moved);
        FAILED(hr))
        return hr;
    if (HRESULT hr = PlaceChainSectors(&mini_.locations(), mini_sectors, mini_.dirty(),
                                       &header_.first_mini_fat_sector, moved);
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
    for (std::uint32_t k : mini_.dirty().List()) {
        mini_.EncodeSector(k, bytes.data());
        if (HRESULT hr = io_.WriteSectors(mini_.locations()[k], 1, bytes.data()); FAILED(hr)) return hr;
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
    if (HRESULT hr = SyncFile(); FAILED(hr)) return hr;
    if (HRESULT hr = io_.WriteHeader(header_bytes); FAILED(hr)) {
        // Part of the new header, or all of it, may be in the file: the old
        // one goes back, and when even that fails the sectors of the new
        // state stay taken until a later header is durable.
        std::uint8_t old_bytes[kHeaderSize];
        SerializeHeader(*old_header, old_bytes);
        header_in_doubt_ = FAILED(io_.WriteHeader(old_bytes));
        return hr;
    }
    if (io_.TakeWriteFailure()) {
        // A failed write may have left part of a sector past the end: pad
        // the file back to whole sectors.
        std::uint64_t size = 0;
        if (file_->Size(&size) == 0 && size % ss != 0) file_->Truncate((size / ss + 1) * ss);
    }

    fat_.Committed();
    dir_.ClearDirty();
    mini_.ClearDirty();
    return S_OK;
}

HRESULT CompoundFile::SyncFile() {
    if (int err = file_->Sync()) return HresultFromErrno(err, IoOperation::kWrite);
    fat_.Durable();
    return S_OK;
}

HRESULT CompoundFile::Compact() {
    // Only the tables in the file's tail (after the last sector of stream
    // data) keep the file from being cut; tables lying among the data stay
    // where they are, so that a change to a large file rewrites a few
    // sectors and not its whole FAT.
    const std::uint32_t lowest_free = fat_.FirstAvailable();
    std::vector<std::uint32_t> chains(dir_locations_);
    chains.insert(chains.end(), mini_.locations().begin(), mini_.locations().end());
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
    for (std::uint32_t k = 0; k < mini_.locations().size(); ++k)
        if (mini_.locations()[k] >= tail) mini_.MarkSectorDirty(k);
    fat_.MarkTablesAbove(tail - 1);
    return FlushNow();
}

HRESULT CompoundFile::Commit() {
    // Nothing written since the open: nothing to write (not even what the
    // open corrected in memory) and nothing to make durable.
    if (!writable_ || !changed_) return S_OK;
    if (depth_ == 0) {
        const Mark mark = BeginScope();
        if (HRESULT hr = EndScope(mark, S_OK); FAILED(hr)) return hr;
    }
    return SyncFile();
}

HRESULT CompoundFile::SwitchTo(std::unique_ptr<File> file, const std::string& path) {
    if (depth_ > 0) return STG_E_ACCESSDENIED;  // a group of changes is open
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
    if (!writable_) {
        std::string defect;
        if (HRESULT hr = BecomeWritable(&defect); FAILED(hr)) return hr;
    }
    fat_.Durable();  // the copy holds the last header, synced
    file_ = std::move(file);
    io_.SetFile(file_.get());
    io_.SetKnownEnd(size);
    path_ = path;
    return S_OK;
}

}  // namespace storage
