// The analysis layer: what a compound file holds, byte for byte, as plain
// values for tools (check, map, recovery, an editor's map view). It only
// reads: the file is opened without a lock through a FileSystem and never
// written.
//
// An analysis tolerates damage. What it cannot follow (a chain that loops or
// leaves the file, a directory link that points nowhere, a table that cannot
// be read) becomes a finding and the analysis goes on with the rest; only a
// file that cannot be opened or read at all, or that is no compound file,
// stops it early, with that as its finding.
//
// Memory grows with the file's directory and tables, never with its data:
// the tables are read a batch of sectors at a time, the directory twice in
// order (once for its links, once for its names and chains), and stream
// bytes only where options.hashes asks for the bytes no stream holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/storage/os/file_system.h"

namespace storage {

// Damage: the file cannot be read as its writer meant it (a reader loses or
// misreads data, or a writer trusting the tables would overwrite it). A
// deviation: a departure from the format that real writers make and every
// reader tolerates.
enum class Severity : std::uint8_t { kDamage, kDeviation };

enum class FindingKind : std::uint8_t {
    // Damage.
    kUnreadable,         // the file cannot be opened or read
    kNotCompoundFile,    // no signature, or shorter than a header
    kBadHeader,          // a header field the reading depends on is not the format's
    kChainLoops,         // a chain comes back to a sector it already holds
    kChainCrosses,       // a chain runs into a sector another structure holds
    kChainLeavesFile,    // a chain holds a value that is no sector of the file or its table
    kSizeNotHeld,        // a size its chain cannot hold, or a chain too short for its size
    kDirectoryLoops,     // an entry reached twice from the trees
    kLinkOutside,        // a sibling or child link past the directory
    kTwinNames,          // two siblings with the same name
    kNamesOutOfOrder,    // siblings not in the format's name order (lookups miss them)
    kBadEntry,           // an entry in a tree that no reader can take (type, name length)
    kTablesContradict,   // the header, DIFAT, FAT and directory disagree
    // Deviations.
    kTreeShape,          // red root, red node with a red child, unequal black heights, colour values
    kStreamFields,       // times, a class identifier or state bits on a stream; a start on an empty stream
    kStorageFields,      // a start sector or size on a storage; a creation time on the root
    kHeaderFields,       // minor version, header CLSID, reserved bytes, counts the reader does not use
    kUnusedTableEntries, // table entries past what is used that are not free
    kUnpaddedLastSector, // the file ends inside its last sector
    kDifatEnd,           // the DIFAT ends with FREESECT or holds values past its last FAT sector
    kUnreachable,        // sectors or mini sectors marked used that nothing reaches
    kOrphanEntry,        // an entry in use that no tree reaches, or a free entry with links
    kNameCharacters,     // a name with characters the format forbids ('/', '\\', ':', '!')
    kChainLonger,        // a chain longer than its size needs
};

// The severity of each kind (fixed: the kinds above kTreeShape are damage).
Severity SeverityOf(FindingKind kind);
// A stable identifier for JSON and scripts: "chain-loops", "tree-shape" ...
const char* FindingKindName(FindingKind kind);
// "damage" or "deviation".
const char* SeverityName(Severity severity);

inline constexpr std::uint64_t kNoOffset = UINT64_MAX;
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;

struct Finding {
    FindingKind kind;
    Severity severity;
    // Where: the file offset of the structure at fault (a header field, a
    // table entry, a sector, a directory entry) and the directory entry
    // concerned, each when known.
    std::uint64_t offset = kNoOffset;
    std::uint32_t entry = kNoEntry;
    std::u16string entry_name;  // the entry's name as stored (when entry is set)
    // What is wrong, one plain sentence led by the structure it concerns,
    // without the entry's name ("FAT: sector 12 is also used by the
    // directory"); FindingText adds the entry.
    std::string message;
};

// One field of the header beside what the format expects of it.
struct HeaderField {
    const char* name;          // "minor version", "sector shift" ...
    std::uint32_t offset;      // in the file
    std::uint32_t size;        // bytes
    std::uint64_t value;       // as stored, little-endian (the CLSID and reserved bytes: 1 when not zero)
    const char* expected;      // "0x003E", "3 or 4, with its sector shift" ...
    bool as_expected;          // false when a finding lies at the field
};

// Who holds a sector of the file. The header is one sector of its own
// (512 bytes in version 3, the whole first 4096-byte sector in version 4).
enum class SectorOwner : std::uint8_t {
    kHeader,
    kDifat,
    kFat,
    kMiniFat,
    kDirectory,
    kMiniStream,   // the container holding the mini sectors (the root entry's chain)
    kStream,       // a stream's own chain (entry says which)
    kFree,         // marked free, before the last sector in use
    kUnreachable,  // marked used, but no chain reaches it
    kPastEnd,      // past the last sector the tables use: appended data
    kRangeLock,    // the sector holding the range-lock bytes at 2 GiB, kept out of every chain
    kUndecoded,    // the header cannot be decoded, so nothing after it can
};
inline constexpr int kSectorOwnerCount = 12;
// "header", "DIFAT", "FAT", "mini FAT", "directory", "mini stream",
// "stream", "free", "unreachable", "past end", "range lock", "undecoded".
const char* SectorOwnerName(SectorOwner owner);

// Who holds a mini sector of the mini stream container.
enum class MiniOwner : std::uint8_t {
    kStream,       // a stream in the mini stream (entry says which)
    kFree,         // marked free in the mini FAT
    kUnreachable,  // marked used, but no stream reaches it
    kBeyond,       // inside the container, past the mini stream's size or the mini FAT
};
inline constexpr int kMiniOwnerCount = 4;
const char* MiniOwnerName(MiniOwner owner);

// Consecutive sectors (or mini sectors) with one owner. Sector numbers are
// the format's (sector n starts at byte (n + 1) * sector size); the header's
// run has first = kHeaderRun. offset and bytes are the run's place in the
// file (a mini run's offset: its first mini sector's byte in the file);
// a run that ends the file may be shorter than its count of sectors.
inline constexpr std::uint64_t kHeaderRun = UINT64_MAX;
struct SectorRun {
    SectorOwner owner;
    std::uint32_t entry = kNoEntry;  // for kStream
    std::uint64_t first;
    std::uint64_t count;
    std::uint64_t offset;
    std::uint64_t bytes;
};
struct MiniRun {
    MiniOwner owner;
    std::uint32_t entry = kNoEntry;
    std::uint64_t first;
    std::uint64_t count;
    std::uint64_t offset;  // kNoOffset when the container's chain does not reach it
};

// One directory entry as stored, with what the analysis learnt about it.
struct EntryReport {
    std::uint32_t index;
    std::u16string name;  // as stored (at most 31 units; empty when its length field is not 2..64)
    std::uint16_t name_length;  // the field, in bytes with the terminator
    std::uint8_t type;    // 0 unused, 1 storage, 2 stream, 5 root
    std::uint8_t color;   // 0 red, 1 black, other values as stored
    std::uint32_t left, right, child;
    CLSID clsid;
    std::uint32_t state_bits;
    std::uint64_t created, modified;  // FILETIME ticks as stored
    std::uint32_t start;
    std::uint64_t size;
    // The storage whose tree reaches it (kNoEntry: no tree does; the root
    // has none either).
    std::uint32_t parent = kNoEntry;
    bool reached = false;
    // An unused entry that still holds a name, a start sector or a size: what
    // a writer left of a deleted element.
    bool remains = false;
    bool in_mini_stream = false;  // a stream below the cutoff, held in mini sectors
    std::uint64_t sectors = 0;    // sectors (or mini sectors) of its chain that were followed
    // Bytes past its end in its last sector or mini sector, and where they
    // lie in the file (kNoOffset when there are none or the chain is broken).
    std::uint64_t slack_offset = kNoOffset;
    std::uint64_t slack_bytes = 0;
    // With options.runs, a stream held in sectors: the sectors of its chain
    // that were followed, in chain order, consecutive numbers as one run
    // (so the run holding a byte of the file tells its place in the stream).
    struct ChainRun {
        std::uint32_t first;
        std::uint32_t count;
    };
    std::vector<ChainRun> chain;
};

// A count of bytes no stream holds, with the SHA-256 of those bytes in file
// order (all zeros unless options.hashes).
struct ByteTally {
    std::uint64_t bytes = 0;
    std::array<std::uint8_t, 32> sha256{};
};

struct AnalysisOptions {
    bool entries = false;  // fill Analysis::entries with every directory entry
    bool runs = false;     // fill Analysis::sector_runs and mini_runs
    bool hashes = false;   // read the slack, free, unreachable and appended bytes for their digests
};

struct Analysis {
    std::uint64_t file_size = 0;
    bool header_decoded = false;  // the sector size is known and the tables were read
    std::uint16_t major_version = 0;
    std::uint32_t sector_size = 0;
    std::vector<HeaderField> header;
    // Findings in the order found, at most kMaxFindings; the counts hold
    // every finding, kept or not.
    std::vector<Finding> findings;
    std::uint64_t damage = 0;
    std::uint64_t deviations = 0;
    // Sectors of the file after the header (the last one may be partial),
    // and how many each owner holds; the header counts as one more.
    std::uint64_t sectors = 0;
    std::array<std::uint64_t, kSectorOwnerCount> sectors_by_owner{};
    std::array<std::uint64_t, kSectorOwnerCount> bytes_by_owner{};  // they add up to file_size
    std::uint64_t mini_sectors = 0;  // mini sectors the container holds
    std::array<std::uint64_t, kMiniOwnerCount> mini_sectors_by_owner{};
    std::uint64_t directory_entries = 0;
    std::uint64_t streams = 0, storages = 0, remains = 0;  // reached streams and storages; deleted entries' remains
    // Bytes past each stream's end in its last sector or mini sector; free
    // and unreachable sectors and mini sectors; appended data (the bytes of
    // the sectors past the end).
    ByteTally slack, free, unreachable, appended;
    std::vector<EntryReport> entries;   // with options.entries, by index
    std::vector<SectorRun> sector_runs; // with options.runs: the header, then every sector in order
    std::vector<MiniRun> mini_runs;     // with options.runs: every mini sector in order
};

inline constexpr std::size_t kMaxFindings = 1000;

// Analyses the file at path (UTF-8) through fs. Always returns an analysis;
// a file that cannot be opened or read, or is no compound file, gives one
// finding saying so (kUnreadable, kNotCompoundFile) and nothing else.
Analysis AnalyzeCompoundFile(FileSystem& fs, const std::string& path, const AnalysisOptions& options = {});

// The finding as one line: its message, and where it has an entry, that
// entry at the end: "stream: 3 sectors for 6000 bytes [entry 5 \"Big\"]"
// (name characters outside printable ASCII shown as '?').
std::string FindingText(const Finding& finding);

}  // namespace storage
