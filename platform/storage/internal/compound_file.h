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
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
class SeekPointer;

class CompoundFile final : private WriteGate {
public:
    // The default for check_whole_up_to (large_file_policy.h).
    static constexpr std::uint64_t kCheckWholeUpTo = storage::kCheckWholeUpTo;

    // Reads the compound file in `file` (already open and locked). Fails
    // with STG_E_FILEALREADYEXISTS when it is not a compound file (no
    // signature, shorter than a header), STG_E_INVALIDHEADER for bad header
    // fields, STG_E_DOCFILECORRUPT for a broken directory, table or mini
    // stream chain, or two chains sharing a sector (the defect in *error),
    // or a read fault. A stream whose own chain is broken does not stop the
    // open: it fails when opened or read. Which chains are checked here and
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

    // Changes are made inside scopes (ChangeScope, below, one for each
    // changing call) and groups (a client's BeginGroup .. EndGroup around
    // several calls). Each begins at a mark; a scope that fails rolls the
    // file in memory back to its mark, so the call changes nothing. When
    // the outermost scope or group ends well, destroyed elements are freed
    // (their objects keep working until then) and the changes are flushed
    // (see above); a flush that fails rolls everything back to the
    // outermost mark. Rolling back costs what changed since the mark.
    struct Mark {
        AllocationTable::Mark fat;
        Directory::Mark dir;
        MiniStream::Mark mini;
        std::size_t destroyed;
        // The file's length at an outermost mark (else none): nothing of the
        // state then lies past it, so rolling back cuts what was added.
        std::optional<std::uint64_t> file_size;
    };
    Mark BeginScope();
    // Ends a scope begun at mark with the call's result: S_OK, the
    // result when it failed (rolled back), or the flush's error (rolled
    // back to the outermost mark).
    HRESULT EndScope(const Mark& mark, HRESULT result);

    // A client's group of changes on this file (storage.h states the
    // rules): nested by count; the outermost end flushes once; an abandon
    // at any depth puts the file back as it was at the outermost begin,
    // and that group's outermost end returns E_ABORT. BeginGroup fails
    // with STG_E_ACCESSDENIED on a file open for reading; EndGroup and
    // AbandonGroup with E_UNEXPECTED outside a group.
    HRESULT BeginGroup();
    HRESULT EndGroup();
    HRESULT AbandonGroup();
    // Nonzero while a group is open: its number, new for every outermost
    // begin.
    std::uint64_t group() const { return group_depth_ > 0 ? group_serial_ : 0; }
    // The seek pointers of the file's stream objects (SeekPointer).
    void Track(SeekPointer* pointer) { seek_pointers_.insert(pointer); }
    void Untrack(SeekPointer* pointer) { seek_pointers_.erase(pointer); }

    // Overwrites with zeros what the durable state does not use (storage.h,
    // StgScrubFreeSpace); *cleared receives the bytes overwritten. Outside
    // scopes and groups only, on a file checked whole
    // (STG_E_INVALIDFUNCTION otherwise). Lives in compound_file_scrub.cpp.
    HRESULT Scrub(std::uint64_t* cleared);

    // Flush, then make the file durable (fsync); inside a scope or group
    // only the sync (the group's end flushes). With no change since the
    // open, nothing is written.
    HRESULT Commit();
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

