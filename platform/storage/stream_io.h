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
#include "platform/storage/chain_io.h"

namespace storage {

class CompoundFile;

// Reads up to n bytes at offset; *done is the count read (0 at or past the end).
HRESULT ReadStream(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset, void* buffer,
                   std::size_t n, std::size_t* done);
// Writes n bytes at offset, growing the stream. STG_E_DOCFILETOOLARGE when
// the stream would pass 4 GiB in a version 3 file.
HRESULT WriteStream(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset,
                    const void* data, std::size_t n);
HRESULT ResizeStream(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t size);

}  // namespace storage
