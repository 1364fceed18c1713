// A class served by the test module persist_test_module: an object holding
// one 32-bit number, saved by IPersistStream as 4 bytes little-endian.
#pragma once

#include "platform/storage/storage.h"

inline constexpr CLSID CLSID_PersistTestNumber{0x5a1e0c3d, 0x47b2, 0x4c11, {0x9e, 0x0f, 0x21, 0x63, 0xa4, 0x58, 0x7d, 0x90}};

// The number's own interface, so that tests can set and read it.
inline constexpr IID IID_IPersistTestNumber{0x5a1e0c3e, 0x47b2, 0x4c11, {0x9e, 0x0f, 0x21, 0x63, 0xa4, 0x58, 0x7d, 0x90}};
struct IPersistTestNumber : IUnknown {
    virtual DWORD Get() = 0;
    virtual void Set(DWORD value) = 0;
};
