// The set of sectors that may be handed out (free in memory and on disk),
// as a two-level bitmap: marking one costs O(1); finding the lowest one
// starts where no lower one can be, so handing out sectors one after another
// from a file's end costs O(1) each, and O(sectors / 4096) at worst.
#pragma once

#include <cstdint>
#include <vector>

namespace storage {

class FreeSectorMap {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // Grows the map to cover `sectors` sectors (new ones unavailable).
    void Resize(std::uint64_t sectors);
    std::uint64_t size() const { return size_; }
    void Set(std::uint32_t sector, bool available);
    // The lowest available sector, or kNone.
    std::uint32_t First() const;
    // How many sectors below `end` are available.
    std::uint64_t CountBelow(std::uint64_t end) const;

private:
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint64_t> summary_;  // bit k: bits_[k] has a sector
    std::uint64_t size_ = 0;
    mutable std::size_t low_ = 0;  // no summary word below this one has a bit set
};

}  // namespace storage
