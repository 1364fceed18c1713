/*
 * Keeps one bit per sector in bits_ and one summary bit per nonzero word of bits_, so a summary
 * word spans 64 * 64 = 4096 sectors. Each change to bits_ must be mirrored in summary_, because
 * First trusts a set summary bit to mean a nonzero word. Set and SetRange lower low_, and First
 * raises it as it passes empty summary words.
 */
#include "platform/storage/internal/free_sector_map.h"

namespace storage {

void FreeSectorMap::Resize(std::uint64_t sectors) {
    size_ = sectors;
    // Rounds up, so 65 sectors take two words.
    bits_.resize((sectors + 63) / 64, 0);
    summary_.resize((bits_.size() + 63) / 64, 0);
}

void FreeSectorMap::Shrink(std::uint64_t sectors) {
    if (sectors >= size_) return;
    size_ = sectors;
    bits_.resize(static_cast<std::size_t>((sectors + 63) / 64));
    // Clears bits past the new end: for 70 sectors the last word keeps its low 6. Otherwise First
    // could return a sector that is gone.
    if (sectors % 64 != 0) bits_.back() &= (std::uint64_t{1} << (sectors % 64)) - 1;
    summary_.resize((bits_.size() + 63) / 64);
    // Only the last summary word covers words that changed or went.
    if (!summary_.empty()) {
        const std::size_t last = summary_.size() - 1;
        summary_[last] = 0;
        for (std::size_t w = last * 64; w < bits_.size(); ++w)
            if (bits_[w] != 0) summary_[last] |= std::uint64_t{1} << (w % 64);
    }
    if (low_ > summary_.size()) low_ = summary_.size();
}

void FreeSectorMap::Set(std::uint32_t sector, bool available) {
    // There is no bounds check; sector must lie below size().
    std::uint64_t& word = bits_[sector / 64];
    const std::uint64_t bit = std::uint64_t{1} << (sector % 64);
    word = available ? (word | bit) : (word & ~bit);
    const std::size_t w = sector / 64;
    const std::uint64_t summary_bit = std::uint64_t{1} << (w % 64);
    summary_[w / 64] = word != 0 ? (summary_[w / 64] | summary_bit) : (summary_[w / 64] & ~summary_bit);
    if (available && w / 64 < low_) low_ = w / 64;
}

// Marks the half-open range word by word: 60 to 130 sets 4 bits, then 64, then 2.
void FreeSectorMap::SetRange(std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t s = first; s < end;) {
        const std::size_t w = static_cast<std::size_t>(s / 64);
        const std::uint64_t stop = std::min<std::uint64_t>(end, (std::uint64_t{w} + 1) * 64);
        const std::uint64_t width = stop - s;
        // A full word is handled apart because shifting a 64-bit value by 64 is undefined.
        const std::uint64_t mask = (width == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << width) - 1)) << (s % 64);
        bits_[w] |= mask;
        summary_[w / 64] |= std::uint64_t{1} << (w % 64);
        s = stop;
    }
    if (first < end && first / 4096 < low_) low_ = static_cast<std::size_t>(first / 4096);
}

std::uint32_t FreeSectorMap::First() const {
    for (std::size_t s = low_; s < summary_.size(); ++s) {
        if (summary_[s] == 0) {
            // low_ is mutable so that this const search can remember where it need not look again.
            low_ = s + 1;
            continue;
        }
        // For sector 4170, s is 1 and its lowest bit 1, giving w = 65; bit 10 there gives 65 * 64
        // + 10.
        std::size_t w = s * 64 + static_cast<std::size_t>(__builtin_ctzll(summary_[s]));
        return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits_[w])));
    }
    return kNone;
}

std::uint64_t FreeSectorMap::CountBelow(std::uint64_t end) const {
    end = end < size_ ? end : size_;
    std::uint64_t count = 0;
    for (std::size_t w = 0; w < end / 64; ++w) count += static_cast<std::uint64_t>(__builtin_popcountll(bits_[w]));
    // Without this test, an end on a word boundary could read past the last word.
    if (end % 64 != 0) {
        const std::uint64_t mask = (std::uint64_t{1} << (end % 64)) - 1;
        count += static_cast<std::uint64_t>(__builtin_popcountll(bits_[end / 64] & mask));
    }
    return count;
}

}  // namespace storage