    // Removes entry from its storage's tree; when the outermost scope or
    // group ends well it is freed with its data and, for a storage,
    // everything below it, and every open object of a freed element
    // becomes reverted (until then they keep working on it).
    void DestroyEntry(std::uint32_t entry);

private:
    // Called by a change to stream data before it begins (WriteGate): a
    // reserved file is checked whole here once its changes outgrow the
    // reservation (large_file_policy.h), and inside a group the sectors the
    // last flush freed are made reusable before its first large data.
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
    // claimed sectors with `whole`, else (or when a stream's chain is
    // broken) the file reserved.
    HRESULT LoadForWriting(bool whole, std::vector<bool>& claimed, std::string* error);
    // Turns a file loaded only for reading into one loaded for writing
    // (reserved), for SwitchTo; on failure it stays only read.
    HRESULT BecomeWritable(std::string* error);
    // Claims the sectors of the mini stream and every stream in claimed
    // and checks their chains; streams whose chain is broken go to *broken
    // (chain_claims.h).
    HRESULT ClaimDataChains(std::uint64_t sectors, std::uint64_t limit, std::vector<bool>& claimed,
                            std::vector<std::uint32_t>* broken, std::string* error);
    // A chain may end on any special value (some writers leave FREESECT);
    // in a file opened for writing its last sector is made to say
    // ENDOFCHAIN, or it would count as free and be handed out again.
    void EndChain(std::uint32_t last);
    // A table sector the flush moved: (*locations)[k] was old.
    struct Moved {
        std::vector<std::uint32_t>* locations;
        std::uint32_t k;
        std::uint32_t old;
    };
    HRESULT PlaceChainSectors(std::vector<std::uint32_t>* locations, std::uint32_t count, const DirtySet& dirty,
                              std::uint32_t* first, std::vector<Moved>* moved);
    void FreeStreamData(std::uint32_t entry);
    // True while a change made in memory has not been written.
    bool Unflushed() const;
    void RollBack(const Mark& mark);
    // Rolls back to the open group's begin, seek pointers included.
    void RollBackGroup();
    // Frees the elements destroyed since the last flush (DestroyEntry).
    void FreeDestroyed(std::vector<std::shared_ptr<ElementNode>>* reverted);
    // The end of the outermost scope or group that went well.
    HRESULT Settle(const Mark& mark);
    // Writes the tables and the header (FlushNow without the undoing of
    // its own state); a header write that fails puts old_header back.
    HRESULT WriteTables(const Header* old_header, std::vector<Moved>* moved);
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
    int depth_ = 0;  // scopes and groups open
    int group_depth_ = 0;
    std::uint64_t group_serial_ = 0;
    bool doomed_ = false;  // the open group was abandoned
    Mark group_mark_{};
    std::unordered_set<SeekPointer*> seek_pointers_;
    std::vector<std::uint32_t> destroyed_;  // unlinked, freed at the end
    bool changed_ = false;  // a change was flushed while open
    bool whole_check_failed_ = false;
    // A header write failed and so did putting the old one back: the file
    // may hold the new state, whose sectors the next rollback keeps taken.
    bool header_in_doubt_ = false;
};

// A stream object's seek pointer. Inside a group of changes its first
// change saves where it was, and abandoning the group puts it back there.
class SeekPointer {
public:
    SeekPointer(CompoundFile& file, std::uint64_t value) : file_(file), value_(value) { file_.Track(this); }
    ~SeekPointer() { file_.Untrack(this); }
    SeekPointer(const SeekPointer&) = delete;
    SeekPointer& operator=(const SeekPointer&) = delete;

    std::uint64_t get() const { return value_; }
    void set(std::uint64_t value) {
        if (file_.group() != 0 && group_ != file_.group()) {
            group_ = file_.group();
            start_ = value_;
        }
        value_ = value;
    }
    // Called by the file when `group` is rolled back.
    void RollBack(std::uint64_t group) {
        if (group_ == group) value_ = start_;
    }

private:
    CompoundFile& file_;
    std::uint64_t value_;
    std::uint64_t group_ = 0;  // the group start_ was saved in
    std::uint64_t start_ = 0;
};

// One changing call: begins at a mark, and End gives the call's result
// after the flush or the rollback (CompoundFile::EndScope). A scope left
// without End rolls back.
class ChangeScope {
public:
    explicit ChangeScope(CompoundFile& file) : file_(file), mark_(file.BeginScope()) {}
    ~ChangeScope() {
        if (!ended_) file_.EndScope(mark_, E_ABORT);
    }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    HRESULT End(HRESULT result) {
        ended_ = true;
        return file_.EndScope(mark_, result);
    }

private:
    CompoundFile& file_;
    CompoundFile::Mark mark_;
    bool ended_ = false;
};

}  // namespace storage
