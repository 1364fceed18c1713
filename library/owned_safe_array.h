// Holders for safe arrays: OwnedSafeArray destroys an array when it goes;
// SafeArrayData holds an array's data accessed (SafeArrayAccessData) for its
// lifetime.
#pragma once

#include <memory>
#include <new>

#include "library/method_guard.h"
#include "platform/automation/safearray.h"

struct SafeArrayDestroyer {
    void operator()(SAFEARRAY* array) const noexcept { SafeArrayDestroy(array); }
};
using OwnedSafeArray = std::unique_ptr<SAFEARRAY, SafeArrayDestroyer>;

// A new one-dimensional array of `count` elements of `vt`, lower bound 0;
// raises std::bad_alloc when it cannot be made.
inline OwnedSafeArray NewVector(VARTYPE vt, ULONG count) {
    OwnedSafeArray array(SafeArrayCreateVector(vt, 0, count));
    if (!array) throw std::bad_alloc();
    return array;
}

// The data of `array`, locked while the holder lives; a failing access
// raises HResultError.
class SafeArrayData {
public:
    explicit SafeArrayData(SAFEARRAY* array) : array_(array) { ThrowIfFailed(SafeArrayAccessData(array, &data_)); }
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;
    ~SafeArrayData() { SafeArrayUnaccessData(array_); }

    void* get() const noexcept { return data_; }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};
