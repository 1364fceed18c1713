/*
 * Converts a compound file's header between its bytes at fixed offsets and a Header. ParseHeader
 * checks the signature and constant fields, which Header does not carry, and SerializeHeader
 * writes them back itself. The two share their offsets, so a layout change must be made in both.
 */
#include "platform/storage/internal/header.h"

#include <cstring>

#include "platform/storage/internal/format.h"

namespace storage {

// The size test comes first, so memcmp never reads past a short buffer.
bool HasSignature(const std::uint8_t* bytes, std::size_t size) {
    return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

// The caller must supply kHeaderSize readable bytes, since no length is passed. Fields gather in a
// local, so a failure leaves *header untouched.
HRESULT ParseHeader(const std::uint8_t* bytes, Header* header) {
    if (!HasSignature(bytes, kHeaderSize)) return STG_E_INVALIDHEADER;
    Header h;
    h.minor_version = Load16(bytes + 24);
    h.major_version = Load16(bytes + 26);
    h.sector_shift = Load16(bytes + 30);
    if (Load16(bytes + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
    // The shift is a power of two: 1 << 9 gives 512-byte sectors, 1 << 12 gives 4096.
    if (!(h.major_version == 3 && h.sector_shift == 9) && !(h.major_version == 4 && h.sector_shift == 12))
        return STG_E_INVALIDHEADER;
    if (Load16(bytes + 32) != kMiniSectorShift) return STG_E_INVALIDHEADER;
    if (Load32(bytes + 56) != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
    h.directory_sectors = Load32(bytes + 40);
    h.fat_sectors = Load32(bytes + 44);
    h.first_directory_sector = Load32(bytes + 48);
    h.transaction_signature = Load32(bytes + 52);
    h.first_mini_fat_sector = Load32(bytes + 60);
    h.mini_fat_sectors = Load32(bytes + 64);
    h.first_difat_sector = Load32(bytes + 68);
    h.difat_sectors = Load32(bytes + 72);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) h.difat[i] = Load32(bytes + 76 + 4 * i);
    *header = h;
    return S_OK;
}

void SerializeHeader(const Header& h, std::uint8_t* bytes) {
    // Bytes no store below reaches, such as 34 to 39, must not keep old buffer contents.
    std::memset(bytes, 0, kHeaderSize);
    std::memcpy(bytes, kSignature, sizeof kSignature);
    Store16(bytes + 24, h.minor_version);
    Store16(bytes + 26, h.major_version);
    Store16(bytes + 28, 0xFFFE);
    Store16(bytes + 30, h.sector_shift);
    Store16(bytes + 32, kMiniSectorShift);
    // Version 3 gets zero here even if ParseHeader read another count.
    Store32(bytes + 40, h.major_version == 4 ? h.directory_sectors : 0);
    Store32(bytes + 44, h.fat_sectors);
    Store32(bytes + 48, h.first_directory_sector);
    Store32(bytes + 52, h.transaction_signature);
    Store32(bytes + 56, kMiniStreamCutoff);
    Store32(bytes + 60, h.first_mini_fat_sector);
    Store32(bytes + 64, h.mini_fat_sectors);
    Store32(bytes + 68, h.first_difat_sector);
    Store32(bytes + 72, h.difat_sectors);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) Store32(bytes + 76 + 4 * i, h.difat[i]);
}

}  // namespace storage
