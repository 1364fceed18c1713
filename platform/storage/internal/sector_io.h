// Sector-level access to the file: sector n begins at byte (n + 1) * sector
// size, after the header sector. Bytes past the end the file is known to
// have (its size at the open, or the end of what was written since) read as
// zeros: real writers leave the last sector unpadded, and a sector handed
// out is read before it is first written. A read that finds the file
// shorter than that (cut by another process while open) fails with
// STG_E_READFAULT. Errors come back as STG_E_READFAULT, STG_E_WRITEFAULT
// or STG_E_MEDIUMFULL (io_error.h).
//
// Writes of up to 64 KiB are held back in one buffer while the next ones
// continue or overwrite its sectors, so that a run of small writes (the
// mini stream filling up a stream at a time) reaches the file as a few
// large ones. Reads see the held bytes. The buffer goes to the file before
// any write it cannot take and before the header; its write failing is
// reported by the call that wrote it out, and the bytes stay held so that
// the next attempt writes them again.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/bulk_allocator.h"
#include "platform/storage/os/file_system.h"

namespace storage {

// One piece of a scattered read: n bytes at file offset `offset`, into dest.
struct ReadPiece {
    std::uint64_t offset;
    std::uint8_t* dest;
    std::size_t n;
};

// The entries of a FAT or mini FAT, one per sector.
using SectorTable = std::vector<std::uint32_t, BulkAllocator<std::uint32_t>>;

class SectorIo {
public:
    SectorIo(File* file, std::uint32_t sector_shift) : file_(file), shift_(sector_shift) {}

    // Later calls use file; nothing may be held back (WriteBack first).
    void SetFile(File* file) { file_ = file; }
    // The length the file is known to have (the open's size, or after a
    // truncate); writes extend it.
    void SetKnownEnd(std::uint64_t end) { known_end_ = end; }
    // The file's length as far as this layer knows it: the open's size or
    // the last truncate, extended by every write that succeeded (not by one
    // that failed part way, nor by bytes held back).
    std::uint64_t KnownEnd() const { return known_end_; }
    File* file() const { return file_; }
    std::uint32_t shift() const { return shift_; }
    std::uint32_t SectorSize() const { return 1u << shift_; }
    std::uint64_t Offset(std::uint32_t sector) const { return (static_cast<std::uint64_t>(sector) + 1) << shift_; }

    // Reads count whole sectors starting at first, which lie next to each
    // other in the file, with one call.
    HRESULT ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const;
    // Reads the listed sectors one after another into buffer (which holds
    // locations.size() sectors), as ReadPieces does.
    HRESULT ReadSectorList(std::span<const std::uint32_t> locations, std::uint8_t* buffer) const;
    // Reads every piece (pieces that do not overlap in the file nor in
    // memory; their order is free and is changed) straight into place:
    // sorted by file offset, pieces lying next to each other or up to
    // kMaxGap sectors apart are read with one vectored call (File::ReadInto),
    // the gaps into a scratch buffer, so a scattered chain costs a few large
    // reads instead of one per run. Reads see the bytes held back; bytes past
    // the end of the file read as zeros. Fails with a read fault.
    HRESULT ReadPieces(std::vector<ReadPiece>& pieces) const;
    // Reads a table of 32-bit entries (FAT, mini FAT) kept in the listed
    // sectors; *entries receives them all, in order.
    HRESULT ReadTable(const std::vector<std::uint32_t>& locations, SectorTable* entries) const;
    // Writes count whole sectors starting at first (held back or written
    // through, see above).
    HRESULT WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* buffer);
    // Writes out the sectors held back, if any.
    HRESULT WriteBack();
    // Stops holding the last sectors held back for which unused(sector) is
    // true (those of a change that failed and gave its sectors back), so
    // that their write, which may be what failed, is not tried again.
    template <typename Unused>
    void DropUnusedTail(Unused unused) {
        while (held_count_ > 0 && unused(held_first_ + held_count_ - 1)) --held_count_;
    }
    // Bytes at any file offset (a part of a sector); zeros past the end.
    HRESULT ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const;
    // Writes out the sectors held back, then the header sector (the header
    // padded with zeros to one sector).
    HRESULT WriteHeader(const std::uint8_t* header_bytes);
    // True once a write failed (it may have left part of a sector at the
    // end of the file); cleared by the call.
    bool TakeWriteFailure() const { return std::exchange(write_failed_, false); }

    // Unwanted sectors read through rather than splitting a vectored read.
    static constexpr std::uint32_t kMaxGap = 32;

private:
    // Records a write of n bytes at offset that returned err.
    HRESULT Written(int err, std::uint64_t offset, std::size_t n) const;
    // STG_E_READFAULT when a read of [offset, end) stopped at `reached`
    // before the known end.
    HRESULT CheckShort(std::uint64_t reached, std::uint64_t end) const;
    // Copies the held bytes overlapping [offset, offset + n) over buffer.
    void OverlayHeld(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const;

    File* file_;
    std::uint32_t shift_;
    mutable bool write_failed_ = false;
    mutable std::uint64_t known_end_ = 0;
    // Sectors [held_first_, held_first_ + held_count_) not yet written.
    std::vector<std::uint8_t> held_;
    std::uint32_t held_first_ = 0;
    std::uint32_t held_count_ = 0;
};

}  // namespace storage
