// The worker behind AnalyzeCompoundFile (analysis.h): one analysis of one
// file, in steps that each read what they need. Its parts live in
// analysis_tables.cpp (header, DIFAT, FAT, mini FAT and the chain walks),
// analysis_directory.cpp (the directory's two passes and its trees) and
// analysis_layout.cpp (owners, runs and digests).
//
// Ownership is kept in the tables themselves: once a chain claims a sector
// (its bit in claimed_ set), the sector's FAT entry is replaced by the code
// of its owner, since the walk that claims it is the last reader of its
// link. Unclaimed entries keep their values, which tell free from
// unreachable. The mini FAT is treated the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/storage/analysis.h"
#include "platform/storage/internal/dir_entry.h"
#include "platform/storage/internal/header.h"
#include "platform/storage/internal/sector_runs.h"

namespace storage {

// Owner codes held in a claimed FAT entry; below them, a stream's entry index.
inline constexpr std::uint32_t kOwnedByDifat = 0xFFFFFFF1;
inline constexpr std::uint32_t kOwnedByFat = 0xFFFFFFF2;
inline constexpr std::uint32_t kOwnedByMiniFat = 0xFFFFFFF3;
inline constexpr std::uint32_t kOwnedByDirectory = 0xFFFFFFF4;
inline constexpr std::uint32_t kOwnedByMiniStream = 0xFFFFFFF5;
inline constexpr std::uint32_t kMaxAnalysedEntries = 0xFFFFFFF0;

// A bit for each sector or mini sector.
class SectorBits {
public:
    void Assign(std::uint64_t n) { words_.assign(static_cast<std::size_t>(n / 64 + 1), 0); }
    bool operator[](std::uint64_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
    void Set(std::uint64_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
    // Bits 64 w to 64 w + 63.
    std::uint64_t Word(std::uint64_t w) const { return words_[w]; }

private:
    std::vector<std::uint64_t> words_;
};

class Analyzer {
public:
    Analyzer(FileSystem& fs, const std::string& path, const AnalysisOptions& options, Analysis* out);
    void Run();

private:
    // What the first directory pass keeps of each entry.
    struct Node {
        std::uint32_t left, right, child;
        std::uint8_t type, color;  // colour as stored
        std::uint8_t flags;
    };
    static constexpr std::uint8_t kBadNameLength = 1;  // name length field not 4..64 and even
    static constexpr std::uint8_t kReached = 2;
    static constexpr std::uint8_t kNamed = 4;  // a finding names it: keep its name in pass 2

    // The end of a walked chain.
    struct Chain {
        std::uint64_t length = 0;
        std::uint32_t at_need = kEndOfChain;  // its sector at position need - 1, when it has one
        bool broken = false;                  // stopped at a defect, not at ENDOFCHAIN
    };

    // analysis.cpp
    void Report(FindingKind kind, std::string message, std::uint64_t offset = kNoOffset,
                std::uint32_t entry = kNoEntry);
    // Reads exactly n bytes at offset; false when they are not all there.
    bool ReadExactly(std::uint64_t offset, void* buffer, std::size_t n);
    std::uint64_t SectorOffset(std::uint32_t s) const { return (std::uint64_t{s} + 1) * ss_; }
    bool Whole(std::uint32_t s) const { return SectorOffset(s) + ss_ <= out_.file_size; }
    // "the FAT", "stream entry 7" ...
    std::string OwnerText(std::uint32_t code) const;

    // analysis_tables.cpp
    bool ReadHeader();
    void LoadFat();
    void LoadMiniFat();
    // Calls fn(i, bytes) for each sector i of the list that lies whole in
    // the file, reading consecutive sectors together; one that does not, or
    // cannot be read, is reported as `what` and skipped.
    void ForEachSector(const std::vector<std::uint32_t>& sectors, const char* what,
                       const std::function<void(std::size_t, const std::uint8_t*)>& fn);
    // Follows a FAT chain from first, claiming each sector for owner.
    Chain WalkChain(std::uint32_t first, std::uint32_t owner, std::uint64_t need, const char* what,
                    std::uint32_t entry, std::vector<std::uint32_t>* sectors, SectorRuns* runs);
    // Follows a mini FAT chain, claiming mini sectors for the stream `entry`.
    Chain WalkMiniChain(std::uint32_t first, std::uint64_t need, std::uint32_t entry);

    // analysis_directory.cpp
    void ReadLinks();
    void WalkTrees();
    void WalkTree(std::uint32_t storage, std::vector<std::uint32_t>* storages);
    void LoadMiniStream();
    void ReadEntries();
    void CheckEntry(std::uint32_t i, const DirEntry& e, const std::uint8_t* raw, std::uint16_t name_length);
    void CompareSiblings(std::uint32_t i, const DirEntry& e);
    void WalkStream(std::uint32_t i, const DirEntry& e, EntryReport* report);

    // analysis_layout.cpp
    void AccountSectors();
    void AccountMiniSectors();
    void Hash();

    FileSystem& fs_;
    std::string path_;
    AnalysisOptions options_;
    Analysis& out_;
    std::unique_ptr<File> file_;
    std::vector<std::uint8_t> buffer_;

    std::uint8_t raw_header_[kHeaderSize] = {};
    Header header_;
    std::uint32_t ss_ = 0;
    bool version4_ = false;
    std::uint64_t file_sectors_ = 0;

    std::vector<std::uint32_t> fat_;  // a claimed entry holds its owner's code
    SectorBits claimed_;
    std::vector<std::uint32_t> difat_sectors_, fat_sectors_;
    std::vector<std::uint32_t> directory_sectors_;
    std::vector<std::uint32_t> mini_fat_;  // a claimed entry holds its stream's index
    SectorBits mini_claimed_;
    std::uint64_t mini_count_ = 0;  // mini sectors a stream may use
    SectorRuns container_;          // the mini stream's sectors
    bool container_ends_short_ = false;  // its last sector is the file's, cut short
    DirEntry root_;

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> parent_;
    // Each reached entry's neighbours in its siblings' name order.
    std::vector<std::uint32_t> before_, after_;
    struct PendingName {
        std::uint32_t index;
        EntryName name;
        std::uint8_t uses;  // later neighbours still to compare with it
    };
    std::vector<PendingName> pending_;  // by index; those before pending_front_ are done
    std::size_t pending_front_ = 0;
    EntryReport report_;
    std::vector<std::uint32_t> unordered_storages_;  // reported already
    std::unordered_map<std::uint32_t, std::u16string> names_;  // of the entries findings name
    // With options.hashes: where the bytes of each tally lie (offset, size).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> slack_regions_, hash_free_, hash_unreachable_, hash_appended_;
    std::uint64_t free_with_links_ = 0;
    std::uint32_t first_free_with_links_ = kNoEntry;
};

}  // namespace storage
