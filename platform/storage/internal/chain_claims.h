// Walking a file's chains at the open or in a whole check, each sector
// claimed once: a sector out of range or claimed before (a cycle, two
// chains sharing a sector) is reported as corruption with the name of the
// chain in *error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/allocation_table.h"
#include "platform/storage/internal/directory.h"

namespace storage {

// Follows a chain that has no recorded length (directory, mini FAT) from
// first until a special value, claiming each sector and appending it to
// *sectors. Fails with STG_E_DOCFILECORRUPT on a sector at or past
// file_sectors or the FAT's limit, or claimed before; or a read fault.
HRESULT WalkOpenChain(AllocationTable& fat, std::uint32_t first, std::uint64_t file_sectors,
                      std::vector<bool>& claimed, std::vector<std::uint32_t>* sectors, const char* what,
                      std::string* error);

// Follows `needed` links of a chain whose length a size fixes; next(s)
// gives the entry of sector s in its table, which has `limit` entries.
// *last receives the chain's last sector. Fails with STG_E_DOCFILECORRUPT.
template <typename Next>
HRESULT WalkSizedChain(std::uint32_t first, std::uint64_t needed, std::uint64_t limit, Next next,
                       std::vector<bool>& claimed, std::uint32_t* last, const char* what, std::string* error) {
    std::uint32_t s = first;
    for (std::uint64_t i = 0; i < needed; ++i) {
        if (i > 0) s = next(s);
        if (s >= limit) {
            *error = std::string(what) + ": a chain ends early or leaves its table";
            return STG_E_DOCFILECORRUPT;
        }
        if (claimed[s]) {
            *error = std::string(what) + ": a sector is claimed twice (a cycle or a shared sector)";
            return STG_E_DOCFILECORRUPT;
        }
        claimed[s] = true;
    }
    *last = s;
    return S_OK;
}

// How one stream's chain fared when claimed (ClaimStreamChain).
enum class ChainClaim {
    kClaimed,  // every sector claimed; *last is its last sector
    kBroken,   // the chain is broken on its own: ends early, leaves its table, loops
    kShared,   // sound on its own, but meets a sector an earlier chain claimed
};

// Claims the sectors of a stream's chain as WalkSizedChain does and tells a
// chain broken on its own (it leaves its table or comes back to a sector
// of its own) from one that meets a sector an earlier chain claimed: a
// broken chain damages only its own stream, a shared sector two of them.
// A chain that fails leaves the sectors it claimed before the failure
// claimed.
template <typename Next>
ChainClaim ClaimStreamChain(std::uint32_t first, std::uint64_t needed, std::uint64_t limit, Next next,
                            std::vector<bool>& claimed, std::uint32_t* last) {
    std::uint32_t s = first;
    for (std::uint64_t i = 0; i < needed; ++i) {
        if (i > 0) s = next(s);
        if (s >= limit) return ChainClaim::kBroken;
        if (claimed[s]) {
            // Its own, when one of the i sectors before it is s.
            std::uint32_t t = first;
            for (std::uint64_t k = 0; k < i; ++k, t = next(t))
                if (t == s) return ChainClaim::kBroken;
            return ChainClaim::kShared;
        }
        claimed[s] = true;
    }
    *last = s;
    return ChainClaim::kClaimed;
}

// Walks the mini stream's chain and every regular stream's chain in the
// FAT (read whole), claiming their sectors (sectors: what the file holds;
// limit: the sectors a chain may use). end_chain(last) is called with the
// last sector of each regular stream whose chain is sound; the entries of
// streams whose chain is broken on its own (or whose size is more than the
// file holds) are appended to *broken, and the walk goes on. Fails with
// STG_E_DOCFILECORRUPT when the mini stream's chain is broken or two chains
// share a sector.
HRESULT ClaimDataChains(const AllocationTable& fat, const Directory& dir, std::uint32_t sector_size,
                        std::uint64_t sectors, std::uint64_t limit, std::vector<bool>& claimed,
                        const std::function<void(std::uint32_t last)>& end_chain, std::vector<std::uint32_t>* broken,
                        std::string* error);

}  // namespace storage
