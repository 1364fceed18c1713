/*
 * Holds the mini FAT as a table in memory, together with the sector chain of the mini stream,
 * whose start and size sit in directory entry 0. LoadLater only notes where the table begins, and
 * Prepare reads it on first need. Set changes the table in memory, marking table sectors dirty and
 * logging old values, so that RollBack can return to a point recorded by TakeMark. Reads turn a
 * stream's offsets into mini stream positions and use cached windows when they fall close
 * together.
 */
#include "platform/storage/internal/mini_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/storage/internal/chain_claims.h"
#include "platform/storage/internal/chain_io.h"
#include "platform/storage/internal/format.h"

namespace storage {

void MiniStream::LoadLater(std::uint32_t first_table_sector, std::uint64_t file_sectors) {
    first_table_sector_ = first_table_sector;
    file_sectors_ = file_sectors;
}

// Builds the table and chain in locals and moves them into the members only after both succeed, so
// a failed load leaves the earlier state alone.
HRESULT MiniStream::Load(std::vector<std::uint32_t> locations, std::uint64_t file_sectors, bool writable,
                         std::string* error) {
    SectorTable table;
    if (HRESULT hr = io_.ReadTable(locations, &table); FAILED(hr)) return hr;
    SectorRuns chain;
    const DirEntry& root = dir_.at(0);
    if (root.size > 0) {
        const std::uint64_t needed = CeilDiv(root.size, io_.SectorSize());
        if (needed > file_sectors) {
            *error = "mini stream: its size is more than the file holds";
            return STG_E_DOCFILECORRUPT;
        }
        if (HRESULT hr = BuildChain(fat_, writable, root.start, needed, &chain); FAILED(hr)) {
            if (hr == STG_E_DOCFILECORRUPT) *error = "mini stream: its chain is broken";
            return hr;
        }
    }
    locations_ = std::move(locations);
    table_ = std::move(table);
    dirty_ = DirtySet();
    dirty_.Resize(locations_.size());
    chain_ = std::move(chain);
    chain_.KeepJournal();
    ready_ = true;
    undo_.clear();
    ++loads_;
    // RollBack uses this mark in place of one taken before the load, whose log positions belong to
    // the discarded state.
    loaded_ = TakeMark();
    return S_OK;
}

// Changes the table directly, with no undo entry or dirty mark, then rebuilds the free map.
// claimed needs an element for each table index below count.
void MiniStream::FreeUnclaimed(std::uint64_t count, const std::vector<bool>& claimed) {
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (i >= count || !claimed[i]) table_[i] = kFreeSector;
    free_.Assign(table_.size(), [this](std::uint32_t i) { return Reusable(i, table_[i]); });
}

void MiniStream::KeepExisting() {
    keep_below_ = dir_.at(0).size / kMiniSectorSize;
    free_.Assign(table_.size(), [this](std::uint32_t i) { return Reusable(i, table_[i]); });
}

// A first sector above kMaxRegularSector means there is no table to walk, and Load then gets an
// empty list. After a failure ready_ stays false, so the next call tries again.
HRESULT MiniStream::Prepare() {
    if (ready_) return S_OK;
    std::string error;
    std::vector<bool> claimed(file_sectors_);
    std::vector<std::uint32_t> locations;
    if (first_table_sector_ <= kMaxRegularSector) {
        if (HRESULT hr = WalkOpenChain(fat_, first_table_sector_, file_sectors_, claimed, &locations,
                                       "mini FAT chain", &error);
            FAILED(hr))
            return hr;
    }
    return Load(std::move(locations), file_sectors_, false, &error);
}

std::uint64_t MiniStream::Limit() const {
    // A mini sector counts only if it has a table entry and lies wholly inside the mini stream:
    // 128 entries with room for 10 mini sectors give 10.
    return std::min<std::uint64_t>(table_.size(), dir_.at(0).size / kMiniSectorSize);
}

void MiniStream::Set(std::uint32_t index, std::uint32_t value) {
    undo_.emplace_back(index, table_[index]);
    table_[index] = value;
    if (index < free_.size()) free_.Set(index, Reusable(index, value));
    // A table entry takes 4 bytes, so with 512-byte sectors entry 300 belongs to table sector 2.
    dirty_.Mark(index / (io_.SectorSize() / 4));
}

HRESULT MiniStream::Allocate(std::uint32_t* index) {
    std::uint32_t i = free_.First();
    // Each pass adds one table sector of free entries; it repeats because Reusable may turn down
    // all the new ones.
    while (i == FreeSectorMap::kNone) {
        const std::size_t from = table_.size();
        table_.resize(from + io_.SectorSize() / 4, kFreeSector);
        free_.Resize(table_.size());
        for (std::size_t k = from; k < table_.size(); ++k)
            free_.Set(static_cast<std::uint32_t>(k), Reusable(static_cast<std::uint32_t>(k), kFreeSector));
        dirty_.Resize(dirty_.size() + 1);
        dirty_.Mark(static_cast<std::uint32_t>(dirty_.size() - 1));
        i = free_.First();
    }
    // The mini stream must reach past the new mini sector.
    const std::uint64_t needed = (static_cast<std::uint64_t>(i) + 1) * kMiniSectorSize;
    if (dir_.at(0).size < needed) {
        DropWindows();
        // One change of the root entry (its start and size), logged once.
        DirEntry& root = dir_.Modify(0);
        if (HRESULT hr = ExtendChain(fat_, root.start, chain_, CeilDiv(needed, io_.SectorSize())); FAILED(hr)) return hr;
        root.size = needed;
    }
    // Makes the new mini sector the end of a chain; linking a predecessor to it is left to the
    // caller.
    Set(i, kEndOfChain);
    *index = i;
    return S_OK;
}

HRESULT MiniStream::ReadChain(const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer, std::size_t n) {
    if (HRESULT hr = Prepare(); FAILED(hr)) return hr;
    if (n == 0) return S_OK;
    // The pieces of the mini stream that hold the bytes, in buffer order
    // (most often one: a stream's mini sectors lie together).
    struct Range {
        std::uint64_t at;
        std::size_t n;
    };
    // With 64-byte mini sectors, offset 200 is byte 8 of the stream's fourth one; if that begins a
    // run of two at mini sector 10, the range starts at 648 and holds at most 120 bytes.
    auto range_at = [&](std::uint64_t from, std::size_t left) {
        const std::uint64_t k = from / kMiniSectorSize;
        const auto within = static_cast<std::uint32_t>(from % kMiniSectorSize);
        std::uint32_t sector;
        std::uint32_t run;
        runs.Piece(k, runs.Count() - k, &sector, &run);
        const auto bytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{run} * kMiniSectorSize - within));
        return Range{std::uint64_t{sector} * kMiniSectorSize + within, bytes};
    };
    const Range head = range_at(offset, n);
    const std::uint64_t first = head.at;
    // The larger operand comes first because the subtraction is unsigned. A read close to the
    // previous end goes through a window, which can serve its neighbours too; a distant one goes
    // straight to the caller's buffer unless a window already holds its first piece.
    const bool near = (first >= last_end_ ? first - last_end_ : last_end_ - first) < kNear;
    const bool windowed = near || Holding(first, head.n) != nullptr;
    if (head.n == n) {
        last_end_ = head.at + head.n;
        return windowed ? ReadWindowed(head.at, buffer, n) : storage::ReadChain(io_, chain_, head.at, buffer, n);
    }
    std::vector<Range> ranges{head};
    for (std::uint64_t at = offset + head.n; at < offset + n;) {
        ranges.push_back(range_at(at, static_cast<std::size_t>(offset + n - at)));
        at += ranges.back().n;
    }
    last_end_ = ranges.back().at + ranges.back().n;
    if (windowed) {
        for (const Range& r : ranges) {
            if (HRESULT hr = ReadWindowed(r.at, buffer, r.n); FAILED(hr)) return hr;
            buffer += r.n;
        }
        return S_OK;
    }
    std::vector<ReadPiece> pieces;
    for (const Range& r : ranges) {
        storage::ChainPieces(io_, chain_, r.at, buffer, r.n, &pieces);
        buffer += r.n;
    }
    return io_.ReadPieces(pieces);
}

