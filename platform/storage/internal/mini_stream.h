// The mini stream: the root entry's data, cut into 64-byte mini sectors that
// hold the streams below the cutoff (4096 bytes), with the mini FAT that
// chains them. Held in memory over the file's sectors and FAT like the FAT
// itself: the mini FAT's entries and the sectors that hold them, which of
// those sectors changed since the last flush, the free mini sectors, the
// mini stream's own chain of regular sectors, and read windows over it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/allocation_table.h"
#include "platform/storage/internal/directory.h"
#include "platform/storage/internal/dirty_set.h"
#include "platform/storage/internal/free_sector_map.h"
#include "platform/storage/internal/sector_io.h"
#include "platform/storage/internal/sector_runs.h"

namespace storage {

class MiniStream {
public:
    // Works over the file's sectors, its FAT and its directory (the root
    // entry's start and size), which outlive it.
    MiniStream(SectorIo& io, AllocationTable& fat, Directory& dir) : io_(io), fat_(fat), dir_(dir) {
        chain_.KeepJournal();
    }

    MiniStream(const MiniStream&) = delete;
    MiniStream& operator=(const MiniStream&) = delete;

    // A new file: no mini FAT, an empty mini stream.
    void InitEmpty() { ready_ = true; }
    // A file only read: the mini FAT, whose chain begins at first_table_sector
    // (or none), is loaded by Prepare on first use.
    void LoadLater(std::uint32_t first_table_sector, std::uint64_t file_sectors);
    // Reads the mini FAT kept in `locations` and builds the mini stream's
    // chain from the root entry (its last FAT entry read too when
    // `writable`). Built aside and kept only whole, so that a failed attempt
    // leaves nothing behind for the next one. Fails with a read fault, or
    // STG_E_DOCFILECORRUPT (a description in *error) when the mini stream is
    // larger than the file_sectors sectors the file holds or its chain is
    // broken.
    HRESULT Load(std::vector<std::uint32_t> locations, std::uint64_t file_sectors, bool writable,
                 std::string* error);
    // Ends a load for writing: every mini sector at or past `count`, or not
    // in `claimed`, becomes free, and the free ones become known.
    void FreeUnclaimed(std::uint64_t count, const std::vector<bool>& claimed);
    // For a file in which a stream's mini chain is broken: no mini sector
    // the mini stream holds now is handed out while the file stays open
    // (where the broken chain's sectors lie is not known), so new mini data
    // goes past its end.
    void KeepExisting();
    // Loads what LoadLater deferred; S_OK at once when loaded. Fails with
    // STG_E_DOCFILECORRUPT when the mini FAT or the mini stream's chain is
    // broken, or a read fault.
    HRESULT Prepare();

    // The mini FAT (after Prepare): an entry, and its number of entries.
    std::uint32_t Get(std::uint32_t index) const { return table_[index]; }
    std::uint64_t TableSize() const { return table_.size(); }
    // Mini sectors a chain may use: those the mini FAT and the mini stream
    // both cover.
    std::uint64_t Limit() const;
    // Changes an entry; its mini FAT sector will be written at the flush.
    void Set(std::uint32_t index, std::uint32_t value);
    // A free mini sector marked end-of-chain, growing the mini FAT and the
    // mini stream as needed. Fails with STG_E_MEDIUMFULL or a read fault
    // from the FAT.
    HRESULT Allocate(std::uint32_t* index);

