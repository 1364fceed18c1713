// One open compound file: its header, FAT, DIFAT, mini FAT and directory
// held in memory over the file they came from, the open elements, and the
// flush that writes a change without ever putting the file on disk at risk.
//
// Every change first goes to memory (stream data straight to fresh sectors,
// see chain_io.h); Flush then writes the changed directory, mini FAT, FAT
// and DIFAT sectors to sectors the file on disk does not use, and last the
// header that points at them. A process killed at any instant leaves the
// file in the state before or after the interrupted flush.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/storage/internal/allocation_table.h"
#include "platform/storage/internal/directory.h"
#include "platform/storage/internal/dirty_set.h"
#include "platform/storage/internal/free_sector_map.h"
#include "platform/storage/internal/header.h"
#include "platform/storage/internal/sector_io.h"
#include "platform/storage/internal/sector_runs.h"
#include "platform/storage/os/file_system.h"

namespace storage {

class ElementNode;

class CompoundFile {
public:
    // A file opened for writing that holds at most this many sectors (32 MiB
    // of 512-byte sectors) has every chain checked when it is opened; see
    // Load for a larger one.
    static constexpr std::uint64_t kCheckWholeUpTo = std::uint64_t{1} << 16;

    // Reads the compound file in `file` (already open and locked). Fails
    // with STG_E_FILEALREADYEXISTS when it is not a compound file (no
    // signature, shorter than a header), STG_E_INVALIDHEADER for bad header
    // fields, STG_E_DOCFILECORRUPT for broken chains or directory (the
    // defect in *error), or a read fault. check_whole_up_to: see
    // kCheckWholeUpTo.
    static HRESULT Open(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, bool writable,
                        std::uint64_t check_whole_up_to, std::shared_ptr<CompoundFile>* out, std::string* error);
    // Starts an empty compound file of the given major version (3 or 4) in
    // the empty `file` and writes it.
    static HRESULT Create(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, int version,
                          std::shared_ptr<CompoundFile>* out);
    // When a change was made: writes what is left, makes it durable, drops
    // free sectors at the end of the file. Then closes it (removing it when
    // delete-on-release). A file only read is never written.
    ~CompoundFile();

    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    FileSystem& fs() const { return fs_; }
    const std::string& path() const { return path_; }
    bool writable() const { return writable_; }
    bool version4() const { return header_.major_version == 4; }
    void set_delete_on_release(bool value) { delete_on_release_ = value; }

    Directory& dir() { return dir_; }
    AllocationTable& fat() { return fat_; }
    const SectorIo& io() const { return io_; }
    SectorIo& io() { return io_; }
    // The chain of the mini stream (the root entry's data).
    SectorRuns& mini_stream() { return mini_stream_; }
    // Reads n bytes of the mini stream at offset (both within its sectors)
    // through a window of kMiniWindow bytes, so that reading the many small
    // streams it holds one after another costs a few large reads instead of
    // one or more per stream. Fails with a read fault.
    HRESULT ReadMiniStream(std::uint64_t offset, std::uint8_t* buffer, std::size_t n);
    // Called before the mini stream's bytes or chain change: drops the window.
    void MiniStreamChanging() { window_size_ = 0; }

    // A file opened for writing has its mini FAT and the mini stream's chain
    // from the start; one only read loads them here, on first use. Fails
    // with STG_E_DOCFILECORRUPT when they are broken, or a read fault.
    HRESULT PrepareMini();
    // The mini FAT (after PrepareMini).
    std::uint32_t MiniGet(std::uint32_t index) const { return mini_fat_[index]; }
    // Mini sectors a chain may use: those the mini FAT and the mini stream
    // both cover.
    std::uint64_t MiniLimit() const;
    void MiniSet(std::uint32_t index, std::uint32_t value);
    std::uint32_t MiniCount() const { return static_cast<std::uint32_t>(mini_fat_.size()); }
    // A free mini sector marked end-of-chain, growing the mini FAT and the
    // mini stream as needed.
    HRESULT MiniAllocate(std::uint32_t* index);

    // Called by a change to stream data before it begins, with the number
    // of sectors it may take. A file opened with its sectors reserved (see
    // Load) is checked whole here once its changes have taken more than a
    // 128th of it, provided everything is flushed: from then on the space
    // freed inside it is reused. A check that fails (a read fault, a broken
    // chain) leaves the file reserved, and is not tried again.
    void BeforeWriting(std::uint64_t sectors);

