// One directory entry as the engine holds it, and its 128-byte form in a
// directory sector.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/base/guid.h"
#include "platform/storage/internal/format.h"

namespace storage {

// An entry's name, kept inside the entry: at most 31 UTF-16 units (the
// format's limit), so that decoding a directory of many entries allocates
// nothing per name. Assigning a longer text keeps its first 31 units.
class EntryName {
public:
    static constexpr std::size_t kCapacity = 31;

    EntryName() = default;
    EntryName& operator=(std::u16string_view text) {
        size_ = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
        std::copy_n(text.data(), size_, units_);
        return *this;
    }
    std::u16string_view view() const { return std::u16string_view(units_, size_); }
    std::size_t size() const { return size_; }
    char16_t operator[](std::size_t i) const { return units_[i]; }

private:
    char16_t units_[kCapacity] = {};
    std::uint8_t size_ = 0;
};

struct DirEntry {
    EntryName name;
    std::uint8_t type = kUnusedEntry;
    std::uint8_t color = kBlack;
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    CLSID clsid = CLSID_NULL;
    std::uint32_t state_bits = 0;
    std::uint64_t ctime = 0;
    std::uint64_t mtime = 0;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
    // Kept in memory only: the parent in the sibling tree (kNoStream for the
    // tree's root) and the storage whose child this entry is.
    std::uint32_t parent = kNoStream;
    std::uint32_t owner = kNoStream;
};

// Decodes the 128 bytes at p into *e (a default entry; its in-memory links
// stay as they are) and gives the name length field as stored (bytes, with the
// terminating null), which the directory checks once it knows the entry is
// reachable. A version 3 entry keeps only the low 32 bits of its size. A
// name whose length field is below 2 or above 64 bytes is left empty.
void DecodeDirEntry(const std::uint8_t* p, bool version4, DirEntry* e, std::uint16_t* name_length);
// Encodes e into the 128 bytes at p; an unused entry is all zeros but for
// its three links, which say "no entry".
void EncodeDirEntry(const DirEntry& e, std::uint8_t* p);

}  // namespace storage