    // The mini stream's chain of regular sectors.
    const SectorRuns& chain() const { return chain_; }
    // Reads n bytes at offset of a stream whose mini sectors are `runs`
    // (offset + n within them). A read that a window holds, or that starts
    // within kNear bytes of where the last one ended, goes through the
    // windows (kWindows blocks of kWindow bytes of the mini stream, the
    // least recently used one reloaded), so that reading the streams of a
    // file laid out in order costs a few large reads, and so does reading
    // them in name order from a file whose writer added them folder by
    // folder in another order. Any other read goes straight into buffer, its
    // pieces read together (SectorIo::ReadPieces), so that streams read far
    // apart cost no more than their own bytes. Fails as Prepare, or with a
    // read fault.
    HRESULT ReadChain(const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer, std::size_t n);
    // Writes n bytes of the mini stream at offset (within its sectors), copy
    // on write like any regular chain (chain_io.h); the root entry's start
    // follows a moved first sector. Fails with a read or write fault, or
    // STG_E_MEDIUMFULL, leaving the mini stream as it was.
    HRESULT Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n);

    // For the flush: the sectors holding the mini FAT (moved by the flush),
    // how many it needs now, whether any changed, and the bytes of one.
    std::vector<std::uint32_t>& locations() { return locations_; }
    const DirtySet& dirty() const { return dirty_; }
    std::uint32_t SectorCount() const { return static_cast<std::uint32_t>(dirty_.size()); }
    bool Unflushed() const { return !dirty_.Empty() || locations_.size() != dirty_.size(); }
    void EncodeSector(std::uint32_t k, std::uint8_t* out) const;
    void MarkSectorDirty(std::uint32_t k) { dirty_.Mark(k); }
    // The state is on disk: marks and undo logs go.
    void ClearDirty();

    // Undoing a change, as Directory and AllocationTable do: RollBack puts
    // the mini FAT, its size, its changed-sector marks and the mini
    // stream's chain back as they were at a Mark (the root entry's start
    // and size are the directory's to undo). A mark taken before a deferred
    // load rolls back to the state the load found.
    struct Mark {
        std::size_t log;
        std::size_t dirty;
        std::size_t table_size;
        std::size_t dirty_size;
        std::size_t chain;  // the chain's journal
        std::uint64_t loads;
    };
    Mark TakeMark();
    void RollBack(const Mark& mark);
    // Forgets the undo logs (a load's end; ClearDirty does it too).
    void ForgetUndo();

private:
    static constexpr std::size_t kWindow = 64 * 1024;
    static constexpr std::size_t kWindows = 4;
    static constexpr std::uint64_t kNear = kWindows * kWindow;

    struct Window {
        std::unique_ptr<std::uint8_t[]> bytes;  // mini stream bytes from start
        std::uint64_t start = 0;
        std::size_t size = 0;   // 0: nothing held
        std::uint64_t used = 0;  // when it was last read from
    };

    // Called before the mini stream's bytes or chain change.
    void DropWindows();
    // The window holding the n bytes at offset, or null.
    Window* Holding(std::uint64_t offset, std::size_t n);
    // Reads n bytes of the mini stream at offset through the windows.
    HRESULT ReadWindowed(std::uint64_t offset, std::uint8_t* buffer, std::size_t n);

    SectorIo& io_;
    AllocationTable& fat_;
    Directory& dir_;
    bool ready_ = false;
    std::uint32_t first_table_sector_ = kEndOfChain;  // for a deferred load
    std::uint64_t file_sectors_ = 0;
    // True when mini sector i, whose entry is `entry`, may be handed out.
    bool Reusable(std::uint32_t i, std::uint32_t entry) const { return entry == kFreeSector && i >= keep_below_; }

    SectorTable table_;
    std::uint64_t keep_below_ = 0;  // KeepExisting
    std::vector<std::uint32_t> locations_;
    DirtySet dirty_;
    FreeSectorMap free_;
    SectorRuns chain_;
    std::array<Window, kWindows> windows_;
    std::uint64_t clock_ = 0;     // counts window uses
    std::uint64_t last_end_ = 0;  // mini stream offset where the last read ended
    // Undo logs since the last ClearDirty: (index, old entry); the chain
    // keeps its own journal.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> undo_;
    std::uint64_t loads_ = 0;
    Mark loaded_{};  // the state the last load found
};

}  // namespace storage
