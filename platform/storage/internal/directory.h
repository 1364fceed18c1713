// The directory: every entry of the file held in memory, and for each
// storage the red-black tree of its children, ordered by CompareNames.
// Trees read from a file are accepted in any shape as long as they are
// ordered trees (real writers produce chains and unbalanced trees); a tree
// that is not a valid red-black tree is rebuilt balanced before its first
// change, and every insertion and removal keeps it balanced, so lookups stay
// O(log n) and no walk recurses. Until its first change, lookups in such a
// tree go through a sorted list of its children, made at the first lookup.
// A storage can hold twins, two children with the same name (writers that
// do not order their trees produce them): its tree is kept as read, never
// rebuilt, lookups by name reach the first twin in tree order, and only a
// rename through RenameTwin changes it; the callers refuse every other
// change of its children (HasTwins).
// An entry that no change has touched is written back as the bytes it was
// read from, also where they hold more than the engine keeps (a free entry
// with leftovers of a deleted element, bytes after a name's terminator, the
// high half of a version-3 size, an unusual colour byte).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/bulk_allocator.h"
#include "platform/storage/internal/dir_entry.h"
#include "platform/storage/internal/dirty_set.h"
#include "platform/storage/internal/format.h"

namespace storage {

class Directory {
public:
    explicit Directory(std::uint32_t sector_size) : entries_per_sector_(sector_size / kDirEntrySize) {}

    // Fills `out` with `count` directory sectors, in order, starting at the
    // directory's sector `first`.
    using SectorReader = std::function<HRESULT(std::uint32_t first, std::uint32_t count, std::uint8_t* out)>;
    // Decodes the directory's `sectors` sectors, read a slice at a time by
    // `read`, and checks the trees from the root entry: entry numbers in
    // range, no entry reached twice (which also rules out cycles), valid
    // types and name lengths. v3 files keep only the low 32 bits of stream
    // sizes. Unreachable entries become free. A tree out of name order is
    // rebuilt (its sectors marked changed, so the next flush writes it
    // whole) unless it holds twins, which are kept as they are. Fails with a read fault from
    // `read`, or with STG_E_DOCFILECORRUPT and a description in *error.
    HRESULT Parse(std::uint32_t sectors, const SectorReader& read, bool version4, std::string* error);
    // A fresh directory: the root entry and free entries up to one sector.
    void InitNew();
    // Encodes the entries of one directory sector: each entry as it is now,
    // or, while it is as it was read, as the bytes it was read from.
    void Serialize(std::uint32_t sector_index, std::uint8_t* out) const;
    // Forgets the bytes read for the entries now unused (what deleted
    // elements left), so that Serialize writes them as empty entries.
    void ForgetUnusedBytes();

    std::uint32_t EntriesPerSector() const { return entries_per_sector_; }
    std::uint32_t SectorCount() const { return static_cast<std::uint32_t>(entries_.size() / entries_per_sector_); }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(entries_.size()); }
    const DirEntry& at(std::uint32_t i) const { return entries_[i]; }
    // Access for a change; the entry's sector will be written at the flush.
    DirEntry& Modify(std::uint32_t i);
    const DirtySet& dirty() const { return dirty_; }
    // The state is on disk: marks and undo logs go.
    void ClearDirty();
    void MarkSectorDirty(std::uint32_t sector) { dirty_.Mark(sector); }

    // The child of storage with that name, or kNoStream.
    std::uint32_t Find(std::uint32_t storage, std::u16string_view name) const;
    // The first child of storage in name order, or kNoStream.
    std::uint32_t First(std::uint32_t storage) const;
    // The child of storage that follows name in name order, or kNoStream.
    std::uint32_t Next(std::uint32_t storage, std::u16string_view name) const;
    // True when entry is linked into storage's tree of children.
    bool IsChild(std::uint32_t storage, std::uint32_t entry) const;
    // The child after entry (a child of some storage) in name order, or
    // kNoStream: its successor in the tree.
    std::uint32_t After(std::uint32_t entry) const;
    // True when storage holds two children with the same name.
    bool HasTwins(std::uint32_t storage) const { return twins_[storage] != 0; }
    // The children of storage that share a name with a sibling, in name
    // order (twins next to each other, in tree order).
    std::vector<std::uint32_t> Twins(std::uint32_t storage) const;
    // Renames entry, a child of a storage with twins, to name (taken by no
    // sibling): the storage's tree is rebuilt in name order, and stops
    // holding twins once no two names are the same.
    void RenameTwin(std::uint32_t entry, std::u16string_view name);
    // True when ancestor is entry or one of the storages holding it.
    bool IsWithin(std::uint32_t entry, std::uint32_t ancestor) const;

