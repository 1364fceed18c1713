// An allocator for the engine's large tables (directory entries, FAT and
// mini FAT). A block of 2 MiB or more is aligned to 2 MiB, the system is
// asked to back it with huge pages, and its pages are made present with one
// call: decoding a large file's tables otherwise takes a page fault per
// 4 KiB on first touch, which costs more than the decoding. Smaller blocks
// are plain allocations. Both come from operator new, so the process's own
// accounting of memory sees them.
#pragma once

#include <cstddef>
#include <new>

namespace storage {

// `bytes` of memory as described above; throws std::bad_alloc when there is
// none. Release it with BulkRelease and the same size.
void* BulkAllocate(std::size_t bytes);
void BulkRelease(void* block, std::size_t bytes) noexcept;

template <typename T>
struct BulkAllocator {
    using value_type = T;
    BulkAllocator() = default;
    template <typename U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(BulkAllocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { BulkRelease(block, n * sizeof(T)); }
    friend bool operator==(const BulkAllocator&, const BulkAllocator&) { return true; }
};

}  // namespace storage
