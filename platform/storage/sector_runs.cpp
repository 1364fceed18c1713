/*
 * Keeps a chain of sector numbers as runs of consecutive sectors and maps a chain position to its
 * sector by binary search. runs_ and starts_ are parallel arrays, starts_ holding the chain
 * position where each run begins, and count_ is the total length, so an edit must keep the three
 * in step. With journaling on, AppendRun, Replace and Truncate first log what their inverse needs,
 * and RollBack applies those inverses newest first through the same methods. Truncated runs wait
 * in cut_, a stack that runs beside journal_.
 */
#include "platform/storage/internal/sector_runs.h"

#include <algorithm>
#include <utility>

namespace storage {

void SectorRuns::Clear() { Truncate(0); }

void SectorRuns::Record(Change::Kind kind, std::uint64_t index, std::uint32_t sector) {
    if (journaling_) journal_.push_back(Change{kind, sector, index});
}

void SectorRuns::AppendRun(std::uint32_t first, std::uint32_t count) {
    // Logged before count_ grows: the old length is what RollBack truncates to, which also undoes
    // an append that merely lengthened the last run.
    Record(Change::kAppend, count_, 0);
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // The sum is 64-bit so a run ending at the top of the 32-bit range cannot wrap and seem to
        // touch sector 0; the second test keeps last.count from overflowing.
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
    // Picks the last run starting at or before index: with starts_ {0, 3, 7}, index 3 makes
    // upper_bound stop at slot 2, so the result is run 1. The list must not be empty, or the
    // subtraction wraps.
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
    // Once sorted, neighbours are enough: a run that overlaps any later one also overlaps the
    // next.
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
    Record(Change::kReplace, index, run.first + offset);
    // Split the run into before / the replaced sector / after.
    std::vector<Run> pieces;
    std::vector<std::uint64_t> piece_starts;
    if (offset > 0) {
        pieces.push_back({run.first, offset});
        piece_starts.push_back(start);
    }
    // Replacing position 2 of run {10, 5} at start 0 with sector 40 gives {10, 2}, {40, 1}, {13,
    // 2} at starts 0, 2, 3.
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
    // This can match only when offset is 0: otherwise the run before ends at the old sector, and
    // an unchanged sector has already returned.
    if (mid > 0 && runs_[mid - 1].first + runs_[mid - 1].count == sector) {
        ++runs_[mid - 1].count;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(mid));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(mid));
    }
}

void SectorRuns::Truncate(std::uint64_t count) {
    if (count >= count_) return;
    // Count 0 is handled apart because count - 1 would wrap; r is then a placeholder that nothing
    // below uses, except behind a check on count or kept.
    std::size_t r = count == 0 ? 0 : Find(count - 1);
    std::size_t kept = count == 0 ? 0 : r + 1;
    if (journaling_) {
        Record(Change::kTruncate, count_, 0);
        // The cut runs, from position `count` on, in chain order.
        if (count > 0 && count < starts_[r] + runs_[r].count) {
            const auto offset = static_cast<std::uint32_t>(count - starts_[r]);
            cut_.push_back({runs_[r].first + offset, runs_[r].count - offset});
        }
        cut_.insert(cut_.end(), runs_.begin() + static_cast<std::ptrdiff_t>(kept), runs_.end());
        cut_.push_back({0, static_cast<std::uint32_t>(0)});  // the end of this truncation's runs
    }
    runs_.resize(kept);
    starts_.resize(kept);
    if (kept > 0) runs_[r].count = static_cast<std::uint32_t>(count - starts_[r]);
    count_ = count;
}

void SectorRuns::KeepJournal() {
    journaling_ = true;
    ForgetJournal();
}

void SectorRuns::ForgetJournal() {
    journal_.clear();
    cut_.clear();
}

void SectorRuns::RollBack(std::size_t mark) {
    // Journaling is off while undoing, or each inverse edit would add an entry to the journal
    // being emptied.
    const bool journaling = std::exchange(journaling_, false);
    while (journal_.size() > mark) {
        const Change change = journal_.back();
        journal_.pop_back();
        switch (change.kind) {
            case Change::kAppend: Truncate(change.index); break;
            case Change::kReplace: Replace(change.index, change.sector); break;
            case Change::kTruncate: {
                cut_.pop_back();  // this truncation's end marker
                // Walks back to the previous end marker, so only this truncation's runs are
                // appended again, in chain order. Count 0 marks an end, so a stored run must not
                // be empty.
                std::size_t first = cut_.size();
                while (first > 0 && cut_[first - 1].count != 0) --first;
                for (std::size_t k = first; k < cut_.size(); ++k) AppendRun(cut_[k].first, cut_[k].count);
                cut_.resize(first);
                break;
            }
        }
    }
    journaling_ = journaling;
}

}  // namespace storage
