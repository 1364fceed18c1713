// Zeroing what the file's durable state does not use (CompoundFile::Scrub):
// first the directory sectors whose unused entries still hold something
// are written anew, copy on write, as one group of changes made durable;
// then the sectors free in memory and on disk, the bytes past each stream's
// end in its last sector or mini sector, and the free mini sectors are
// overwritten with zeros where they hold anything else. None of those
// bytes is read by the state on disk before or after, so a process killed
// at any instant leaves the file as before or as after.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/io_error.h"

namespace storage {
namespace {

bool AllZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Byte ranges [begin, end) to zero inside single sectors, by sector.
using SectorRanges = std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>>;

}  // namespace

HRESULT CompoundFile::Scrub(std::uint64_t* cleared) {
    *cleared = 0;
    if (!writable_) return STG_E_ACCESSDENIED;
    if (depth_ > 0 || fat_.Reserved() > 0) return STG_E_INVALIDFUNCTION;
    if (HRESULT hr = mini_.Prepare(); FAILED(hr)) return hr;
    const std::uint32_t ss = io_.SectorSize();
    std::vector<std::uint8_t> sector(ss), encoded(ss);

    // The directory: an unused entry is all zeros but for its links, as
    // Serialize writes it; a sector whose unused entries say more is
    // written anew.
    if (HRESULT hr = BeginGroup(); FAILED(hr)) return hr;
    dir_.ForgetUnusedBytes();
    std::uint64_t entries_cleared = 0;
    HRESULT hr = S_OK;
    for (std::uint32_t k = 0; k < dir_.SectorCount() && k < dir_locations_.size() && SUCCEEDED(hr); ++k) {
        hr = io_.ReadSectors(dir_locations_[k], 1, sector.data());
        if (FAILED(hr)) break;
        dir_.Serialize(k, encoded.data());
        bool differs = false;
        for (std::uint32_t j = 0; j < ss / kDirEntrySize; ++j) {
            const std::uint32_t at = j * kDirEntrySize;
            if (dir_.at(k * (ss / kDirEntrySize) + j).type != kUnusedEntry) continue;
            if (std::equal(sector.begin() + at, sector.begin() + at + kDirEntrySize, encoded.begin() + at)) continue;
            differs = true;
            entries_cleared += kDirEntrySize;
        }
        if (differs) dir_.MarkSectorDirty(k);
    }
    if (FAILED(hr)) {
        AbandonGroup();
        EndGroup();
        return hr;
    }
    if (hr = EndGroup(); FAILED(hr)) return hr;
    // The old directory sectors become free once the new state is durable;
    // tables lying in the tail then move down as at the close, so that no
    // copy of them is left in a sector zeroed below.
    if (hr = SyncFile(); FAILED(hr)) return hr;
    if (entries_cleared > 0) {
        if (hr = Compact(); FAILED(hr)) return hr;
        if (hr = SyncFile(); FAILED(hr)) return hr;
    }
    *cleared += entries_cleared;

    std::uint64_t file_size = 0;
    if (int err = file_->Size(&file_size)) return HresultFromErrno(err, IoOperation::kRead);
    const std::uint64_t file_sectors = file_size <= ss ? 0 : (file_size - ss) / ss;

    // Free sectors, whole.
    const std::vector<std::uint8_t> zeros(ss);
    const std::uint64_t limit = std::min<std::uint64_t>(fat_.Size(), file_sectors);
    for (std::uint32_t s = 0; s < limit; ++s) {
        if (fat_.Get(s) != kFreeSector || fat_.DiskUsed(s)) continue;
        if (hr = io_.ReadSectors(s, 1, sector.data()); FAILED(hr)) return hr;
        if (AllZero(sector.data(), ss)) continue;
        if (hr = io_.WriteSectors(s, 1, zeros.data()); FAILED(hr)) return hr;
        *cleared += ss;
    }

    // Parts of sectors: slack after each stream's end, free mini sectors and
    // the mini stream's own tail.
    SectorRanges ranges;
    const SectorRuns& container = mini_.chain();
    auto mini_range = [&](std::uint64_t begin, std::uint64_t end) {  // bytes of the mini stream
        while (begin < end) {
            const std::uint64_t index = begin / ss;
            if (index >= container.Count()) return;
            const std::uint64_t stop = std::min<std::uint64_t>(end, (index + 1) * ss);
            ranges[container.At(index)].emplace_back(static_cast<std::uint32_t>(begin % ss),
                                                     static_cast<std::uint32_t>(stop - index * ss));
            begin = stop;
        }
    };
    for (std::uint32_t i = 1; i < dir_.Count(); ++i) {
        const DirEntry& e = dir_.at(i);
        if (e.type != kStreamEntry || e.size == 0) continue;
        if (e.size < kMiniStreamCutoff) {
            const std::uint64_t need = CeilDiv(e.size, kMiniSectorSize);
            std::uint32_t m = e.start;
            for (std::uint64_t n = 1; n < need && m < mini_.Limit(); ++n) m = mini_.Get(m);
            if (m >= mini_.Limit()) continue;
            const std::uint64_t used = e.size - (need - 1) * kMiniSectorSize;
            mini_range(std::uint64_t{m} * kMiniSectorSize + used, (std::uint64_t{m} + 1) * kMiniSectorSize);
            continue;
        }
        const std::uint64_t need = CeilDiv(e.size, ss);
        const std::uint64_t used = e.size - (need - 1) * ss;
        if (used == ss) continue;
        std::uint32_t s = e.start, length = 0, next = kEndOfChain;
        for (std::uint64_t left = need; left > 0;) {
            if (s >= fat_.Limit()) break;
            if (hr = fat_.FollowRun(s, left, &length, &next); FAILED(hr)) return hr;
            left -= length;
            if (left > 0) s = next;
        }
        if (s < fat_.Limit() && length > 0) ranges[s + length - 1].emplace_back(static_cast<std::uint32_t>(used), ss);
    }
    for (std::uint32_t m = 0; m < mini_.Limit(); ++m)
        if (mini_.Get(m) == kFreeSector) mini_range(std::uint64_t{m} * kMiniSectorSize, (std::uint64_t{m} + 1) * kMiniSectorSize);
    mini_range(dir_.at(0).size, container.Count() * ss);
    for (const auto& [s, list] : ranges) {
        if (std::uint64_t{s} >= file_sectors) continue;
        if (hr = io_.ReadSectors(s, 1, sector.data()); FAILED(hr)) return hr;
        std::uint64_t bytes = 0;
        for (const auto& [begin, end] : list) {
            if (AllZero(sector.data() + begin, end - begin)) continue;
            std::fill(sector.begin() + begin, sector.begin() + end, 0);
            bytes += end - begin;
        }
        if (bytes == 0) continue;
        if (hr = io_.WriteSectors(s, 1, sector.data()); FAILED(hr)) return hr;
        *cleared += bytes;
    }
    if (hr = io_.WriteBack(); FAILED(hr)) return hr;
    return SyncFile();
}

}  // namespace storage
