// A stream's bytes: reading, writing and resizing the data of a stream
// entry, choosing mini or regular sectors by its size and moving the data
// when the size crosses the mini stream cutoff (4096 bytes) either way.
// Gaps opened by a write past the end or by growing are zero-filled.
//
// On failure the entry keeps a consistent size and chain (a failed move
// between mini and regular sectors leaves the stream as it was).
#pragma once

#include <cstdint>

#include "platform/base/hresult.h"
#include "platform/storage/internal/allocation_table.h"
#include "platform/storage/internal/chain_io.h"
#include "platform/storage/internal/directory.h"
#include "platform/storage/internal/mini_stream.h"
#include "platform/storage/internal/sector_io.h"

namespace storage {

// Told before a change to stream data begins, with the number of sectors
// it may take (large_file_policy.h says what the open file does with it).
class WriteGate {
public:
    virtual void BeforeWriting(std::uint64_t sectors) = 0;

protected:
    ~WriteGate() = default;
};

// What the streams of one file live in: its sectors and FAT, its mini
// stream, and the directory that holds each stream's start and size. The
// referenced objects belong to the open file and outlive the calls.
struct StreamTables {
    SectorIo& io;
    AllocationTable& fat;
    MiniStream& mini;
    Directory& dir;
    WriteGate& gate;
    bool version4;
    bool writable;
};

// The largest size a stream of the file may have: 4 GiB - 1 in a version 3
// file (its directory keeps 32 bits of size), and in a version 4 file what
// the sector numbers can address.
std::uint64_t MaxStreamSize(bool version4, std::uint32_t sector_size);

// Reads up to n bytes at offset (any value: at or past the end reads nothing); *done is the count read (0 at or past the end).
HRESULT ReadStream(const StreamTables& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset, void* buffer,
                   std::size_t n, std::size_t* done);
// Writes n bytes at offset, growing the stream (the gap before offset, if
// any, zero-filled). STG_E_DOCFILETOOLARGE, with nothing changed, when
// offset + n passes MaxStreamSize (computed without wrapping); a full medium
// (STG_E_MEDIUMFULL) or another fault leaves the stream as it was.
HRESULT WriteStream(const StreamTables& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset,
                    const void* data, std::size_t n);
// Truncates or grows (zero-filled) the stream to size, with the same
// refusals as WriteStream.
HRESULT ResizeStream(const StreamTables& file, std::uint32_t entry, StreamChain& chain, std::uint64_t size);

}  // namespace storage