    // A free entry reset to defaults, appending a sector's worth of entries
    // when none is free. The caller fills it in and inserts it.
    std::uint32_t NewEntry();
    // Links entry (its name set, no name clash) into storage's tree.
    void Insert(std::uint32_t storage, std::uint32_t entry);
    // Unlinks entry from its storage's tree; the entry keeps its content.
    void Remove(std::uint32_t entry);
    // Marks an unlinked entry free.
    void Free(std::uint32_t entry);

    // Undoing a change: every change since the last ClearDirty is logged,
    // so that RollBack can put every entry, the free list, the trees to
    // rebuild and the changed-sector marks back as they were at a Mark,
    // at the cost of what changed since.
    struct Mark {
        std::size_t log;
        std::size_t free_log;
        std::size_t balance_log;
        std::size_t twins_log;
        std::size_t dirty;
        std::uint32_t count;
    };
    Mark TakeMark() const {
        return Mark{undo_.size(), free_log_.size(), balance_log_.size(), twins_log_.size(), dirty_.List().size(),
                    Count()};
    }
    void RollBack(const Mark& mark);
    // Forgets the undo logs (a load's end; ClearDirty does it too).
    void ForgetUndo();

private:
    bool IsRed(std::uint32_t i) const { return i != kNoStream && entries_[i].color == kRed; }
    void RotateLeft(std::uint32_t x);
    void RotateRight(std::uint32_t x);
    void Transplant(std::uint32_t u, std::uint32_t v);
    void RemoveFixup(std::uint32_t storage, std::uint32_t x, std::uint32_t x_parent);
    bool CheckTree(std::uint32_t storage, bool* ordered, bool* duplicate) const;
    // True when two children of storage have the same name.
    bool SiblingsShareAName(std::uint32_t storage) const;
    void Rebuild(std::uint32_t storage);
    void EnsureBalanced(std::uint32_t storage);
    // Clears the mark of a tree to rebuild, and its sorted list.
    void SetBalanced(std::uint32_t storage);
    // The children of a storage in the order of its tree.
    std::vector<std::uint32_t> InOrder(std::uint32_t storage) const;
    // The children of a storage whose tree is marked to rebuild (an ordered
    // tree), in name order; made at the first call.
    const std::vector<std::uint32_t>& SortedChildren(std::uint32_t storage) const;

    // The bytes of an entry as read, where encoding it as loaded would give
    // other bytes; `freed`: it was in no tree, and was loaded as a free
    // entry. Serialize decodes them again to see whether it is unchanged.
    struct StoredEntry {
        std::array<std::uint8_t, kDirEntrySize> bytes;
        bool freed = false;
    };
    // Whether entry i is as it was loaded from `kept`.
    bool Unchanged(std::uint32_t i, const StoredEntry& kept) const;
    // Keeps the bytes at p of entry i when encoding entries_[i] would not
    // give them back.
    void KeepStoredBytes(std::uint32_t i, const std::uint8_t* p);

    std::uint32_t entries_per_sector_;
    std::unordered_map<std::uint32_t, StoredEntry> stored_;
    bool version4_ = false;  // as the last Parse was told
    std::vector<DirEntry, BulkAllocator<DirEntry>> entries_;
    DirtySet dirty_;  // directory sectors
    std::vector<std::uint8_t> unbalanced_;  // per entry: storage tree to rebuild
    std::vector<std::uint8_t> twins_;       // per entry: storage holding twins
    mutable std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> sorted_children_;
    std::vector<std::uint32_t> free_;
    // Undo logs: (entry, old content); free list pops (the entry) and
    // pushes (kPushed); storages whose tree stopped being marked to rebuild;
    // storages that stopped holding twins.
    static constexpr std::uint64_t kPushed = std::uint64_t{1} << 32;
    std::vector<std::pair<std::uint32_t, DirEntry>> undo_;
    std::vector<std::uint64_t> free_log_;
    std::vector<std::uint32_t> balance_log_;
    std::vector<std::uint32_t> twins_log_;
};

}  // namespace storage
