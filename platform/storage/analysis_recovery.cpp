// The recovery plan (recovery.h): the file's tables read as far as they go,
// then every item's bytes found sector by sector.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/storage/internal/dir_entry.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/header.h"
#include "platform/storage/internal/name_order.h"
#include "platform/storage/recovery.h"

namespace storage {
namespace {

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// A mark per sector (or mini sector) and per chain: a sector marked with
// the current chain's number is one that chain holds already.
class ChainMarks {
public:
    void Assign(std::size_t n) { marks_.assign(n, 0); }
    void Next() { ++chain_; }
    // True when the current chain had the sector already; marks it.
    bool Revisit(std::size_t s) {
        // The index is not checked here. The chain readers compare s with their bounds before they
        // ask.
        if (marks_[s] == chain_) return true;
        marks_[s] = chain_;
        return false;
    }

private:
    std::vector<std::uint32_t> marks_;
    std::uint32_t chain_ = 0;
};

// Builds the plan as extents of the file and copies no stream bytes. Run's order matters: the FAT
// gives the directory's chain, the directory's root entry gives the mini stream, and the items
// come after these tables. Claims pile up from step to step: live streams claim their units first,
// then orphans, so that deleted streams get what is left and PlanBlobs lists what is in use but
// unclaimed. Once the header has been read, damage shortens a table or an item and planning goes
// on.
class Planner {
public:
    Planner(FileSystem& fs, const std::string& path, Recovery* out) : fs_(fs), path_(path), out_(*out) {}

    void Run() {
        if (!ReadHeader()) return;
        LoadFat();
        LoadDirectory();
        LoadMiniStream();
        PlanTree();
        PlanOrphans();
        PlanDeleted();
        PlanBlobs();
    }

private:
    // The header takes the first sector's room, so sector 0 starts at ss_: with 512-byte sectors,
    // sector 3 starts at 2048. The 64-bit parameter keeps the product from wrapping.
    std::uint64_t SectorOffset(std::uint64_t s) const { return (s + 1) * ss_; }
    // The last sector may be cut short. Tables are read from whole sectors, while stream data may
    // also use the part that exists.
    bool Whole(std::uint32_t s) const { return SectorOffset(s) + ss_ <= out_.file_size; }
    bool ReadExactly(std::uint64_t offset, void* buffer, std::size_t n) {
        std::size_t done = 0;
        // The range test comes first, so a read past the file's end is never tried; a short read
        // counts as a failure.
        return offset + n <= out_.file_size && file_->ReadAt(offset, buffer, n, &done) == 0 && done == n;
    }
    // A sector the FAT numbers and the file holds (some of).
    bool InTable(std::uint32_t s) const { return s <= kMaxRegularSector && s < fat_.size() && s < file_sectors_; }

    bool ReadHeader();
    void LoadFat();
    void LoadDirectory();
    void LoadMiniStream();
    void PlanTree();
    void PlanOrphans();
    void PlanDeleted();
    void PlanBlobs();

