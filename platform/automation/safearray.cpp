/*
 * Builds, indexes, copies, resizes and frees arrays whose descriptor sits behind a 16-byte hidden
 * prefix and whose elements live in a separate zero-filled block. The feature bits set at creation
 * decide afterwards how an element is copied and released, so each operation goes through
 * CopyElement and ReleaseElement instead of looking at the type again. ElementCount guards the
 * size arithmetic before memory is allocated or walked. The lock count in the descriptor ties the
 * calls together: element access holds a lock while it works, and destroying or resizing is
 * refused while the count is above zero.
 */
#include "platform/automation/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/automation/vartype_rules.h"
#include "platform/base/unknown.h"

namespace {

// Hidden bytes in front of every descriptor this file allocates; the element
// VARTYPE sits in the last 4 of them.
constexpr std::size_t kHidden = 16;
// Limit on the element data alone, in bytes; the descriptor and its prefix are not counted.
constexpr ULONGLONG kMaxDataBytes = 0x7FFFFFFF;
// Arrays whose memory belongs to their creator rather than to this runtime.
constexpr USHORT kCallerMemory = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
// Elements with one of these bits hold something to release; without them ReleaseElements returns
// at once and the bytes are simply dropped.
constexpr USHORT kOwnedElements = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

// SAFEARRAY already contains one bound, so 3 dimensions add room for 2 more. dims must be at least
// 1, since dims - 1 is unsigned and would wrap; both creating callers reject 0 first.
std::size_t DescriptorSize(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

// The pointer calloc returned, which is the one free needs. Valid only for descriptors from
// AllocateDescriptor; one the caller laid out has no such prefix.
char* BlockOf(SAFEARRAY* psa) { return reinterpret_cast<char*>(psa) - kHidden; }

// Writes to the same 4 bytes that SafeArrayGetVartype reads, so the descriptor must have the
// hidden prefix. The reader looks there only when FADF_HAVEVARTYPE is set, so flag and value have
// to be set together.
void StoreVartype(SAFEARRAY* psa, VARTYPE vt) {
    const DWORD stored = vt;
    std::memcpy(reinterpret_cast<char*>(psa) - sizeof stored, &stored, sizeof stored);
}

// Element count of the array, or false when it exceeds the size limit.
bool ElementCount(const SAFEARRAY* psa, ULONGLONG* count) {
    ULONGLONG total = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const ULONGLONG elements = psa->rgsabound[k].cElements;
        // Dividing first keeps the product from overflowing: total stays at or below 0x7FFFFFFF,
        // and multiplying it by a 32-bit element size still fits 64 bits. The zero test avoids a
        // division by zero.
        if (elements != 0 && total > kMaxDataBytes / elements) return false;
        total *= elements;
    }
    // With 8-byte elements, 0x10000000 of them make 0x80000000 bytes, one more than the limit, and
    // are refused. *count is left untouched on failure.
    if (total * psa->cbElements > kMaxDataBytes) return false;
    *count = total;
    return true;
}

// The ownership bit chosen here is what later drives copying and releasing. A type with no bit of
// its own is treated as plain bytes.
USHORT FeaturesFor(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
        case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
        default: return FADF_HAVEVARTYPE;
    }
}

// A descriptor for `dims` dimensions with its hidden prefix, zero-filled.
SAFEARRAY* AllocateDescriptor(UINT dims) {
    // Zero filling also gives a lock count of 0 and a null pvData, so a new array is unlocked and
    // has no data until the caller attaches some.
    char* block = static_cast<char*>(std::calloc(1, kHidden + DescriptorSize(dims)));
    if (block == nullptr) return nullptr;
    SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kHidden);
    psa->cDims = static_cast<USHORT>(dims);
    return psa;
}

// Frees what one element owns and leaves it zero (or VT_EMPTY).
void ReleaseElement(USHORT features, void* element) {
    if (features & FADF_BSTR) {
        BSTR* b = static_cast<BSTR*>(element);
        SysFreeString(*b);
        *b = nullptr;
    } else if (features & FADF_VARIANT) {
        // VariantClear releases whatever the VARIANT holds and sets it to VT_EMPTY.
        VariantClear(static_cast<VARIANT*>(element));
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown** p = static_cast<IUnknown**>(element);
        if (*p != nullptr) (*p)->Release();
        *p = nullptr;
    }
}

