// The creatable classes of the library: what the class factories make
// and what the registration writes.
#pragma once

#include <cstddef>
#include <span>

#include "platform/base/unknown.h"

struct LibraryClass {
    const CLSID* clsid;
    const char16_t* name;  // "SSFile": ProgIDs "Tarvix.SSFile.1" and "Tarvix.SSFile", "SSFile Class"
    // Makes a new object (aggregated when `outer` is given) and asks it for
    // `riid` into *ppv; E_OUTOFMEMORY when memory runs out while making it
    // (E_UNEXPECTED for any other failure to make it); when the query fails
    // the object is destroyed and that HRESULT returned.
    HRESULT (*create)(IUnknown* outer, REFIID riid, void** ppv);
};

inline constexpr std::size_t kLibraryClassCount = 6;

std::span<const LibraryClass, kLibraryClassCount> LibraryClasses() noexcept;
