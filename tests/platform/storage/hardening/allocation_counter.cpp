/*
 * Routes the global operator new and delete through one Allocate and one Free on top of the C
 * heap, which keep a running total of live bytes and its peak while a measurement is on. Starting
 * zeroes both and stopping hands back the peak; there is one set of counters, so two measurements
 * cannot run at once. The counters are atomic because several threads may allocate meanwhile.
 */
#include "tests/platform/storage/hardening/allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace hardening {

namespace {

std::atomic<bool> counting{false};
// Signed, since freeing a block from before the start takes it below zero.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void* Allocate(std::size_t n, std::size_t alignment) {
    // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 128. malloc(0) may
    // return null, which would pass for a failure, hence at least 1.
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
                                                   : std::malloc(n ? n : 1);
    if (p && counting.load(std::memory_order_relaxed)) {
        // Free knows only the pointer, so both sides count the usable size, not n.
        const std::int64_t now = live += static_cast<std::int64_t>(malloc_usable_size(p));
        std::int64_t seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once another thread has stored a peak
        // as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    return p;
}

void Free(void* p) {
    if (p && counting.load(std::memory_order_relaxed)) live -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void StartCountingAllocations() {
    live = 0;
    peak = 0;
    // Switched on last, or the resets could wipe an allocation already counted.
    counting = true;
}

std::size_t StopCountingAllocations() {
    counting = false;
    return static_cast<std::size_t>(peak.load());
}

}  // namespace hardening

void* operator new(std::size_t n) {
    if (void* p = hardening::Allocate(n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = hardening::Allocate(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return hardening::Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return hardening::Allocate(n, 0); }
// Memory from aligned_alloc is also released with free, so the aligned forms need no path of their
// own.
void operator delete(void* p) noexcept { hardening::Free(p); }
void operator delete[](void* p) noexcept { hardening::Free(p); }
void operator delete(void* p, std::size_t) noexcept { hardening::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { hardening::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { hardening::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { hardening::Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { hardening::Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { hardening::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { hardening::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { hardening::Free(p); }