// Works on the half-open range [first, end) of linear positions, which lets Redim release just the
// tail and a failed copy just the elements already made.
void ReleaseElements(SAFEARRAY* psa, ULONGLONG first, ULONGLONG end) {
    if (!(psa->fFeatures & kOwnedElements) || psa->pvData == nullptr) return;
    char* data = static_cast<char*>(psa->pvData);
    for (ULONGLONG k = first; k < end; ++k) ReleaseElement(psa->fFeatures, data + k * psa->cbElements);
}

// The address of the element at `indices`; DISP_E_BADINDEX when outside.
HRESULT ElementAddress(SAFEARRAY* psa, const LONG* indices, char** address) {
    ULONGLONG offset = 0;
    ULONGLONG stride = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        // indices[0] belongs to dimension 1, whose bound is stored last, so the bounds are read
        // backwards. With dimension 1 as 3 elements from 0 and dimension 2 as 2 elements from 1,
        // indices (2, 2) give 2 * 1 + 1 * 3 = offset 5.
        const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - k];
        // Subtracting in 64 bits keeps a large index minus a negative lower bound from overflowing
        // a LONG. A dimension with no elements rejects every index.
        const long long relative = static_cast<long long>(indices[k]) - bound.lLbound;
        if (relative < 0 || relative >= static_cast<long long>(bound.cElements)) return DISP_E_BADINDEX;
        offset += static_cast<ULONGLONG>(relative) * stride;
        stride *= bound.cElements;
    }
    *address = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

// Copies one element from `from` into the zero-filled element `to`.
HRESULT CopyElement(USHORT features, ULONG size, const void* from, void* to) {
    // A null BSTR returns without writing, so the target must already be null. Copying by byte
    // length preserves embedded null characters and odd byte counts.
    if (features & FADF_BSTR) {
        const BSTR source = *static_cast<const BSTR*>(from);
        if (source == nullptr) return S_OK;
        BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
        if (copy == nullptr) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = copy;
        return S_OK;
    }
    // VariantCopy clears its target before filling it, so the target has to be a valid VARIANT; a
    // zero-filled one is VT_EMPTY.
    if (features & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    std::memcpy(to, from, size);
    // The pointer was copied as bytes above; the AddRef gives the copy a reference of its own, to
    // be balanced by ReleaseElement.
    if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* object = *static_cast<IUnknown* const*>(from);
        if (object != nullptr) object->AddRef();
    }
    return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    const ULONG size = automation::ValueSize(vt);
    // cDims is a 16-bit field, hence the 0xFFFF limit. A size of 0 from ValueSize means the type
    // cannot be an element.
    if (size == 0 || dims == 0 || dims > 0xFFFF || bounds == nullptr) return nullptr;
    SAFEARRAY* psa = AllocateDescriptor(dims);
    if (psa == nullptr) return nullptr;
    psa->fFeatures = FeaturesFor(vt);
    psa->cbElements = size;
    // Reverses the caller's order, so bounds[0], dimension 1, lands in the last slot. Bounds and
    // element size must both be in place before ElementCount reads them.
    for (UINT k = 0; k < dims; ++k) psa->rgsabound[dims - 1 - k] = bounds[k];
    StoreVartype(psa, vt);
    ULONGLONG count = 0;
    if (!ElementCount(psa, &count)) {
        std::free(BlockOf(psa));
        return nullptr;
    }
    // An array with no elements keeps a null pvData and is still a valid array.
    if (count > 0) {
        psa->pvData = std::calloc(count, size);
        if (psa->pvData == nullptr) {
            std::free(BlockOf(psa));
            return nullptr;
        }
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements) {
    SAFEARRAYBOUND bound{elements, lbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ULONGLONG count = 0;
    // Elements are released even when the memory is the caller's; ReleaseElement leaves them zero,
    // so that memory holds no dangling pointers afterwards.
    if (ElementCount(psa, &count)) ReleaseElements(psa, 0, count);
    if (!(psa->fFeatures & kCallerMemory)) {
        std::free(psa->pvData);
        std::free(BlockOf(psa));
    }
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound) {
    if (psa == nullptr || lbound == nullptr) return E_INVALIDARG;
    if (dim == 0 || dim > psa->cDims) return DISP_E_BADINDEX;
    *lbound = psa->rgsabound[psa->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound) {
    if (psa == nullptr || ubound == nullptr) return E_INVALIDARG;
    if (dim == 0 || dim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - dim];
    // Computed in 64 bits so that the sum cannot wrap: lower bound 1 with 0 elements gives 0,
    // while lower bound 2 with 0x7FFFFFFF elements gives 0x80000000 and is reported as overflow.
    const long long upper = static_cast<long long>(bound.lLbound) + bound.cElements - 1;
    if (upper > 0x7FFFFFFF) return DISP_E_OVERFLOW;
    *ubound = static_cast<LONG>(upper);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (psa == nullptr || vt == nullptr) return E_INVALIDARG;
    // The stored type is exact and is preferred. Otherwise the type is inferred from the feature
    // bits, with FADF_DISPATCH tested before the more general FADF_UNKNOWN.
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        DWORD stored;
        std::memcpy(&stored, reinterpret_cast<char*>(psa) - sizeof stored, sizeof stored);
        *vt = static_cast<VARTYPE>(stored);
    } else if (psa->fFeatures & FADF_BSTR) {
        *vt = VT_BSTR;
    } else if (psa->fFeatures & FADF_VARIANT) {
        *vt = VT_VARIANT;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *vt = VT_DISPATCH;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_HAVEIID)) {
        *vt = VT_UNKNOWN;
    } else if (psa->fFeatures & FADF_RECORD) {
        *vt = VT_RECORD;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG current = locks.load();
    // A failed exchange reloads current, so the limit is checked again on each attempt and threads
    // locking at the same time cannot wrap the counter to 0.
    do {
        if (current == 0xFFFFFFFF) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current + 1));
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG current = locks.load();
    // As in SafeArrayLock, the check is repeated after a lost race, so the count cannot drop below
    // 0.
    do {
        if (current == 0) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current - 1));
    return S_OK;
}

