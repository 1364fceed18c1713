// The set of changed sectors of a table (FAT, mini FAT, directory) waiting
// to be written: O(1) to mark, and visiting or clearing costs the number of
// marked sectors, not the table's size.
#pragma once

#include <cstdint>
#include <vector>

namespace storage {

class DirtySet {
public:
    // Grows the table, or shrinks it once no index past count is marked.
    void Resize(std::size_t count) { flags_.resize(count, 0); }
    std::size_t size() const { return flags_.size(); }
    void Mark(std::uint32_t i) {
        if (flags_[i] != 0) return;
        flags_[i] = 1;
        list_.push_back(i);
    }
    bool Empty() const { return list_.empty(); }
    // The marked indices in marking order (grows while marking goes on).
    const std::vector<std::uint32_t>& List() const { return list_; }
    void Clear() {
        for (std::uint32_t i : list_) flags_[i] = 0;
        list_.clear();
    }
    // Unmarks what was marked after List() had `count` entries (a change
    // rolled back).
    void UnmarkAfter(std::size_t count) {
        while (list_.size() > count) {
            flags_[list_.back()] = 0;
            list_.pop_back();
        }
    }

private:
    std::vector<std::uint8_t> flags_;
    std::vector<std::uint32_t> list_;
};

}  // namespace storage
