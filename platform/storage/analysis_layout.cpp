// The analysis's account of every sector and mini sector, their runs, and
// the digests of the bytes no stream holds.
#include <algorithm>

#include "platform/storage/internal/analyzer.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/sha256.h"

namespace storage {
namespace {

// Gives each sector and mini sector one owner and adds up their counts and bytes, then digests the
// slack, free, unreachable and appended bytes. It reads the tables as the chain walks left them,
// where a claimed entry holds its owner in place of a link, so all the walks must be done first.
// Sectors have to be accounted before mini sectors, because the first step replaces the free and
// unreachable region lists and the second adds to them. Hashing comes last, once the regions are
// complete.
struct Owner {
    SectorOwner owner;
    std::uint32_t entry;
};

// A code that is none of the fixed ones is a stream's directory entry number, hence the default.
SectorOwner OwnerOfCode(std::uint32_t code) {
    switch (code) {
        case kOwnedByDifat: return SectorOwner::kDifat;
        case kOwnedByFat: return SectorOwner::kFat;
        case kOwnedByMiniFat: return SectorOwner::kMiniFat;
        case kOwnedByDirectory: return SectorOwner::kDirectory;
        case kOwnedByMiniStream: return SectorOwner::kMiniStream;
        default: return SectorOwner::kStream;
    }
}

// "1 sector is" / "3 sectors are".
std::string Count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Places each sector by its FAT entry and claim, joins equal neighbours into runs when asked, and
// treats all that follows the last sector in use as appended.
void Analyzer::AccountSectors() {
    if (out_.file_size == 0) return;
    out_.sectors_by_owner[static_cast<int>(SectorOwner::kHeader)] = 1;
    // The header fills a whole sector, so with 4096-byte sectors it accounts for 4096 bytes. With
    // no sector size known it falls back to the header's own size.
    const std::uint64_t header_bytes = std::min<std::uint64_t>(out_.file_size, ss_ != 0 ? ss_ : kHeaderSize);
    out_.bytes_by_owner[static_cast<int>(SectorOwner::kHeader)] = header_bytes;
    if (options_.runs) out_.sector_runs.push_back({SectorOwner::kHeader, kNoEntry, kHeaderRun, 1, 0, header_bytes});
    if (!out_.header_decoded) {
        // Also keeps the subtraction below from wrapping for a file shorter than a header.
        if (out_.file_size <= kHeaderSize) return;
        // With no sector size to go by, the rest is counted in units of the header's size: 1300
        // bytes with a 512-byte header leave 788, which makes 2.
        out_.sectors = CeilDiv(out_.file_size - kHeaderSize, kHeaderSize);
        out_.sectors_by_owner[static_cast<int>(SectorOwner::kUndecoded)] = out_.sectors;
        out_.bytes_by_owner[static_cast<int>(SectorOwner::kUndecoded)] = out_.file_size - kHeaderSize;
        if (options_.runs)
            out_.sector_runs.push_back({SectorOwner::kUndecoded, kNoEntry, 0, out_.sectors, kHeaderSize,
                                        out_.file_size - kHeaderSize});
        return;
    }
    // Sector 0 starts one sector into the file, behind the header, so the number is one less than
    // the offset divided by the sector size.
    const std::uint64_t range_lock = kRangeLockOffset / ss_ - 1;
    auto owner_of = [&](std::uint64_t s) -> Owner {
        if (s >= fat_.size()) return {SectorOwner::kPastEnd, kNoEntry};
        const std::uint32_t v = fat_[s];
        // The claim is tested before the value is read as a FAT mark, since a claimed entry holds
        // an owner code that must not be taken for a link.
        if (claimed_[s]) {
            const SectorOwner owner = OwnerOfCode(v);
            return {owner, owner == SectorOwner::kStream ? v : kNoEntry};
        }
        if (v == kFreeSector) return {SectorOwner::kFree, kNoEntry};
        if (s == range_lock && v == kEndOfChain) return {SectorOwner::kRangeLock, kNoEntry};
        return {SectorOwner::kUnreachable, kNoEntry};
    };
    std::uint64_t end = 0;  // one past the last sector in use
    // Searches back from the end for the last sector that is neither free nor outside the FAT. For
    // used, free, used, free, free this gives 3: sector 1 counts as free, while 3 and 4 count as
    // appended.
    for (std::uint64_t s = std::min<std::uint64_t>(file_sectors_, fat_.size()); s > 0; --s) {
        const SectorOwner owner = owner_of(s - 1).owner;
        if (owner != SectorOwner::kFree && owner != SectorOwner::kPastEnd) {
            end = s;
            break;
        }
    }
    std::uint64_t unreachable = 0, first_unreachable = 0;
    // Owners whose bytes are not to be hashed here keep a null pointer, which the loop tests
    // before adding a region.
    std::vector<std::pair<std::uint64_t, std::uint64_t>>* regions[kSectorOwnerCount] = {};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> free_regions, unreachable_regions;
    regions[static_cast<int>(SectorOwner::kFree)] = &free_regions;
    regions[static_cast<int>(SectorOwner::kUnreachable)] = &unreachable_regions;
    for (std::uint64_t s = 0; s < file_sectors_; ++s) {
        const Owner o = s < end ? owner_of(s) : Owner{SectorOwner::kPastEnd, kNoEntry};
        ++out_.sectors_by_owner[static_cast<int>(o.owner)];
        const std::uint64_t offset = (s + 1) * ss_;
        // The file may stop inside its last sector, which then counts for the bytes it has.
        const std::uint64_t bytes = std::min<std::uint64_t>(ss_, out_.file_size - offset);
        out_.bytes_by_owner[static_cast<int>(o.owner)] += bytes;
        if (o.owner == SectorOwner::kUnreachable && unreachable++ == 0) first_unreachable = s;
        if (o.owner == SectorOwner::kFree) out_.free.bytes += bytes;
        if (o.owner == SectorOwner::kUnreachable) out_.unreachable.bytes += bytes;
        if (o.owner == SectorOwner::kPastEnd) out_.appended.bytes += bytes;
        if (options_.hashes && regions[static_cast<int>(o.owner)] != nullptr)
            regions[static_cast<int>(o.owner)]->emplace_back(offset, bytes);
        if (!options_.runs) continue;
        // The header's run is always first in the list, and asking for more than one run keeps
        // sector 0 from being joined to it.
        SectorRun* last = out_.sector_runs.size() > 1 ? &out_.sector_runs.back() : nullptr;
        // The entry must match as well, so two streams lying side by side stay separate runs.
        if (last != nullptr && last->owner == o.owner && last->entry == o.entry && last->first + last->count == s) {
            ++last->count;
            last->bytes += bytes;
        } else {
            out_.sector_runs.push_back({o.owner, o.entry, s, 1, offset, bytes});
        }
    }
    if (unreachable > 0)
        Report(FindingKind::kUnreachable, "FAT: " + Count(unreachable, "sector is", "sectors are") +
                                              " marked used but nothing reaches " + (unreachable == 1 ? "it" : "them") +
                                              " (the first: sector " + std::to_string(first_unreachable) + ")",
               (first_unreachable + 1) * ss_);
    std::uint64_t past = 0, first_past = 0;
    for (std::uint64_t s = file_sectors_; s < fat_.size(); ++s)
        if (fat_[s] != kFreeSector && past++ == 0) first_past = s;
    if (past > 0)
        Report(FindingKind::kUnusedTableEntries, "FAT: " + Count(past, "entry", "entries") +
                                                     " past the end of the file not free (the first: entry " +
                                                     std::to_string(first_past) + ")");
    // end cannot exceed file_sectors_, so this holds only when the last sector is in use; a ragged
    // end after unused sectors is not reported.
    if (out_.file_size % ss_ != 0 && file_sectors_ > 0 && file_sectors_ <= end)
        Report(FindingKind::kUnpaddedLastSector, "file: ends inside its last sector in use (its length is not a whole number of sectors)",
               out_.file_size);
    if (options_.hashes) {
        hash_free_ = std::move(free_regions);
        hash_unreachable_ = std::move(unreachable_regions);
        // One region is enough: the sectors counted as appended are exactly those from end on, and
        // they run to the end of the file.
        if (out_.appended.bytes > 0) hash_appended_.emplace_back(out_.file_size - out_.appended.bytes, out_.appended.bytes);
    }
}

// Does the same for the container's mini sectors, using mini_claimed_ and the mini FAT, and adds
// their free and unreachable bytes to the tallies AccountSectors began.
void Analyzer::AccountMiniSectors() {
    if (!out_.header_decoded) return;
    std::uint64_t unreachable = 0, first_unreachable = 0;
    // Neighbouring mini sectors can be far apart in the file, so each goes through its container
    // sector. With 512-byte sectors, mini sector 9 is at 576 in the container: 64 bytes into its
    // second sector.
    auto offset_of = [&](std::uint64_t m) {
        const std::uint64_t at = m * kMiniSectorSize;
        return SectorOffset(container_.At(at / ss_)) + at % ss_;
    };
    for (std::uint64_t m = 0; m < out_.mini_sectors; ++m) {
        // Without runs, a whole word of claimed mini sectors counts at once.
        if (!options_.runs && m % 64 == 0 && m + 64 <= mini_count_ && mini_claimed_.Word(m / 64) == ~std::uint64_t{0}) {
            out_.mini_sectors_by_owner[static_cast<int>(MiniOwner::kStream)] += 64;
            // The loop's own increment adds the 64th.
            m += 63;
            continue;
        }
        // Stands for room in the container past the usable mini sectors; it is counted but adds no
        // bytes to a tally.
        MiniOwner owner = MiniOwner::kBeyond;
        std::uint32_t entry = kNoEntry;
        if (m < mini_count_) {
            if (mini_claimed_[m]) {
                owner = MiniOwner::kStream;
                entry = mini_fat_[m];
            } else {
                owner = mini_fat_[m] == kFreeSector ? MiniOwner::kFree : MiniOwner::kUnreachable;
            }
        }
        ++out_.mini_sectors_by_owner[static_cast<int>(owner)];
        if (owner == MiniOwner::kUnreachable && unreachable++ == 0) first_unreachable = m;
        if (owner == MiniOwner::kFree || owner == MiniOwner::kUnreachable) {
            // A container's last sector may end past the end of the file.
            const std::uint64_t at = offset_of(m);
            // Comparing first avoids an unsigned wrap when the mini sector starts past the end of
            // the file.
            const std::uint64_t bytes = at < out_.file_size ? std::min<std::uint64_t>(kMiniSectorSize, out_.file_size - at) : 0;
            (owner == MiniOwner::kFree ? out_.free : out_.unreachable).bytes += bytes;
            if (options_.hashes && bytes > 0)
                (owner == MiniOwner::kFree ? hash_free_ : hash_unreachable_).emplace_back(at, bytes);
        }
        if (!options_.runs) continue;
        MiniRun* last = out_.mini_runs.empty() ? nullptr : &out_.mini_runs.back();
        const std::uint64_t offset = offset_of(m);
        // The file offsets must follow on too, so a run breaks where the container jumps to a
        // distant sector, and a run's offset with its count is enough to find all its bytes.
        if (last != nullptr && last->owner == owner && last->entry == entry && last->first + last->count == m &&
            last->offset + last->count * kMiniSectorSize == offset)
            ++last->count;
        else
            out_.mini_runs.push_back({owner, entry, m, 1, offset});
    }
    if (unreachable > 0)
        Report(FindingKind::kUnreachable, "mini FAT: " + Count(unreachable, "mini sector is", "mini sectors are") +
                                              " marked used but no stream reaches " + (unreachable == 1 ? "it" : "them") +
                                              " (the first: mini sector " + std::to_string(first_unreachable) + ")");
}

// Each tally's bytes in file order, read a window at a time.
void Analyzer::Hash() {
    // Feeds one digest from many regions. The window outlives a region, so small regions close
    // together share one read, while a region larger than the buffer takes several.
    auto digest = [&](std::vector<std::pair<std::uint64_t, std::uint64_t>>& regions, ByteTally* tally) {
        // Mini sector regions were added after the sector ones and slack came in directory order,
        // so without sorting the digest would not follow the file.
        std::sort(regions.begin(), regions.end());
        Sha256 sha;
        std::uint64_t window = 0, window_size = 0;
        for (const auto& [offset, size] : regions) {
            // Only what lies inside the file is hashed.
            for (std::uint64_t done = 0; done < size && offset + done < out_.file_size;) {
                const std::uint64_t at = offset + done;
                // The window starts with size 0, so the first byte wanted forces a read.
                if (at < window || at >= window + window_size) {
                    window = at;
                    window_size = std::min<std::uint64_t>(buffer_.size(), out_.file_size - at);
                    // A failed read ends this tally alone and leaves its digest unset by this
                    // call; the tallies after it are still tried.
                    if (!ReadExactly(window, buffer_.data(), window_size)) {
                        Report(FindingKind::kUnreadable, "file: bytes at " + std::to_string(at) + " cannot be read", at);
                        return;
                    }
                }
                // Stops at the end of the region or of the window, whichever is nearer. With 100
                // bytes wanted and 40 left in the window, 40 are hashed and the next round reads
                // on.
                const std::uint64_t take = std::min(size - done, window + window_size - at);
                sha.Update(buffer_.data() + (at - window), take);
                done += take;
            }
        }
        tally->sha256 = sha.Finish();
    };
    digest(slack_regions_, &out_.slack);
    digest(hash_free_, &out_.free);
    digest(hash_unreachable_, &out_.unreachable);
    digest(hash_appended_, &out_.appended);
}

}  // namespace storage
