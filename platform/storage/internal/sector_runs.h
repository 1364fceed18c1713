// A chain of sectors held as runs of consecutive sector numbers, so that a
// contiguous stream of any length costs one entry and contiguous pieces can
// be read or written with one call. Positions are indices in the chain
// (0 = the first sector of the stream).
#pragma once

#include <cstdint>
#include <vector>

namespace storage {

class SectorRuns {
public:
    struct Run {
        std::uint32_t first;  // sector number
        std::uint32_t count;
    };

    void Clear();
    std::uint64_t Count() const { return count_; }
    // Appends one sector at the end of the chain.
    void Append(std::uint32_t sector) { AppendRun(sector, 1); }
    // Appends `count` (>= 1) consecutive sectors from `first` on.
    void AppendRun(std::uint32_t first, std::uint32_t count);
    // The sector at chain position index (< Count()).
    std::uint32_t At(std::uint64_t index) const;
    // Replaces the sector at position index.
    void Replace(std::uint64_t index, std::uint32_t sector);
    // Keeps the first count positions.
    void Truncate(std::uint64_t count);
    // The run holding position index: its first sector number at index and
    // how many positions from index on lie next to each other (capped).
    void Piece(std::uint64_t index, std::uint64_t max, std::uint32_t* sector, std::uint32_t* count) const;
    // True when a sector number appears more than once (a chain that loops).
    bool HasRepeat() const;

    // The undo journal. While it is kept, every change (Append, AppendRun,
    // Replace, Truncate, Clear) is recorded, and RollBack(mark) puts the
    // chain back as it was when JournalMark() returned `mark`. The journal
    // costs what the changes changed (a truncation keeps the runs it cut),
    // never the chain's length. KeepJournal starts a new, empty journal;
    // ForgetJournal empties it and keeps recording.
    void KeepJournal();
    std::size_t JournalMark() const { return journal_.size(); }
    void RollBack(std::size_t mark);
    void ForgetJournal();

private:
    struct Change {
        enum Kind : std::uint8_t { kAppend, kReplace, kTruncate } kind;
        std::uint32_t sector;  // kReplace: the sector that was there
        std::uint64_t index;   // kAppend, kTruncate: the count before; kReplace: the position
    };

    std::size_t Find(std::uint64_t index) const;
    void Record(Change::Kind kind, std::uint64_t index, std::uint32_t sector);

    std::vector<Run> runs_;
    std::vector<std::uint64_t> starts_;  // chain position of each run
    std::uint64_t count_ = 0;
    bool journaling_ = false;
    std::vector<Change> journal_;
    std::vector<Run> cut_;  // the runs truncations removed, kTruncate records' in order
};

}  // namespace storage
