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

// A new block of `bytes` bytes (0 allowed), zero-filled with GMEM_ZEROINIT.
// nullptr when the memory cannot be obtained. Every block is movable; the
// GMEM_FIXED / GMEM_MOVEABLE distinction is accepted and ignored.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

// Resizes the block, keeping its first min(old, new) bytes; with
// GMEM_ZEROINIT the bytes added are zero. Returns the same handle, or nullptr
// (block unchanged) when the memory cannot be obtained or hmem is null.
HGLOBAL GlobalReAlloc(HGLOBAL hmem, SIZE_T bytes, UINT flags);

// The block's size in bytes; 0 for a null handle.
SIZE_T GlobalSize(HGLOBAL hmem);

// The block's bytes (nullptr for a null handle or an empty block), and the
// matching release. GlobalUnlock returns TRUE while other locks remain.
void* GlobalLock(HGLOBAL hmem);
BOOL GlobalUnlock(HGLOBAL hmem);

// Frees the block. Returns nullptr on success (also for a null handle).
HGLOBAL GlobalFree(HGLOBAL hmem);

// The block behind a stream made by CreateStreamOnHGlobal. E_INVALIDARG for
// a null argument or another kind of stream (*phglobal is then nullptr).
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* phglobal);