void MiniStream::DropWindows() {
    for (Window& w : windows_) w.size = 0;
}

MiniStream::Window* MiniStream::Holding(std::uint64_t offset, std::size_t n) {
    for (Window& w : windows_)
        if (w.size > 0 && offset >= w.start && offset + n <= w.start + w.size) return &w;
    return nullptr;
}

HRESULT MiniStream::ReadWindowed(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) {
    while (n > 0) {
        Window* w = Holding(offset, 1);
        if (w == nullptr) {
            w = &*std::min_element(windows_.begin(), windows_.end(),
                                   [](const Window& a, const Window& b) { return a.used < b.used; });
            if (!w->bytes) w->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
            const std::uint64_t start = offset / kWindow * kWindow;
            const std::uint64_t end = std::min<std::uint64_t>(start + kWindow, chain_.Count() * io_.SectorSize());
            // Marked empty before the read, since a failure could leave the buffer partly
            // overwritten while start still named the old range.
            w->size = 0;
            if (HRESULT hr = storage::ReadChain(io_, chain_, start, w->bytes.get(), static_cast<std::size_t>(end - start));
                FAILED(hr))
                return hr;
            w->start = start;
            w->size = static_cast<std::size_t>(end - start);
        }
        w->used = ++clock_;
        const std::size_t at = static_cast<std::size_t>(offset - w->start);
        const std::size_t take = std::min(n, w->size - at);
        std::memcpy(buffer, w->bytes.get() + at, take);
        buffer += take;
        offset += take;
        n -= take;
    }
    return S_OK;
}

