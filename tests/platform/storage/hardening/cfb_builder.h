// Writes compound files byte by byte, independently of the engine: a tree
// becomes a file laid out in the plainest way (FAT, DIFAT, directory, mini
// FAT, mini stream, then each large stream), with balanced, validly coloured
// sibling trees. The result keeps the layout, so tests can damage chosen
// structures of an otherwise sound file.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/platform/storage/hardening/tree_model.h"

namespace hardening {

struct BuildOptions {
    int major_version = 3;           // 3: 512-byte sectors, 4: 4096-byte sectors
    std::uint32_t min_fat_sectors = 0;  // more than 109 makes DIFAT sectors
};

struct BuiltEntry {
    Path path;  // empty for the root
    bool storage = false;
    std::uint32_t start = 0;  // first sector (regular or mini)
    std::uint64_t size = 0;
};

struct BuiltFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sector_size = 512;
    std::vector<std::uint32_t> fat_sectors;
    std::vector<std::uint32_t> difat_sectors;
    std::vector<std::uint32_t> directory_sectors;
    std::vector<std::uint32_t> mini_fat_sectors;
    std::vector<BuiltEntry> entries;  // by directory index; 0 is the root

    std::uint8_t* Sector(std::uint32_t sector);
    std::uint8_t* Entry(std::uint32_t index);
    std::uint32_t IndexOf(const Path& path) const;
    std::uint32_t Fat(std::uint32_t sector);
    void SetFat(std::uint32_t sector, std::uint32_t value);
    std::uint32_t MiniFat(std::uint32_t mini_sector);
    void SetMiniFat(std::uint32_t mini_sector, std::uint32_t value);
};

BuiltFile BuildCompoundFile(const Node& root, const BuildOptions& options = {});

// Offsets of header and directory entry fields.
namespace field {
inline constexpr std::size_t kMajorVersion = 26;
inline constexpr std::size_t kSectorShift = 30;
inline constexpr std::size_t kMiniSectorShift = 32;
inline constexpr std::size_t kFatSectorCount = 44;
inline constexpr std::size_t kFirstDirectorySector = 48;
inline constexpr std::size_t kMiniStreamCutoff = 56;
inline constexpr std::size_t kFirstDifatSector = 68;
inline constexpr std::size_t kEntryNameLength = 64;
inline constexpr std::size_t kEntryType = 66;
inline constexpr std::size_t kEntryLeft = 68;
inline constexpr std::size_t kEntryRight = 72;
inline constexpr std::size_t kEntryChild = 76;
inline constexpr std::size_t kEntryStart = 116;
inline constexpr std::size_t kEntrySize = 120;
}  // namespace field

void Put16(std::uint8_t* p, std::uint16_t v);
void Put32(std::uint8_t* p, std::uint32_t v);
std::uint32_t Get32(const std::uint8_t* p);

}  // namespace hardening
