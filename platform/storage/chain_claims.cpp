/*
 * Follows sector chains and marks the sectors they visit in a shared bitmap, so that a cycle or a
 * sector held by two chains shows up as a second claim. WalkOpenChain handles chains whose length
 * is not known beforehand; ClaimDataChains handles the mini stream and the large streams, whose
 * directory sizes give the length. Overlap between the two groups is found only when both are
 * given the same claimed vector.
 */
#include "platform/storage/internal/chain_claims.h"

#include "platform/storage/internal/format.h"

namespace storage {

HRESULT WalkOpenChain(AllocationTable& fat, std::uint32_t first, std::uint64_t file_sectors,
                      std::vector<bool>& claimed, std::vector<std::uint32_t>* sectors, const char* what,
                      std::string* error) {
    // Any value above kMaxRegularSector ends the walk, whatever mark it is. Each pass claims a
    // sector not seen before, so a cycle cannot keep the loop going.
    for (std::uint32_t s = first; s <= kMaxRegularSector;) {
        if (s >= file_sectors || s >= fat.Limit()) {
            *error = std::string(what) + ": a sector number lies outside the file";
            return STG_E_DOCFILECORRUPT;
        }
        if (claimed[s]) {
            *error = std::string(what) + ": a sector is claimed twice (a cycle or a shared sector)";
            return STG_E_DOCFILECORRUPT;
        }
        claimed[s] = true;
        sectors->push_back(s);
        if (HRESULT hr = fat.Follow(s, &s); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT ClaimDataChains(const AllocationTable& fat, const Directory& dir, std::uint32_t sector_size,
                        std::uint64_t sectors, std::uint64_t limit, std::vector<bool>& claimed,
                        const std::function<void(std::uint32_t last)>& end_chain, std::vector<std::uint32_t>* broken,
                        std::string* error) {
    auto fat_next = [&fat](std::uint32_t s) { return fat.Get(s); };
    std::uint32_t last;
    const DirEntry& root = dir.at(0);
    if (root.size > 0) {
        if (HRESULT hr = WalkSizedChain(root.start, CeilDiv(root.size, sector_size), limit, fat_next, claimed, &last,
                                        "mini stream", error);
            FAILED(hr))
            return hr;
    }
    for (std::uint32_t i = 1; i < dir.Count(); ++i) {
        const DirEntry& e = dir.at(i);
        if (e.type != kStreamEntry || e.size < kMiniStreamCutoff) continue;
        const std::uint64_t needed = CeilDiv(e.size, sector_size);
        if (needed > sectors) {
            broken->push_back(i);
            continue;
        }
        // A broken chain costs only its own stream, whose entry goes to broken for the caller,
        // while a shared sector fails the whole call.
        switch (ClaimStreamChain(e.start, needed, limit, fat_next, claimed, &last)) {
            case ChainClaim::kClaimed:
                end_chain(last);
                break;
            case ChainClaim::kBroken:
                broken->push_back(i);
                break;
            case ChainClaim::kShared:
                *error = "FAT: a sector is claimed twice (two chains share a sector)";
                return STG_E_DOCFILECORRUPT;
        }
    }
    return S_OK;
}

}  // namespace storage
