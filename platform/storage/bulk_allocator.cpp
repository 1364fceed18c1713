#include "platform/storage/internal/bulk_allocator.h"

#include <sys/mman.h>

namespace storage {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and pages fault in as usual
#endif

}  // namespace

void* BulkAllocate(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    void* block = ::operator new(bytes, std::align_val_t{kHugePage});
    // Both are hints: on failure the memory is as good, only slower to touch.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    ::madvise(block, bytes, MADV_POPULATE_WRITE);
    return block;
}

void BulkRelease(void* block, std::size_t bytes) noexcept {
    if (bytes < kHugePage)
        ::operator delete(block);
    else
        ::operator delete(block, std::align_val_t{kHugePage});
}

}  // namespace storage
