#include "platform/storage/memory_stream/hglobal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Bytes [0, stored) are in data; bytes [stored, size) are zeros not yet
// made present (growing is lazy: it costs nothing until the bytes are
// written or the block is locked).
struct GlobalBlock {
    unsigned char* data = nullptr;
    SIZE_T size = 0;
    SIZE_T stored = 0;
    SIZE_T capacity = 0;
    unsigned locks = 0;
};

// Linux hands out address space it may later fail to back (overcommit), so a
// request larger than the machine's physical memory is refused here instead
// of succeeding now and failing later.
bool CanEverHold(SIZE_T bytes) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return true;
    return bytes / static_cast<SIZE_T>(page_size) < static_cast<SIZE_T>(pages);
}

// Makes room for `bytes`, growing the capacity geometrically so that a
// sequence of small appends costs amortised constant time per byte.
bool Reserve(GlobalBlock* block, SIZE_T bytes) {
    if (bytes <= block->capacity) return true;
    if (!CanEverHold(bytes)) return false;
    SIZE_T capacity = block->capacity + block->capacity / 2;
    if (capacity < bytes || !CanEverHold(capacity)) capacity = bytes;
    void* data = std::realloc(block->data, capacity);
    if (data == nullptr) return false;
    block->data = static_cast<unsigned char*>(data);
    block->capacity = capacity;
    return true;
}

GlobalBlock* BlockOf(HGLOBAL hmem) { return static_cast<GlobalBlock*>(hmem); }

// Makes bytes [0, end) present, the new ones zero.
bool Store(GlobalBlock* block, SIZE_T end) {
    if (end <= block->stored) return true;
    if (!Reserve(block, end)) return false;
    std::memset(block->data + block->stored, 0, end - block->stored);
    block->stored = end;
    return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* block = new (std::nothrow) GlobalBlock;
    if (block == nullptr) return nullptr;
    if (GlobalReAlloc(block, bytes, flags) == nullptr) {
        delete block;
        return nullptr;
    }
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL hmem, SIZE_T bytes, UINT) {
    GlobalBlock* block = BlockOf(hmem);
    if (block == nullptr || !CanEverHold(bytes)) return nullptr;
    block->size = bytes;
    block->stored = std::min(block->stored, bytes);
    return hmem;
}

SIZE_T GlobalSize(HGLOBAL hmem) { return hmem == nullptr ? 0 : BlockOf(hmem)->size; }

void* GlobalLock(HGLOBAL hmem) {
    GlobalBlock* block = BlockOf(hmem);
    if (block == nullptr || !Store(block, block->size)) return nullptr;
    ++block->locks;
    return block->size == 0 ? nullptr : block->data;
}

BOOL GlobalUnlock(HGLOBAL hmem) {
    GlobalBlock* block = BlockOf(hmem);
    if (block == nullptr || block->locks == 0) return FALSE;
    --block->locks;
    return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hmem) {
    GlobalBlock* block = BlockOf(hmem);
    if (block == nullptr) return nullptr;
    std::free(block->data);
    delete block;
    return nullptr;
}

void ReadGlobal(HGLOBAL hmem, SIZE_T offset, void* out, SIZE_T n) {
    const GlobalBlock* block = BlockOf(hmem);
    auto* bytes = static_cast<unsigned char*>(out);
    const SIZE_T present = offset >= block->stored ? 0 : std::min(n, block->stored - offset);
    if (present != 0) std::memcpy(bytes, block->data + offset, present);
    std::memset(bytes + present, 0, n - present);
}

bool WriteGlobal(HGLOBAL hmem, SIZE_T offset, const void* in, SIZE_T n) {
    GlobalBlock* block = BlockOf(hmem);
    const SIZE_T end = offset + n;
    if (!CanEverHold(end) || !Store(block, offset) || !Reserve(block, end)) return false;
    std::memcpy(block->data + offset, in, n);
    block->stored = std::max(block->stored, end);
    block->size = std::max(block->size, end);
    return true;
}
