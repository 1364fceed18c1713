// The compound file header: the first 512 bytes of the file, which say the
// version and sector size and where the FAT, DIFAT, mini FAT and directory
// begin.
#pragma once

#include <cstdint>

#include "platform/base/hresult.h"

namespace storage {

struct Header {
    std::uint16_t minor_version = 0x3E;
    std::uint16_t major_version = 3;
    std::uint16_t sector_shift = 9;
    std::uint32_t directory_sectors = 0;  // kept in version 4 only
    std::uint32_t fat_sectors = 0;
    std::uint32_t first_directory_sector = 0;
    std::uint32_t transaction_signature = 0;
    std::uint32_t first_mini_fat_sector = 0;
    std::uint32_t mini_fat_sectors = 0;
    std::uint32_t first_difat_sector = 0;
    std::uint32_t difat_sectors = 0;
    std::uint32_t difat[109] = {};

    std::uint32_t SectorSize() const { return 1u << sector_shift; }
};

// True when bytes (at least 8) begin with the compound file signature.
bool HasSignature(const std::uint8_t* bytes, std::size_t size);

// Decodes the 512 header bytes. Fails with STG_E_INVALIDHEADER when the
// signature, byte order, version, sector shifts or mini stream cutoff are not
// the format's; other fields are checked by the layers that use them.
HRESULT ParseHeader(const std::uint8_t* bytes, Header* header);

// Encodes the header into 512 bytes.
void SerializeHeader(const Header& header, std::uint8_t* bytes);

}  // namespace storage