// On success the lock stays held until SafeArrayUnaccessData, which keeps Destroy and Redim from
// freeing the block under the returned pointer. That pointer is null for an array created with no
// elements.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (psa == nullptr || data == nullptr) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* value) {
    if (psa == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    char* element = nullptr;
    hr = ElementAddress(psa, indices, &element);
    if (SUCCEEDED(hr)) {
        // CopyElement needs an empty target, so the caller's storage is reset without releasing
        // what it held. This is also what makes a null BSTR element come out as null.
        if (psa->fFeatures & FADF_VARIANT) VariantInit(static_cast<VARIANT*>(value));
        if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) *static_cast<void**>(value) = nullptr;
        hr = CopyElement(psa->fFeatures, psa->cbElements, element, value);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value) {
    if (psa == nullptr || indices == nullptr) return E_INVALIDARG;
    // In BSTR and interface arrays value is the element itself, so null is a legal value to store;
    // elsewhere it must point to data.
    if (value == nullptr && !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    char* element = nullptr;
    hr = ElementAddress(psa, indices, &element);
    if (SUCCEEDED(hr)) {
        if (psa->fFeatures & FADF_VARIANT) {
            hr = VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
        } else if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) {
            // Copy the new value first: it may be the element being replaced.
            void* fresh = nullptr;
            // CopyElement takes the address of an element, and here value is the element, so its
            // own address is passed. If the copy fails, the old element stays in place.
            hr = CopyElement(psa->fFeatures, psa->cbElements, &value, &fresh);
            if (SUCCEEDED(hr)) {
                ReleaseElement(psa->fFeatures, element);
                std::memcpy(element, &fresh, sizeof fresh);
            }
        } else {
            // memmove, because value may point into this same array and overlap the element.
            std::memmove(element, value, psa->cbElements);
        }
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** copy) {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (psa == nullptr) return S_OK;
    if (psa->cDims == 0) return E_INVALIDARG;
    ULONGLONG count = 0;
    if (!ElementCount(psa, &count)) return E_OUTOFMEMORY;
    SAFEARRAY* result = AllocateDescriptor(psa->cDims);
    if (result == nullptr) return E_OUTOFMEMORY;
    // The copy lives in memory allocated here, so the caller-memory bits must go or
    // SafeArrayDestroy would never free it. FADF_FIXEDSIZE is kept, so a copy of a fixed-size
    // array cannot be resized either.
    result->fFeatures = static_cast<USHORT>(psa->fFeatures & ~kCallerMemory & ~FADF_HAVEIID & ~FADF_RECORD);
    result->cbElements = psa->cbElements;
    std::memcpy(result->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    VARTYPE vt = VT_EMPTY;
    // An array that only implies its type through feature bits gets it written out in the copy.
    // When no type can be found, the flag stays as it was copied.
    if (SUCCEEDED(SafeArrayGetVartype(psa, &vt))) {
        result->fFeatures |= FADF_HAVEVARTYPE;
        StoreVartype(result, vt);
    }
    if (count > 0) {
        result->pvData = std::calloc(count, psa->cbElements);
        if (result->pvData == nullptr) {
            std::free(BlockOf(result));
            return E_OUTOFMEMORY;
        }
        const char* from = static_cast<const char*>(psa->pvData);
        char* to = static_cast<char*>(result->pvData);
        for (ULONGLONG k = 0; k < count; ++k) {
            const HRESULT hr = CopyElement(psa->fFeatures, psa->cbElements, from + k * psa->cbElements,
                                           to + k * psa->cbElements);
            if (FAILED(hr)) {
                // Only elements 0 to k - 1 were completed and own something; they are released
                // before their block is freed, and *copy stays null.
                ReleaseElements(result, 0, k);
                std::free(result->pvData);
                std::free(BlockOf(result));
                return hr;
            }
        }
    }
    *copy = result;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* new_bound) {
    if (psa == nullptr || new_bound == nullptr || psa->cDims == 0) return E_INVALIDARG;
    if (psa->fFeatures & (kCallerMemory | FADF_FIXEDSIZE)) return E_INVALIDARG;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ULONGLONG old_count = 0;
    if (!ElementCount(psa, &old_count)) return E_INVALIDARG;
    // Slot 0 holds the slowest-varying dimension, so changing it only lengthens or shortens the
    // tail of the data and kept elements retain their positions. The new bound is put in briefly
    // so that ElementCount can measure it, then undone, leaving the array unchanged if a later
    // step fails.
    const SAFEARRAYBOUND old_bound = psa->rgsabound[0];
    psa->rgsabound[0] = *new_bound;
    ULONGLONG new_count = 0;
    const bool fits = ElementCount(psa, &new_count);
    psa->rgsabound[0] = old_bound;
    if (!fits) return E_OUTOFMEMORY;
    // The same number of elements needs no new block; only the lower bound can matter here, or
    // another dimension is empty.
    if (new_count == old_count) {
        psa->rgsabound[0] = *new_bound;
        return S_OK;
    }
    void* data = nullptr;
    if (new_count > 0) {
        data = std::calloc(new_count, psa->cbElements);
        if (data == nullptr) return E_OUTOFMEMORY;
    }
    const ULONGLONG kept = new_count < old_count ? new_count : old_count;
    // Runs only once the new block exists, so running out of memory loses nothing. Shrinking a 2
    // by 3 array to 2 by 2 keeps 4 elements and releases positions 4 and 5.
    ReleaseElements(psa, kept, old_count);
    // Moves the kept elements as raw bytes, handing their ownership to the new block; the old
    // block is then freed without releasing them, as that would free them twice.
    if (kept > 0) std::memcpy(data, psa->pvData, kept * psa->cbElements);
    std::free(psa->pvData);
    psa->pvData = data;
    psa->rgsabound[0] = *new_bound;
    return S_OK;
}