    // The sectors of a table's chain (DIFAT aside) up to its first defect,
    // each claimed.
    std::vector<std::uint32_t> FollowTable(std::uint32_t first);
    // Adds bytes of the file to the item within the plan's cap; false when
    // the cap cut them (the item then says so).
    bool Take(RecoveredItem* item, std::uint64_t offset, std::uint64_t bytes);
    static void Stop(RecoveredItem* item, RecoveryStop stop, std::string reason) {
        item->stop = stop;
        item->reason = std::move(reason);
    }
    RecoveredItem ItemOf(RecoveredKind kind, std::uint32_t index) const;
    // The sectors of the file, or the mini sectors of the mini stream, as
    // the chain readers see them.
    struct Space {
        const std::vector<std::uint32_t>& table;  // the FAT or the mini FAT
        std::vector<bool>& claimed;
        ChainMarks& marks;
        std::uint64_t units;      // how many a chain may use
        std::uint64_t unit_size;  // bytes
        const char* unit;         // "sector", "mini sector"
        const char* chain;        // "the chain", "the mini chain"
        bool mini;
    };
    // The mini stream's space for a stream below the cutoff, else the file's.
    Space SpaceFor(std::uint64_t size) {
        // The item's size alone picks the space: 4095 bytes are looked up in the mini FAT, 4096 in
        // the FAT. A size of 0 picks the mini space too, but its readers then take no unit.
        if (size < kMiniStreamCutoff)
            return {mini_fat_, mini_claimed_, mini_marks_, mini_count_, kMiniSectorSize, "mini sector", "the mini chain",
                    true};
        // A chain may use a number that both the FAT has an entry for and the file has bytes for.
        // This one bound lets the readers index table, claimed and marks without further tests,
        // and it keeps out the special values above kMaxRegularSector.
        const std::uint64_t units = std::min<std::uint64_t>({fat_.size(), file_sectors_, std::uint64_t{kMaxRegularSector} + 1});
        return {fat_, claimed_, marks_, units, ss_, "sector", "the chain", false};
    }
    // Takes the item's next bytes from unit u of the space; false when the
    // item stops there (the cap, or the file's end inside u).
    bool TakeUnit(RecoveredItem* item, const Space& space, std::uint32_t u, std::uint64_t* left);
    // A stream in use: along its chain, up to its size.
    void ReadStream(RecoveredItem* item, std::uint32_t start);
    // A deleted stream: from units nothing else holds, following what is
    // left of its chain and assuming the next unit where it is gone.
    void ReadDeleted(RecoveredItem* item, std::uint32_t start);
    // Needs m below mini_count_, which keeps the index inside container_. With 512-byte sectors,
    // mini sector 10 lies at byte 640 of the mini stream: container_[1], 128 bytes in.
    std::uint64_t MiniOffset(std::uint32_t m) const {
        const std::uint64_t at = std::uint64_t{m} * kMiniSectorSize;
        return SectorOffset(container_[at / ss_]) + at % ss_;
    }
    // The children of a storage entry, each taken once across the
    // directory, in name order.
    std::vector<std::uint32_t> Children(std::uint32_t storage);
    void AddBlob(RecoveredKind kind, std::uint64_t offset, std::uint64_t bytes);

    FileSystem& fs_;
    std::string path_;
    Recovery& out_;
    std::unique_ptr<File> file_;
    Header header_;
    std::uint32_t ss_ = 0;
    bool version4_ = false;
    std::uint64_t file_sectors_ = 0;  // after the header; the last may be partial
    std::uint64_t used_ = 0;          // bytes the items hold so far

    std::vector<std::uint32_t> fat_;
    std::vector<bool> claimed_;
    ChainMarks marks_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<bool> mini_claimed_;
    ChainMarks mini_marks_;
    std::vector<std::uint32_t> container_;  // the mini stream's sectors, as far as its size needs
    std::uint64_t mini_count_ = 0;          // mini sectors a stream may use

