// Recovery: what a damaged compound file still holds, as a plan of byte
// ranges of the file, for a tool that writes each item out (cfbtool
// recover). Like the analysis (analysis.h) it only reads, through a
// FileSystem without a lock, and tolerates damage: a chain that breaks,
// loops or leaves the file ends its item there, with the reason; a
// directory link that points nowhere or comes back is not followed.
//
// The plan holds, in this order:
//   - the tree: the root, then every storage and stream the trees reach,
//     each storage before what it holds, siblings in the format's name
//     order; a stream is read along its chain as far as the chain goes, up
//     to its size;
//   - orphans: streams in use that no tree reaches, read along their chains;
//   - deleted streams: unused directory entries that still hold a start
//     and a size, read from sectors (or mini sectors) that nothing else
//     holds, following what is left of the chain and assuming the sectors
//     follow each other where it is gone;
//   - blobs: each run of consecutive sectors (or mini sectors) marked used
//     that nothing reaches, and the data appended after the last sector in
//     use.
// Every sector a tree or orphan stream reads is read once per stream at
// most (a loop ends the stream); chains that cross each other may each read
// the sectors they share, but the plan's bytes together never exceed
// kRecoveryOutputFactor times the file's size: the item that would pass that
// is cut there, and those after it hold nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/storage/analysis.h"
#include "platform/storage/os/file_system.h"

namespace storage {

inline constexpr std::uint64_t kRecoveryOutputFactor = 2;
inline constexpr std::size_t kNoItem = SIZE_MAX;

enum class RecoveredKind : std::uint8_t { kStorage, kStream, kOrphan, kDeleted, kUnreachable, kAppended };
// "storage", "stream", "orphan", "deleted", "unreachable", "appended".
const char* RecoveredKindName(RecoveredKind kind);

// Why an item holds what it holds.
enum class RecoveryStop : std::uint8_t {
    kComplete,     // all of its size (a storage: nothing to read)
    kChainEnds,    // ENDOFCHAIN before its size
    kChainBreaks,  // a value that is no sector of the file, or a sector past its table
    kChainLoops,   // back to a sector it holds already
    kSectorInUse,  // (deleted) the next sector belongs to something else now
    kFileEnds,     // the file ends inside its sectors
    kOutputCap,    // the plan's cap on its bytes
};
// "complete", "chain-ends", "chain-breaks", "chain-loops", "sector-in-use",
// "file-ends", "output-cap".
const char* RecoveryStopName(RecoveryStop stop);

// Bytes of the file, in the order the item holds them.
struct ByteExtent {
    std::uint64_t offset;
    std::uint64_t bytes;
};

struct RecoveredItem {
    RecoveredKind kind;
    std::uint32_t entry = kNoEntry;  // its directory entry (blobs: none)
    // For tree items: the storage item holding it (the root's: kNoItem).
    std::size_t parent = kNoItem;
    std::u16string name;  // as stored; empty for blobs and entries whose name cannot be read
    CLSID clsid{};
    std::uint32_t state_bits = 0;
    std::uint64_t created = 0, modified = 0;  // FILETIME ticks as stored
    std::uint64_t size = 0;  // what it should hold: its entry's size, a blob's length
    std::uint64_t read = 0;  // what its extents hold
    std::vector<ByteExtent> extents;  // consecutive bytes of the file merged
    RecoveryStop stop = RecoveryStop::kComplete;
    std::string reason;  // one plain line: "the chain ends after 3 of 5 sectors"
    bool contiguous_assumed = false;  // (deleted) sectors taken in order where the chain was gone
    bool shares_sectors = false;      // some of its sectors were read for an item or held by a table before it
};

struct Recovery {
    // Not empty: the file cannot be read as a compound file at all ("not a
    // compound file ...", "cannot be opened (...)"), and items is empty.
    std::string failure;
    std::uint64_t file_size = 0;
    std::uint64_t cap = 0;  // the most bytes the items may hold together
    std::vector<RecoveredItem> items;  // in the order above; items[0] is the root when there is a tree
};

// Plans the recovery of the file at path (UTF-8) through fs. Memory grows
// with the file's tables, directory and the extents of what it holds.
Recovery PlanRecovery(FileSystem& fs, const std::string& path);

}  // namespace storage
