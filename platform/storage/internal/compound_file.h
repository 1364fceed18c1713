// One open compound file: its header, FAT, DIFAT, mini stream and directory
// held in memory over the file they came from, the open elements, and the
// flush that writes a change without ever putting the file on disk at risk.
// Opening and checking live in compound_file_load.cpp, flushing and
// compaction in compound_file_flush.cpp.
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
#include "platform/storage/internal/header.h"
#include "platform/storage/internal/large_file_policy.h"
#include "platform/storage/internal/mini_stream.h"
#include "platform/storage/internal/sector_io.h"
#include "platform/storage/internal/stream_io.h"
#include "platform/storage/os/file_system.h"

namespace storage {

class ElementNode;

class CompoundFile final : private WriteGate {
public:
    // The default for check_whole_up_to (large_file_policy.h).
    static constexpr std::uint64_t kCheckWholeUpTo = storage::kCheckWholeUpTo;

    // Reads the compound file in `file` (already open and locked). Fails
    // with STG_E_FILEALREADYEXISTS when it is not a compound file (no
    // signature, shorter than a header), STG_E_INVALIDHEADER for bad header
    // fields, STG_E_DOCFILECORRUPT for broken chains or directory (the
    // defect in *error), or a read fault. Which chains are checked here and
    // which on first use follows large_file_policy.h with check_whole_up_to.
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
    // What the file's streams live in, for the stream code (stream_io.h).
    StreamTables tables() { return StreamTables{io_, fat_, mini_, dir_, *this, version4(), writable_}; }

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
    // Copies the whole file, as flushed, into `file` (new, empty, locked
    // exclusively) and goes on in it under the new path; the old file is
    // closed unchanged (a file only read gives up its shared lock). A file
    // only read becomes writable in the copy, as a large file opened for
    // writing is (large_file_policy.h); a defect that stops that fails the
    // switch with STG_E_DOCFILECORRUPT, and the file stays as it was.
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
    // Called by a change to stream data before it begins (WriteGate): a
    // reserved file is checked whole here once its changes outgrow the
    // reservation (large_file_policy.h).
    void BeforeWriting(std::uint64_t sectors) override;

    CompoundFile(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, std::uint32_t shift,
                 bool writable);
    // Reads and checks the tables, as large_file_policy.h says for a file
    // opened for writing with check_whole_up_to; a file only read loads its
    // directory here and every other chain when it is first used, where a
    // broken chain is reported.
    HRESULT Load(std::uint64_t check_whole_up_to, std::string* error);
    // Walks the directory chain, claiming its sectors, then reads and
    // checks the directory.
    HRESULT LoadDirectory(std::vector<bool>& claimed, std::string* error);
    // The rest of a load for writing, after the directory: the mini FAT and
    // mini stream, their chains checked, and the FAT's disk state: the
    // claimed sectors with `whole`, else the file reserved.
    HRESULT LoadForWriting(bool whole, std::vector<bool>& claimed, std::string* error);
    // Turns a file loaded only for reading into one loaded for writing
    // (reserved), for SwitchTo; on failure it stays only read.
    HRESULT BecomeWritable(std::string* error);
    // Claims the sectors of the mini stream and every stream in claimed
    // and checks their chains (chain_claims.h).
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
    // Writes what changed and then the header, with a sync between them so
    // that a power failure never keeps the header without what it points
    // at. The header itself becomes durable at the next sync.
    HRESULT FlushNow();
    // Syncs the file; the sectors only the state before the last header
    // used become free for the next change.
    HRESULT SyncFile();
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
    MiniStream mini_;
    std::uint64_t file_sectors_ = 0;  // when opened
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