    std::vector<DirEntry> entries_;
    std::vector<bool> reached_;
};

bool Planner::ReadHeader() {
    if (const int err = fs_.Open(path_, OpenMode::kRead, LockMode::kNone, &file_)) {
        out_.failure = "cannot be opened (" + std::string(std::strerror(err)) + ")";
        return false;
    }
    std::uint8_t raw[kHeaderSize];
    std::size_t done = 0;
    if (file_->Size(&out_.file_size) != 0 || file_->ReadAt(0, raw, kHeaderSize, &done) != 0) {
        out_.failure = "cannot be read";
        return false;
    }
    // done is tested before the signature, since raw is filled only as far as the read got.
    if (done < kHeaderSize || !HasSignature(raw, kHeaderSize)) {
        out_.failure = done < kHeaderSize ? "not a compound file (shorter than a header)"
                                          : "not a compound file (no compound file signature)";
        return false;
    }
    // Only the sector size must be known; the fields a reader checks beside
    // it are given the format's values.
    const std::uint16_t shift = Load16(raw + 30);
    if (shift != 9 && shift != 12) {
        out_.failure = "the header's sector shift " + std::to_string(shift) + " is not a format's (9 or 12)";
        return false;
    }
    // raw is a local copy, so the file is not touched. The version follows from the sector shift,
    // not from the stored version: a file with shift 12 is read as version 4 whatever its version
    // field says.
    Store16(raw + 26, shift == 12 ? 4 : 3);
    Store16(raw + 28, 0xFFFE);
    Store16(raw + 32, kMiniSectorShift);
    Store32(raw + 56, kMiniStreamCutoff);
    if (ParseHeader(raw, &header_) != S_OK) {
        out_.failure = "the header cannot be decoded";
        return false;
    }
    ss_ = header_.SectorSize();
    version4_ = header_.major_version == 4;
    // Rounded up so that a cut last sector counts: 2600 bytes with 512-byte sectors leave 2088
    // after the header, which is 5 sectors, the last holding 40 bytes.
    file_sectors_ = out_.file_size <= ss_ ? 0 : CeilDiv(out_.file_size - ss_, ss_);
    // Items may share sectors, so their sizes can add up to far more than the file. The cap ties
    // the plan's total to the file's real length.
    out_.cap = kRecoveryOutputFactor * out_.file_size;
    return true;
}

void Planner::LoadFat() {
    const std::uint32_t eps = ss_ / 4;
    // The header's count is limited by the sectors the file has, so a damaged count cannot make
    // the table grow beyond what the file could hold.
    const std::uint64_t fat_count = std::min<std::uint64_t>(header_.fat_sectors, file_sectors_);
    std::vector<std::uint32_t> fat_sectors, difat_sectors;
    for (std::uint32_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(header_.difat[i]);
    std::vector<std::uint8_t> sector(ss_);
    std::vector<bool> seen(file_sectors_);
    for (std::uint32_t next = header_.first_difat_sector; fat_sectors.size() < fat_count;) {
        // The range tests stand before seen[next], which has one mark per file sector. A loop, a
        // cut sector or a failed read ends the DIFAT here, and the FAT sectors listed so far are
        // still used.
        if (next > kMaxRegularSector || next >= file_sectors_ || seen[next] || !Whole(next) ||
            !ReadExactly(SectorOffset(next), sector.data(), ss_))
            break;
        seen[next] = true;
        difat_sectors.push_back(next);
        // A DIFAT sector's last entry is the link to the next one, so with 512-byte sectors 127 of
        // its 128 entries list FAT sectors.
        for (std::uint32_t i = 0; i + 1 < eps && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(Load32(sector.data() + 4 * i));
        next = Load32(sector.data() + 4 * (eps - 1));
    }
    // What a FAT sector that cannot be read would say is not known: free.
    fat_.assign(fat_sectors.size() * eps, kFreeSector);
    // Position k decides which sectors an entry speaks for: with 128 entries per sector, FAT
    // sector 2 covers sectors 256 to 383. A skipped one must keep its place, or the later entries
    // would describe the wrong sectors.
    for (std::size_t k = 0; k < fat_sectors.size(); ++k) {
        const std::uint32_t s = fat_sectors[k];
        if (s > kMaxRegularSector || !Whole(s) || !ReadExactly(SectorOffset(s), sector.data(), ss_)) continue;
        for (std::uint32_t i = 0; i < eps; ++i) fat_[k * eps + i] = Load32(sector.data() + 4 * i);
    }
    claimed_.assign(fat_.size(), false);
    marks_.Assign(fat_.size());
    // Claiming the tables' own sectors keeps deleted streams from taking them and PlanBlobs from
    // listing them. The bound also drops special values that the DIFAT may have listed.
    for (const auto* table : {&difat_sectors, &fat_sectors})
        for (std::uint32_t s : *table)
            if (s < fat_.size()) claimed_[s] = true;
}

std::vector<std::uint32_t> Planner::FollowTable(std::uint32_t first) {
    std::vector<std::uint32_t> sectors;
    marks_.Next();
    // InTable has to pass before Revisit and fat_[s] use s as an index. The end-of-chain mark
    // fails InTable like a bad number does, so callers get a shorter list with no word on why it
    // ended.
    for (std::uint32_t s = first; InTable(s) && !marks_.Revisit(s); s = fat_[s]) {
        sectors.push_back(s);
        claimed_[s] = true;
    }
    return sectors;
}

void Planner::LoadDirectory() {
    const std::vector<std::uint32_t> sectors = FollowTable(header_.first_directory_sector);
    const std::uint32_t per_sector = ss_ / kDirEntrySize;
    // Sized before reading, so that an entry's index matches its place in the directory even after
    // an unreadable sector. With 512-byte sectors and 128-byte entries, entry 9 is k = 2, j = 1.
    entries_.resize(sectors.size() * per_sector);
    std::vector<std::uint8_t> sector(ss_);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        if (!Whole(sectors[k]) || !ReadExactly(SectorOffset(sectors[k]), sector.data(), ss_)) continue;
        for (std::uint32_t j = 0; j < per_sector; ++j) {
            std::uint16_t name_length = 0;
            DecodeDirEntry(sector.data() + j * kDirEntrySize, version4_, &entries_[k * per_sector + j], &name_length);
        }
    }
    reached_.assign(entries_.size(), false);
}

void Planner::LoadMiniStream() {
    const std::vector<std::uint32_t> mini_fat_sectors = FollowTable(header_.first_mini_fat_sector);
    const std::uint32_t eps = ss_ / 4;
    mini_fat_.assign(mini_fat_sectors.size() * eps, kFreeSector);
    std::vector<std::uint8_t> sector(ss_);
    for (std::size_t k = 0; k < mini_fat_sectors.size(); ++k) {
        if (!Whole(mini_fat_sectors[k]) || !ReadExactly(SectorOffset(mini_fat_sectors[k]), sector.data(), ss_)) continue;
        for (std::uint32_t i = 0; i < eps; ++i) mini_fat_[k * eps + i] = Load32(sector.data() + 4 * i);
    }
    // Without a root entry mini_count_ stays 0, and a non-empty stream below the cutoff then stops
    // at its first mini sector.
    if (entries_.empty() || entries_[0].type != kRootEntry) return;
    const DirEntry& root = entries_[0];
    container_ = FollowTable(root.start);
    // FollowTable has claimed the whole chain already, so sectors beyond the root's size are
    // dropped from container_ but stay claimed. The minimum means this can only shrink the list.
    container_.resize(std::min<std::uint64_t>(container_.size(), CeilDiv(root.size, ss_)));
    // The smallest of three limits: the root's size, the mini FAT's entries and the container
    // sectors found. A root size of 1000 asks for 16 mini sectors, but if the chain broke after
    // one 512-byte sector only 8 may be used.
    mini_count_ = std::min<std::uint64_t>({CeilDiv(root.size, kMiniSectorSize), mini_fat_.size(),
                                           container_.size() * (ss_ / kMiniSectorSize)});
    mini_claimed_.assign(mini_count_, false);
    mini_marks_.Assign(mini_count_);
}

bool Planner::Take(RecoveredItem* item, std::uint64_t offset, std::uint64_t bytes) {
    // used_ grows by at most the room left, so it never passes the cap and this subtraction cannot
    // wrap.
    const std::uint64_t room = out_.cap - used_;
    const std::uint64_t n = std::min(bytes, room);
    if (n > 0) {
        // Bytes that follow directly on the last extent lengthen it, so an unbroken run of sectors
        // stays one extent.
        if (!item->extents.empty() && item->extents.back().offset + item->extents.back().bytes == offset)
            item->extents.back().bytes += n;
        else
            item->extents.push_back({offset, n});
        item->read += n;
        used_ += n;
    }
    // Asking for 0 bytes succeeds even at the cap. TakeUnit relies on this when a unit lies wholly
    // past the file's end.
    if (n == bytes) return true;
    Stop(item, RecoveryStop::kOutputCap,
         "the recovery's output reached its cap (" + std::to_string(kRecoveryOutputFactor) + " times the file's size)");
    return false;
}

RecoveredItem Planner::ItemOf(RecoveredKind kind, std::uint32_t index) const {
    const DirEntry& e = entries_[index];
    RecoveredItem item;
    item.kind = kind;
    item.entry = index;
    item.name.assign(e.name.view());
    item.clsid = e.clsid;
    item.state_bits = e.state_bits;
    item.created = e.ctime;
    item.modified = e.mtime;
    // A storage gets 0 because the root's size field is the length of the mini stream, not of any
    // content of its own.
    item.size = kind == RecoveredKind::kStorage ? 0 : e.size;
    return item;
}

bool Planner::TakeUnit(RecoveredItem* item, const Space& space, std::uint32_t u, std::uint64_t* left) {
    const std::uint64_t offset = space.mini ? MiniOffset(u) : SectorOffset(u);
    const std::uint64_t want = std::min(space.unit_size, *left);
    // got is 0 when the unit starts at or past the file's end, which avoids a wrapping
    // subtraction. With 40 bytes of a 512-byte sector present, those 40 are taken and the item
    // then stops with kFileEnds.
    const std::uint64_t got = offset < out_.file_size ? std::min(want, out_.file_size - offset) : 0;
    if (!Take(item, offset, got)) return false;
    *left -= got;
    if (got == want) return true;
    Stop(item, RecoveryStop::kFileEnds, "the file ends inside " + std::string(space.unit) + " " + std::to_string(u));
    return false;
}

void Planner::ReadStream(RecoveredItem* item, std::uint32_t start) {
    const Space space = SpaceFor(item->size);
    const std::string unit = space.unit;
    const std::uint64_t need = CeilDiv(item->size, space.unit_size);
    std::uint64_t left = item->size, taken = 0;
    space.marks.Next();
    // The size ends the loop, not the chain: 5000 bytes in 512-byte sectors need 10, the last
    // giving 392 bytes. Sectors the chain holds beyond that are left unclaimed, and PlanBlobs
    // lists them as unreachable unless another item takes them.
    for (std::uint32_t u = start; left > 0; u = space.table[u], ++taken) {
        if (u == kEndOfChain)
            return Stop(item, RecoveryStop::kChainEnds, std::string(space.chain) + " ends after " +
                                                            std::to_string(taken) + " of " + std::to_string(need) +
                                                            " " + unit + "s");
        // Must come before u is used as an index. It also catches the free mark and the other
        // special values apart from kEndOfChain, which was tested above to give its own reason.
        if (u >= space.units)
            return Stop(item, RecoveryStop::kChainBreaks,
                        std::string(space.chain) + " holds " + Hex(u) + " after " + std::to_string(taken) + " " +
                            unit + "s, no " + unit + " of the file");
        if (space.marks.Revisit(u))
            return Stop(item, RecoveryStop::kChainLoops,
                        std::string(space.chain) + " comes back to " + unit + " " + std::to_string(u));
        // A unit claimed by an earlier item or table is still read, since either owner could be
        // the right one; the flag goes on the later item only.
        if (space.claimed[u]) item->shares_sectors = true;
        space.claimed[u] = true;
        if (!TakeUnit(item, space, u, &left)) return;
    }
}

void Planner::ReadDeleted(RecoveredItem* item, std::uint32_t start) {
    const Space space = SpaceFor(item->size);
    const std::string unit = space.unit;
    std::uint64_t left = item->size;
    space.marks.Next();
    for (std::uint32_t u = start; left > 0;) {
        if (u >= space.units)
            return Stop(item, RecoveryStop::kChainBreaks, unit + " " + Hex(u) + " is no " + unit + " of the file");
        // Asked before the claim test, because units this item took are claimed too and would be
        // reported as in use. For example, sector 20 links to 19 and 19 is free: the step from 19
        // to the next number comes back to 20, a loop.
        if (space.marks.Revisit(u))
            return Stop(item, RecoveryStop::kChainLoops,
                        "what is left of " + std::string(space.chain) + " comes back to " + unit + " " +
                            std::to_string(u));
        // Here a claimed unit ends the item, unlike in ReadStream, because a deleted stream's
        // space may have been given to something else.
        if (space.claimed[u])
            return Stop(item, RecoveryStop::kSectorInUse, unit + " " + std::to_string(u) + " holds something else now");
        space.claimed[u] = true;
        if (!TakeUnit(item, space, u, &left)) return;
        const std::uint32_t next = space.table[u];
        // A freed entry holds the free mark, which is no unit, so sector 20 is followed by 21 and
        // the item is flagged as a guess. A link into a claimed unit is passed over the same way.
        // The next number is tested again at the top of the loop.
        if (next < space.units && !space.claimed[next]) {
            u = next;
        } else {
            item->contiguous_assumed = true;
            ++u;
        }
    }
}

std::vector<std::uint32_t> Planner::Children(std::uint32_t storage) {
    std::vector<std::uint32_t> children, pending;
    const std::size_t count = entries_.size();
    auto enter = [&](std::uint32_t n) {
        // Link values that stand for no entry fall out with the range test. reached_ is shared by
        // the whole directory, so a sibling loop ends, and an entry linked from two storages
        // belongs to the one that gets there first.
        if (n >= count || reached_[n]) return;
        reached_[n] = true;
        pending.push_back(n);
    };
    enter(entries_[storage].child);
    while (!pending.empty()) {
        const std::uint32_t n = pending.back();
        pending.pop_back();
        const DirEntry& e = entries_[n];
        // Entries of other types are not listed, but their left and right links are still
        // followed, so one damaged entry does not cut off those behind it.
        if (e.type == kStorageEntry || e.type == kStreamEntry) children.push_back(n);
        enter(e.left);
        enter(e.right);
    }
    // The links are not trusted for order, so the names are sorted again; the stable sort keeps
    // equal names in the order they were found.
    std::stable_sort(children.begin(), children.end(), [&](std::uint32_t a, std::uint32_t b) {
        return CompareNames(entries_[a].name.view(), entries_[b].name.view()) < 0;
    });
    return children;
}

void Planner::PlanTree() {
    if (entries_.empty() || entries_[0].type != kRootEntry) return;
    // Marked first, so that a link back to the root cannot list it as its own descendant.
    reached_[0] = true;
    out_.items.push_back(ItemOf(RecoveredKind::kStorage, 0));
    struct Frame {
        std::size_t item;
        std::vector<std::uint32_t> children;
        std::size_t next = 0;
    };
    // An explicit stack keeps deep nesting off the call stack. Frames go depth first, so a
    // storage's item precedes those of its contents, and parent can be an index into items.
    std::vector<Frame> stack;
    stack.push_back({0, Children(0)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t index = frame.children[frame.next++];
        // Copied out of the frame, because pushing a frame below may move the stack's storage and
        // leave the reference dangling.
        const std::size_t parent = frame.item;
        const DirEntry& e = entries_[index];
        RecoveredItem item = ItemOf(e.type == kStorageEntry ? RecoveredKind::kStorage : RecoveredKind::kStream, index);
        item.parent = parent;
        if (e.type == kStreamEntry) ReadStream(&item, e.start);
        out_.items.push_back(std::move(item));
        if (e.type == kStorageEntry) stack.push_back({out_.items.size() - 1, Children(index)});
    }
}

void Planner::PlanOrphans() {
    // Streams the tree did not reach, including those under a storage it did not reach; such
    // storages get no item. If there is no root entry, every stream after entry 0 is handled here.
    for (std::uint32_t i = 1; i < entries_.size(); ++i) {
        const DirEntry& e = entries_[i];
        if (reached_[i] || e.type != kStreamEntry) continue;
        RecoveredItem item = ItemOf(RecoveredKind::kOrphan, i);
        ReadStream(&item, e.start);
        out_.items.push_back(std::move(item));
    }
}

void Planner::PlanDeleted() {
    for (std::uint32_t i = 1; i < entries_.size(); ++i) {
        const DirEntry& e = entries_[i];
        // An unused entry is worth trying only while its size and a possible start are left. A
        // start outside the space still gives an item, which stops with kChainBreaks and holds no
        // bytes.
        if (e.type != kUnusedEntry || e.size == 0 || e.start > kMaxRegularSector) continue;
        RecoveredItem item = ItemOf(RecoveredKind::kDeleted, i);
        ReadDeleted(&item, e.start);
        out_.items.push_back(std::move(item));
    }
}

void Planner::AddBlob(RecoveredKind kind, std::uint64_t offset, std::uint64_t bytes) {
    // A blob cut by the cap is not extended. AddBlob keeps a new item only if it read something,
    // so extents.back() below has an element.
    if (!out_.items.empty() && out_.items.back().kind == kind && out_.items.back().stop == RecoveryStop::kComplete) {
        RecoveredItem& last = out_.items.back();
        const ByteExtent& end = last.extents.back();
        if (end.offset + end.bytes == offset) {
            last.size += bytes;
            // A blob's size is merely what was found, so a cut one is set to the bytes it holds.
            if (!Take(&last, offset, bytes)) last.size = last.read;
            return;
        }
    }
    RecoveredItem item;
    item.kind = kind;
    item.size = bytes;
    if (!Take(&item, offset, bytes)) item.size = item.read;
    if (item.read > 0) out_.items.push_back(std::move(item));
}

void Planner::PlanBlobs() {
    const std::uint64_t sectors = std::min<std::uint64_t>(fat_.size(), file_sectors_);
    // Dividing gives the sector-sized block of the file that holds the range lock; 1 is taken off
    // because sector 0 is block 1. That sector belongs to no stream and may be marked as a
    // one-sector chain, so it is no lost data.
    const std::uint64_t range_lock = kRangeLockOffset / ss_ - 1;
    std::uint64_t end = 0;  // one past the last sector in use
    // Scanned from the back, so the free sectors at the end of the file count as appended data,
    // while free sectors between used ones are not listed.
    for (std::uint64_t s = sectors; s > 0; --s) {
        if (claimed_[s - 1] || fat_[s - 1] != kFreeSector) {
            end = s;
            break;
        }
    }
    for (std::uint64_t s = 0; s < end; ++s) {
        if (claimed_[s] || fat_[s] == kFreeSector || (s == range_lock && fat_[s] == kEndOfChain)) continue;
        const std::uint64_t offset = SectorOffset(s);
        AddBlob(RecoveredKind::kUnreachable, offset, std::min<std::uint64_t>(ss_, out_.file_size - offset));
    }
    // The container's sectors are claimed, so lost streams inside the mini stream show up only at
    // this level. The offset test matters when the container's last sector is cut short by the
    // file's end.
    for (std::uint32_t m = 0; m < mini_count_; ++m) {
        const std::uint64_t offset = MiniOffset(m);
        if (mini_claimed_[m] || mini_fat_[m] == kFreeSector || offset >= out_.file_size) continue;
        AddBlob(RecoveredKind::kUnreachable, offset, std::min<std::uint64_t>(kMiniSectorSize, out_.file_size - offset));
    }
    // If no sector is in use, end is 0 and everything after the header's sector becomes one
    // appended item.
    if (SectorOffset(end) < out_.file_size)
        AddBlob(RecoveredKind::kAppended, SectorOffset(end), out_.file_size - SectorOffset(end));
}

}  // namespace

const char* RecoveredKindName(RecoveredKind kind) {
    // Indexed by the enumerator's value with no range check, so the strings must keep the order of
    // RecoveredKind, and a new kind needs its name at the same position.
    static constexpr const char* kNames[] = {"storage", "stream", "orphan", "deleted", "unreachable", "appended"};
    return kNames[static_cast<int>(kind)];
}

const char* RecoveryStopName(RecoveryStop stop) {
    // Must match the order of RecoveryStop in the same way.
    static constexpr const char* kNames[] = {"complete",      "chain-ends", "chain-breaks", "chain-loops",
                                             "sector-in-use", "file-ends",  "output-cap"};
    return kNames[static_cast<int>(stop)];
}

Recovery PlanRecovery(FileSystem& fs, const std::string& path) {
    Recovery recovery;
    // The planner writes straight into recovery. If the header cannot be used, Run returns early
    // and the result carries failure and no items.
    Planner(fs, path, &recovery).Run();
    return recovery;
}

}  // namespace storage
