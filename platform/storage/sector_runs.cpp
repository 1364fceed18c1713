#include "platform/storage/internal/sector_runs.h"

#include <algorithm>

namespace storage {

void SectorRuns::Clear() {
    runs_.clear();
    starts_.clear();
    count_ = 0;
}

void SectorRuns::AppendRun(std::uint32_t first, std::uint32_t count) {
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (std::uint64_t{last.first} + last.count == first && count <= 0xFFFFFFFFu - last.count) {
            last.count += count;
            count_ += count;
            return;
        }
    }
    runs_.push_back({first, count});
    starts_.push_back(count_);
    count_ += count;
}

std::size_t SectorRuns::Find(std::uint64_t index) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

std::uint32_t SectorRuns::At(std::uint64_t index) const {
    std::size_t r = Find(index);
    return runs_[r].first + static_cast<std::uint32_t>(index - starts_[r]);
}

void SectorRuns::Piece(std::uint64_t index, std::uint64_t max, std::uint32_t* sector, std::uint32_t* count) const {
    std::size_t r = Find(index);
    std::uint64_t offset = index - starts_[r];
    std::uint64_t left = runs_[r].count - offset;
    *sector = runs_[r].first + static_cast<std::uint32_t>(offset);
    *count = static_cast<std::uint32_t>(std::min(left, max));
}

bool SectorRuns::HasRepeat() const {
    if (runs_.size() < 2) return false;
    std::vector<Run> sorted(runs_);
    std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (static_cast<std::uint64_t>(sorted[i - 1].first) + sorted[i - 1].count > sorted[i].first) return true;
    return false;
}

void SectorRuns::Replace(std::uint64_t index, std::uint32_t sector) {
    std::size_t r = Find(index);
    Run run = runs_[r];
    std::uint64_t start = starts_[r];
    std::uint32_t offset = static_cast<std::uint32_t>(index - start);
    if (run.first + offset == sector) return;
    // Split the run into before / the replaced sector / after.
    std::vector<Run> pieces;
    std::vector<std::uint64_t> piece_starts;
    if (offset > 0) {
        pieces.push_back({run.first, offset});
        piece_starts.push_back(start);
    }
    pieces.push_back({sector, 1});
    piece_starts.push_back(index);
    if (offset + 1 < run.count) {
        pieces.push_back({run.first + offset + 1, run.count - offset - 1});
        piece_starts.push_back(index + 1);
    }
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(r));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r), pieces.begin(), pieces.end());
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(r), piece_starts.begin(), piece_starts.end());
    // Join the new sector with the run before it when they now touch.
    std::size_t mid = r + (offset > 0 ? 1 : 0);
    if (mid > 0 && runs_[mid - 1].first + runs_[mid - 1].count == sector) {
        ++runs_[mid - 1].count;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(mid));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(mid));
    }
}

void SectorRuns::Truncate(std::uint64_t count) {
    if (count >= count_) return;
    if (count == 0) {
        Clear();
        return;
    }
    std::size_t r = Find(count - 1);
    runs_.resize(r + 1);
    starts_.resize(r + 1);
    runs_[r].count = static_cast<std::uint32_t>(count - starts_[r]);
    count_ = count;
}

}  // namespace storage
