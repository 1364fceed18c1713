#include <cstdlib>

#include "platform/com/com.h"

namespace {

// Requests beyond this are refused rather than passed to the heap: no caller
// has a use for them, and some heaps abort instead of failing.
constexpr std::size_t kMaxTaskAllocation = std::size_t{1} << 40;

}  // namespace

void* CoTaskMemAlloc(std::size_t cb) {
    if (cb > kMaxTaskAllocation) return nullptr;
    return std::malloc(cb == 0 ? 1 : cb);
}

void* CoTaskMemRealloc(void* pv, std::size_t cb) {
    if (cb > kMaxTaskAllocation) return nullptr;
    return std::realloc(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv) { std::free(pv); }
