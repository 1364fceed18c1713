// Memory blocks addressed by handle, the minimal global-memory facility the
// memory stream is built on (CreateStreamOnHGlobal with a caller's block,
// GetHGlobalFromStream).
//
// A handle stays the same for the life of its block; the bytes may move when
// the block is resized, so a pointer from GlobalLock is good only until the
// next GlobalReAlloc or GlobalFree of that handle. Blocks are not shared
// between threads without the caller's own locking.
#pragma once

#include <cstddef>

#include "platform/storage/storage.h"

using SIZE_T = std::size_t;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

// A new block of `bytes` bytes (0 allowed), zero-filled (GMEM_ZEROINIT or
// not). nullptr when the memory could never be obtained (more than the
// machine holds). Every block is movable; the GMEM_FIXED / GMEM_MOVEABLE
// distinction is accepted and ignored.
//
// Growing is lazy: the bytes a block gains are zeros that take no memory
// until they are written (WriteGlobal) or the block is locked.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

// Resizes the block, keeping its first min(old, new) bytes; the bytes added
// are zero. Returns the same handle, or nullptr (block unchanged) when hmem
// is null or the size is more than the machine holds.
HGLOBAL GlobalReAlloc(HGLOBAL hmem, SIZE_T bytes, UINT flags);

// The block's size in bytes; 0 for a null handle.
SIZE_T GlobalSize(HGLOBAL hmem);

// The block's bytes, all of them made present (nullptr for a null handle,
// an empty block, or when the memory cannot be obtained), and the matching
// release. GlobalUnlock returns TRUE while other locks remain.
void* GlobalLock(HGLOBAL hmem);
BOOL GlobalUnlock(HGLOBAL hmem);

// Frees the block. Returns nullptr on success (also for a null handle).
HGLOBAL GlobalFree(HGLOBAL hmem);

// The memory stream's own access to a block (not null), which makes no more
// of its bytes present than a write needs. ReadGlobal copies n bytes at
// offset (offset + n within the block) into out. WriteGlobal writes n bytes
// at offset, growing the block to offset + n when it is shorter (zeros in
// any gap); false, the block's size and bytes unchanged, when the memory
// cannot be obtained. offset + n must not wrap.
void ReadGlobal(HGLOBAL hmem, SIZE_T offset, void* out, SIZE_T n);
bool WriteGlobal(HGLOBAL hmem, SIZE_T offset, const void* in, SIZE_T n);

// The block behind a stream made by CreateStreamOnHGlobal. E_INVALIDARG for
// a null argument or another kind of stream (*phglobal is then nullptr).
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* phglobal);
