// Sector chains as byte ranges: reading, writing, growing and shrinking a
// chain of regular sectors (FAT) or of mini sectors (mini FAT, inside the
// mini stream).
//
// Writes never touch a sector the file on disk still uses: such a sector is
// first moved to a fresh one (copy on write) and the chain relinked, so the
// old state stays intact until the next header is written. Contiguous
// sectors are read and written with one call; partial sectors at the edges
// of a write are completed from their old bytes, and bytes at or past
// `valid` (the data's current length) count as zeros, so files stay padded
// to whole sectors and no stale bytes show through.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/allocation_table.h"
#include "platform/storage/internal/sector_io.h"
#include "platform/storage/internal/sector_runs.h"

namespace storage {

class MiniStream;

// The cached chain of one stream: regular or mini sectors.
struct StreamChain {
    SectorRuns runs;
    bool valid = false;
    bool mini = false;
};

// Rebuilds runs with the first `count` sectors of the chain from head,
// following the FAT (for a `writable` file the last sector's entry is read
// too, since it changes when the chain grows or shrinks). Fails with
// STG_E_DOCFILECORRUPT when the chain ends early, leaves its table or loops
// (possible only in a file opened for reading, whose chains are checked on
// first use), or a read fault.
HRESULT BuildChain(AllocationTable& fat, bool writable, std::uint32_t head, std::uint64_t count, SectorRuns* runs);
// The same over the mini FAT (loaded first, MiniStream::Prepare).
HRESULT BuildMiniChain(MiniStream& mini, std::uint32_t head, std::uint64_t count, SectorRuns* runs);

// Appends the pieces of the file that hold n bytes of the chain at offset
// (within its sectors), one per run, bound for buffer on.
void ChainPieces(const SectorIo& io, const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer,
                 std::size_t n, std::vector<ReadPiece>* pieces);

// Regular chains. `head` is where the chain's first sector number lives
// (a directory entry's start field, or a local for a chain being built).
// Callers keep offset + n within the chain's sectors. A read across
// several runs is one scattered read (SectorIo::ReadPieces).
HRESULT ReadChain(const SectorIo& io, const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer,
                  std::size_t n);
// data == nullptr writes zeros.
HRESULT WriteChain(SectorIo& io, AllocationTable& fat, std::uint32_t& head, SectorRuns& runs, std::uint64_t offset,
                   const std::uint8_t* data, std::size_t n, std::uint64_t valid);
HRESULT ExtendChain(AllocationTable& fat, std::uint32_t& head, SectorRuns& runs, std::uint64_t count);
void ShrinkChain(AllocationTable& fat, std::uint32_t& head, SectorRuns& runs, std::uint64_t count);

// Mini chains, the same operations in 64-byte mini sectors.
HRESULT ReadMiniChain(MiniStream& mini, const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer,
                      std::size_t n);
HRESULT WriteMiniChain(MiniStream& mini, SectorRuns& runs, std::uint64_t offset, const std::uint8_t* data,
                       std::size_t n, std::uint64_t valid);
HRESULT ExtendMiniChain(MiniStream& mini, std::uint32_t& head, SectorRuns& runs, std::uint64_t count);
void ShrinkMiniChain(MiniStream& mini, std::uint32_t& head, SectorRuns& runs, std::uint64_t count);

}  // namespace storage
