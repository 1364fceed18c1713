// Copying elements of a compound file into any IStorage (of this file, of
// another compound file, or of another implementation), through that
// storage's own interface so that its rules and codes apply.
#pragma once

#include <cstdint>

#include "platform/storage/storage.h"

namespace storage {

class CompoundFile;

// Copies a stream entry's bytes to the end of dest (at its seek pointer).
HRESULT CopyStreamData(CompoundFile& file, std::uint32_t source, IStream* dest);

struct CopyOptions {
    bool skip_storages = false;  // copy the top-level streams only
    bool skip_streams = false;   // copy the storage tree without streams
    SNB exclude = nullptr;       // names of top-level children to leave out
};

// Copies every child of storage entry `source` into dest, recursively:
// streams replace destination elements of the same name, storages merge
// into existing destination storages (class and state bits copied). Walks
// iteratively, so deep nesting needs no deep stack.
HRESULT CopyChildren(CompoundFile& file, std::uint32_t source, IStorage* dest, const CopyOptions& options);

// Moves every child of storage entry `from` into storage entry `into` (both
// in `file`, neither within the other) where a copy into `into` would put
// it: a stream, or a storage meeting a stream of its name, replaces the
// element of its name (destroyed, its open objects reverted); a storage
// meeting a storage of its name is merged into it the same way, its class
// and state bits taken. Only relinks directory entries, so it cannot fail.
// Storages of `from` that were merged stay behind, emptied.
void MergeChildren(CompoundFile& file, std::uint32_t from, std::uint32_t into);

}  // namespace storage