    // Writes every change made since the last flush (see above); called at
    // the end of every changing call. S_OK with nothing to do; on failure the
    // file on disk keeps its previous state and the next Flush tries again.
    HRESULT Flush();
    // While a batch is open, Flush does nothing: a call made of several
    // changes (a copy through the storage interface) reaches the disk with
    // one flush at the end of the batch.
    void BeginBatch() { ++batch_depth_; }
    HRESULT EndBatch(bool flush);
    // Flush, then make the file durable (fsync).
    HRESULT Commit();
    // Drops every change not flushed yet: the file on disk keeps the state
    // of the last flush and is never written again; every later flush
    // fails with STG_E_REVERTED.
    void Abandon() { abandoned_ = true; }
    // Copies the whole file, as flushed, into `file` (new, empty, locked) and
    // goes on in it under the new path; the old file is closed unchanged.
    HRESULT SwitchTo(std::unique_ptr<File> file, const std::string& path);

    // The open-element registry: one node per element some object wraps.
    std::shared_ptr<ElementNode> Node(std::uint32_t entry);
    bool IsOpen(std::uint32_t entry) const;
    // Called by a node that goes away.
    void Forget(std::uint32_t entry);

    // Removes entry from its storage's tree and frees it, its data and, for
    // a storage, everything below it; every open object of a freed element
    // becomes reverted.
    void DestroyEntry(std::uint32_t entry);

private:
    CompoundFile(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, std::uint32_t shift,
                 bool writable);
    // Reads and checks the tables. A file opened for writing with at most
    // check_whole_up_to sectors is checked whole: every chain walked, so no
    // sector is claimed twice and the free ones are known. A larger one has
    // its directory, mini FAT and mini stream checked here and every other
    // chain when it is first used, as a file only read; it keeps every
    // sector it holds (AllocationTable::ReserveFile), so opening it costs
    // what is read and not what it holds, and its changes go past its end.
    // A file only read loads its directory here and every other chain when
    // it is first used, where a broken chain is reported.
    HRESULT Load(std::uint64_t check_whole_up_to, std::string* error);
    // Walks the directory chain, claiming its sectors, then reads and
    // checks the directory.
    HRESULT LoadDirectory(std::vector<bool>& claimed, std::string* error);
    // Walks the mini stream's chain and every regular stream's chain,
    // claiming their sectors (sectors: what the file holds; limit: the
    // sectors a chain may use).
    HRESULT ClaimDataChains(std::uint64_t sectors, std::uint64_t limit, std::vector<bool>& claimed,
                            std::string* error);
    // A chain may end on any special value (some writers leave FREESECT);
    // in a file opened for writing its last sector is made to say
    // ENDOFCHAIN, or it would count as free and be handed out again.
    void EndChain(std::uint32_t last);
    HRESULT PlaceChainSectors(std::vector<std::uint32_t>* locations, std::uint32_t count, const DirtySet& dirty,
                              std::uint32_t* first);
    void FreeStreamData(std::uint32_t entry);
    // True while a change made in memory has not been written.
    bool Unflushed() const;
    HRESULT FlushNow();
    // Moves the tables (directory, mini FAT, FAT, DIFAT) lying in the file's
    // tail down into free sectors so that the end of the file can be cut off.
    HRESULT Compact();

    FileSystem& fs_;
    std::unique_ptr<File> file_;
    std::string path_;
    bool writable_;
    bool delete_on_release_ = false;
    Header header_;
    SectorIo io_;
    AllocationTable fat_;
    Directory dir_;
    std::vector<std::uint32_t> dir_locations_;
    std::uint64_t file_sectors_ = 0;  // when opened
    bool mini_ready_ = false;
    SectorTable mini_fat_;
    std::vector<std::uint32_t> mini_fat_locations_;
    DirtySet mini_fat_dirty_;
    FreeSectorMap mini_free_;
    SectorRuns mini_stream_;
    static constexpr std::size_t kMiniWindow = 64 * 1024;
    std::unique_ptr<std::uint8_t[]> window_;  // mini stream bytes from window_start_
    std::uint64_t window_start_ = 0;
    std::size_t window_size_ = 0;  // 0: nothing held
    std::unordered_map<std::uint32_t, std::weak_ptr<ElementNode>> nodes_;
    int batch_depth_ = 0;
    bool changed_ = false;  // a changing call was made while open
    bool abandoned_ = false;
    bool whole_check_failed_ = false;
};

// Holds a batch open for one call; End flushes when the call succeeded.
class FlushBatch {
public:
    explicit FlushBatch(CompoundFile& file) : file_(file) { file_.BeginBatch(); }
    ~FlushBatch() {
        if (!ended_) file_.EndBatch(false);
    }
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    HRESULT End(HRESULT result) {
        ended_ = true;
        HRESULT flushed = file_.EndBatch(SUCCEEDED(result));
        return FAILED(result) ? result : flushed;
    }

private:
    CompoundFile& file_;
    bool ended_ = false;
};

}  // namespace storage
