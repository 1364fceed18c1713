// The set of sectors that may be handed out (free in memory and on disk),
// as a two-level bitmap: marking one costs O(1); finding the lowest one
// starts where no lower one can be, so handing out sectors one after another
// from a file's end costs O(1) each, and O(sectors / 4096) at worst.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace storage {

class FreeSectorMap {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // Grows the map to cover `sectors` sectors (new ones unavailable).
    void Resize(std::uint64_t sectors);
    // Shrinks the map to its first `sectors` sectors (a growth undone).
    void Shrink(std::uint64_t sectors);
    std::uint64_t size() const { return size_; }
    void Set(std::uint32_t sector, bool available);
    // Makes sectors [first, end) available.
    void SetRange(std::uint64_t first, std::uint64_t end);
    // Makes the map cover `sectors` sectors, sector s available when
    // available(s) is true: one pass, a word of 64 sectors at a time.
    template <typename Available>
    void Assign(std::uint64_t sectors, Available available) {
        size_ = sectors;
        bits_.assign(static_cast<std::size_t>((sectors + 63) / 64), 0);
        summary_.assign((bits_.size() + 63) / 64, 0);
        low_ = 0;
        for (std::size_t w = 0; w < bits_.size(); ++w) {
            std::uint64_t word = 0;
            const std::uint64_t end = std::min<std::uint64_t>(sectors, std::uint64_t{w} * 64 + 64);
            for (std::uint64_t s = std::uint64_t{w} * 64; s < end; ++s)
                word |= std::uint64_t{available(static_cast<std::uint32_t>(s))} << (s % 64);
            bits_[w] = word;
            if (word != 0) summary_[w / 64] |= std::uint64_t{1} << (w % 64);
        }
    }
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
