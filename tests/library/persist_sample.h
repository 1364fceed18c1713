// The persistent test class that the library's object-form tests load by
// CLSID: PersistSample holds one 32-bit value, which IPersistStream saves as
// its 4 bytes (little-endian) and loads back. Built as a module of its own
// (persist_sample.cpp) exporting DllGetClassObject and DllCanUnloadNow.
#pragma once

#include "platform/storage/storage.h"

inline constexpr CLSID CLSID_PersistSample{0x5E2A0F31, 0x6C1B, 0x4D7E, {0x9A, 0x10, 0x3B, 0x44, 0x21, 0x7C, 0x00, 0x01}};
inline constexpr IID IID_IPersistSample{0x5E2A0F32, 0x6C1B, 0x4D7E, {0x9A, 0x10, 0x3B, 0x44, 0x21, 0x7C, 0x00, 0x01}};

struct IPersistSample : IUnknown {
    virtual LONG Value() = 0;
    virtual void SetValue(LONG value) = 0;
};