HRESULT MiniStream::Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    // The windows hold copies of mini stream bytes that this write may replace.
    DropWindows();
    const std::uint64_t valid = dir_.at(0).size;
    return WriteChain(io_, fat_, dir_.Modify(0).start, chain_, offset, data, n, valid);
}

void MiniStream::ClearDirty() {
    dirty_.Clear();
    ForgetUndo();
}

// Marks taken earlier must not be rolled back to afterwards, as the log entries they count are
// gone.
void MiniStream::ForgetUndo() {
    undo_.clear();
    chain_.ForgetJournal();
}

MiniStream::Mark MiniStream::TakeMark() {
    return Mark{undo_.size(), dirty_.List().size(), table_.size(), dirty_.size(), chain_.JournalMark(), loads_};
}

void MiniStream::RollBack(const Mark& requested) {
    const Mark& mark = requested.loads == loads_ ? requested : loaded_;
    // Newest first, so an entry changed from 5 to 6 and then to 7 ends at 5. This precedes the
    // resize below because logged indexes may lie past the marked table size.
    for (std::size_t k = undo_.size(); k > mark.log; --k) {
        const auto [index, old] = undo_[k - 1];
        table_[index] = old;
        if (index < mark.table_size && index < free_.size()) free_.Set(index, Reusable(index, old));
    }
    undo_.resize(mark.log);
    chain_.RollBack(mark.chain);
    dirty_.UnmarkAfter(mark.dirty);
    dirty_.Resize(mark.dirty_size);
    table_.resize(mark.table_size);
    free_.Shrink(mark.table_size);
    DropWindows();
}

// With 512-byte sectors, k = 2 encodes entries 256 to 383; the table must reach that far.
void MiniStream::EncodeSector(std::uint32_t k, std::uint8_t* out) const {
    const std::uint32_t eps = io_.SectorSize() / 4;
    for (std::uint32_t i = 0; i < eps; ++i) Store32(out + 4 * i, table_[k * eps + i]);
}

}  // namespace storage
