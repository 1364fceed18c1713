// The analysis's directory: a first pass for the links, the trees walked
// from the root, then a second pass for the names, fields and chains.
#include <algorithm>

#include "platform/storage/internal/analyzer.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/name_order.h"

namespace storage {
namespace {

// Reads the directory twice. The first pass keeps a small node of links, type and colour per
// entry; the sibling trees are then walked from the root over those nodes, leaving each reached
// entry its storage and its neighbours in tree order. The root entry's chain gives the mini
// stream's container, which must be loaded before the second pass because streams are placed
// through it. The second pass decodes the entries again in directory order, checks them against
// what the walk left, and follows each reached stream's chain to its slack.
bool AllZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The length is in bytes of UTF-16 with its terminator, so 4 is one character and 64 is 31; an odd
// length would split a code unit.
bool GoodNameLength(std::uint16_t n) { return n >= 4 && n <= 64 && n % 2 == 0; }

}  // namespace

// Sizes nodes_ from the directory's chain and fills it straight from the raw bytes, so the walk
// needs no decoded entries in memory. The other methods here return at once while nodes_ is empty,
// so this one has to run first.
void Analyzer::ReadLinks() {
    WalkChain(header_.first_directory_sector, kOwnedByDirectory, 0, "directory", kNoEntry, &directory_sectors_,
              nullptr);
    if (version4_ && header_.directory_sectors != directory_sectors_.size())
        Report(FindingKind::kHeaderFields, "header: directory sector count " + std::to_string(header_.directory_sectors) +
                                               ", the chain has " + std::to_string(directory_sectors_.size()),
               40);
    const std::uint32_t per_sector = ss_ / kDirEntrySize;
    // The product is taken in 64 bits before the cap. Entries past the cap get no node, and a link
    // to one is later reported as pointing past the directory.
    const std::uint64_t count =
        std::min<std::uint64_t>(std::uint64_t{directory_sectors_.size()} * per_sector, kMaxAnalysedEntries);
    // The filler is an unused entry without links, so a slot the loop below does not fill reads as
    // free and leads nowhere.
    nodes_.assign(count, Node{kNoStream, kNoStream, kNoStream, kUnusedEntry, kBlack, 0});
    ForEachSector(directory_sectors_, "directory", [&](std::size_t k, const std::uint8_t* p) {
        // The second bound matters when the cap falls inside a sector: with 4 entries a sector and
        // a count of 6, the second sector gives entries 4 and 5 and stops.
        for (std::uint32_t j = 0; j < per_sector && k * per_sector + j < count; ++j) {
            const std::uint8_t* e = p + j * kDirEntrySize;
            Node& node = nodes_[k * per_sector + j];
            node.left = Load32(e + 68);
            node.right = Load32(e + 72);
            node.child = Load32(e + 76);
            node.type = e[66];
            node.color = e[67];
            // This assignment starts the flags afresh; the walk later adds kReached to the same
            // field, so the links must be read before any walking.
            node.flags = GoodNameLength(Load16(e + 64)) ? 0 : kBadNameLength;
            // Storages' names, for the findings about their trees.
            if (node.type == kStorageEntry || node.type == kRootEntry) {
                DirEntry decoded;
                std::uint16_t name_length = 0;
                DecodeDirEntry(e, version4_, &decoded, &name_length);
                names_[static_cast<std::uint32_t>(k * per_sector + j)] = std::u16string(decoded.name.view());
                // Kept for a storage or a root in slot 0, but LoadMiniStream uses root_ only after
                // checking that the type is the root's.
                if (k == 0 && j == 0) root_ = decoded;
            }
        }
    });
    out_.directory_entries = nodes_.size();
    if (directory_sectors_.empty()) {
        Report(FindingKind::kBadHeader, "directory: there is no directory sector", 48);
        nodes_.clear();
    } else if (nodes_[0].type != kRootEntry) {
        // The nodes are kept, yet WalkTrees will refuse to start, which leaves parent_ empty and
        // turns the second pass's checks off.
        Report(FindingKind::kBadEntry, "directory: entry 0 is not the root storage",
               SectorOffset(directory_sectors_[0]), 0);
    }
}

// Takes storages from a work list instead of recursing, so deep nesting costs heap and not call
// stack. WalkTree adds the storages it meets, and as an entry is accepted once at most, the list
// runs dry even when links form cycles.
void Analyzer::WalkTrees() {
    if (nodes_.empty() || nodes_[0].type != kRootEntry) return;
    // The three tables are sized only once a root is known; ReadEntries takes an empty parent_ to
    // mean that no walk was made.
    parent_.assign(nodes_.size(), kNoEntry);
    before_.assign(nodes_.size(), kNoStream);
    after_.assign(nodes_.size(), kNoStream);
    // The root is marked before any link is followed, so a link back to entry 0 is reported as a
    // second arrival.
    nodes_[0].flags |= kReached;
    std::vector<std::uint32_t> storages{0};
    while (!storages.empty()) {
        const std::uint32_t storage = storages.back();
        storages.pop_back();
        WalkTree(storage, &storages);
    }
}

// One sibling tree, walked in name order without recursion; each node is
// checked when first reached, its black height once both subtrees are done.
void Analyzer::WalkTree(std::uint32_t storage, std::vector<std::uint32_t>* storages) {
    const std::uint32_t count = static_cast<std::uint32_t>(nodes_.size());
    // Accepts a link into the tree: kNoStream for none, past the directory
    // or reached before (each reported).
    auto enter = [&](std::uint32_t n) -> std::uint32_t {
        if (n == kNoStream) return kNoStream;
        // The range test has to come before nodes_ is indexed, as link values come straight from
        // the file.
        if (n >= count) {
            Report(FindingKind::kLinkOutside, "directory: a link in the tree under this storage points past the directory",
                   kNoOffset, storage);
            return kNoStream;
        }
        Node& node = nodes_[n];
        // The flag is shared by all the trees, so this catches a cycle within one tree and an
        // entry shared by two storages. Answering kNoStream cuts the link, which is what makes the
        // walk end.
        if (node.flags & kReached) {
            Report(FindingKind::kDirectoryLoops, "directory: the entry is reached twice (a cycle or a shared entry)",
                   kNoOffset, n);
            return kNoStream;
        }
        node.flags |= kReached;
        parent_[n] = storage;
        // A wrong type, name length or colour is reported but the entry is still accepted, so the
        // entries below it are not lost to the walk.
        if (node.type != kStorageEntry && node.type != kStreamEntry)
            Report(FindingKind::kBadEntry, "directory: an entry in a tree has type " + std::to_string(node.type),
                   kNoOffset, n);
        if (node.flags & kBadNameLength)
            Report(FindingKind::kBadEntry, "directory: the entry's name length is not 4 to 64 bytes, even", kNoOffset,
                   n);
        if (node.color > kBlack)
            Report(FindingKind::kTreeShape, "directory: the entry has colour " + std::to_string(node.color), kNoOffset, n);
        // The child storage's own tree is left for a later round of WalkTrees; this walk stays
        // among siblings.
        if (node.type == kStorageEntry) storages->push_back(n);
        return n;
    };
    auto red = [&](std::uint32_t n) { return n != kNoStream && nodes_[n].color == kRed; };

    // Stage 0 goes left, stage 1 visits the node and goes right, stage 2 closes it. left and right
    // hold what enter accepted, so a refused link counts as an absent subtree in the colour and
    // height checks.
    struct Frame {
        std::uint32_t node, left, right;
        int stage;
        int left_height;
    };
    const std::uint32_t top = enter(nodes_[storage].child);
    if (top == kNoStream) return;
    // Gathered over the whole tree, so that a badly built one gives one finding of each kind and
    // not one per node.
    bool red_red = false, unequal = false;
    std::uint32_t previous = kNoStream;
    int height = 0;  // of the subtree finished last
    std::vector<Frame> stack{{top, kNoStream, kNoStream, 0, 0}};
    while (!stack.empty()) {
        // Pushing may move the stack's storage and leave this reference dangling, so each stage
        // finishes its writes to f before it pushes.
        Frame& f = stack.back();
        if (f.stage == 0) {
            f.stage = 1;
            f.left = enter(nodes_[f.node].left);
            // Zero is the height of an absent subtree. If a child is pushed, its own closing step
            // overwrites this before the parent looks at it again.
            height = 0;
            if (f.left != kNoStream) stack.push_back({f.left, kNoStream, kNoStream, 0, 0});
        } else if (f.stage == 1) {
            f.stage = 2;
            f.left_height = height;
            // Stage 1 comes in tree order, so linking each node to the last one visited gives both
            // neighbours. For a top 5 with children 3 and 8 the visits are 3, 5, 8, which sets
            // before_[5] to 3 and after_[5] to 8.
            if (previous != kNoStream) {
                after_[previous] = f.node;
                before_[f.node] = previous;
            }
            previous = f.node;
            f.right = enter(nodes_[f.node].right);
            height = 0;
            if (f.right != kNoStream) stack.push_back({f.right, kNoStream, kNoStream, 0, 0});
        } else {
            // height is now the right subtree's. A black node with one black leaf on its left
            // compares 1 with 0 and marks the tree unequal.
            if (height != f.left_height) unequal = true;
            if (red(f.node) && (red(f.left) || red(f.right))) red_red = true;
            // Red nodes add nothing: a black top over two red leaves gets 0 from each and ends at
            // 1. Taking the larger side lets the walk go on with a definite height after a
            // mismatch.
            height = std::max(height, f.left_height) + (red(f.node) ? 0 : 1);
            stack.pop_back();
        }
    }
    if (red(top)) Report(FindingKind::kTreeShape, "directory: the tree under this storage has a red root", kNoOffset, storage);
    if (red_red)
        Report(FindingKind::kTreeShape, "directory: the tree under this storage has a red node with a red child",
               kNoOffset, storage);
    if (unequal)
        Report(FindingKind::kTreeShape, "directory: the tree under this storage has unequal black heights", kNoOffset,
               storage);
}

// Follows the root entry's chain to find the sectors that hold the mini stream, then settles how
// many mini sectors can be used. It relies on root_ from ReadLinks and on the FAT and mini FAT
// being loaded.
void Analyzer::LoadMiniStream() {
    if (nodes_.empty() || nodes_[0].type != kRootEntry) return;
    if (root_.ctime != 0) Report(FindingKind::kStorageFields, "directory: the root entry has a creation time", kNoOffset, 0);
    const std::uint64_t need = CeilDiv(root_.size, ss_);
    std::uint64_t have = 0;
    // An empty mini stream that still names a start sector is walked too, so its sectors are found
    // and reported as more than the size needs.
    if (root_.size > 0 || (root_.start != kEndOfChain && root_.start != kFreeSector)) {
        const Chain chain = WalkChain(root_.start, kOwnedByMiniStream, need, "mini stream", 0, nullptr, &container_);
        have = chain.length;
    }
    if (have < need)
        Report(FindingKind::kSizeNotHeld, "mini stream: its chain has " + std::to_string(have) + " sectors for " +
                                              std::to_string(root_.size) + " bytes",
               kNoOffset, 0);
    else if (have > need)
        Report(FindingKind::kChainLonger, "mini stream: its chain has " + std::to_string(have) + " sectors for " +
                                              std::to_string(root_.size) + " bytes",
               kNoOffset, 0);
    // Counts the room in the container's sectors, which can exceed the mini stream's size; a
    // 512-byte sector gives 8 of 64 bytes.
    out_.mini_sectors = container_.Count() * (ss_ / kMiniSectorSize);
    // Wraps around when the file has no sectors; the test of file_sectors_ below comes before any
    // use of it as an index.
    const std::uint64_t last = file_sectors_ - 1;
    // True when the file stops partway through a sector that belongs to the container. claimed_
    // must be tested with the value, since a claimed FAT entry holds its owner's code and no
    // longer a link.
    container_ends_short_ = file_sectors_ > 0 && out_.file_size % ss_ != 0 && last < fat_.size() && claimed_[last] &&
                            fat_[last] == kOwnedByMiniStream;
    // A usable mini sector must lie within the size, the table and the container. A size of 1000
    // asks for 16, but a container of one 512-byte sector holds 8, so 8 is the limit.
    mini_count_ = std::min<std::uint64_t>({CeilDiv(root_.size, kMiniSectorSize), mini_fat_.size(), out_.mini_sectors});
    mini_claimed_.Assign(mini_fat_.size());
    std::uint64_t past = 0;
    std::uint64_t first_past = 0;
    // Runs before the streams' chains are walked. The counter goes up only for entries that are
    // not free, and its old value of 0 picks out the first.
    for (std::uint64_t i = mini_count_; i < mini_fat_.size(); ++i)
        if (mini_fat_[i] != kFreeSector && past++ == 0) first_past = i;
    if (past > 0)
        Report(FindingKind::kUnusedTableEntries, "mini FAT: " + std::to_string(past) +
                                                     (past == 1 ? " entry" : " entries") +
                                                     " past the mini stream not free (the first: entry " +
                                                     std::to_string(first_past) + ")");
}

// The second pass. It goes in directory order, which CompareSiblings depends on to keep its held
// names sorted.
void Analyzer::ReadEntries() {
    if (nodes_.empty()) return;
    if (options_.entries) out_.entries.reserve(nodes_.size());
    const std::uint32_t per_sector = ss_ / kDirEntrySize;
    // Without a walk the per-entry tables are empty and CheckEntry would index past them, so its
    // call hangs on this.
    const bool walked = !parent_.empty();
    ForEachSector(directory_sectors_, "directory", [&](std::size_t k, const std::uint8_t* p) {
        for (std::uint32_t j = 0; j < per_sector && k * per_sector + j < nodes_.size(); ++j) {
            const std::uint32_t i = static_cast<std::uint32_t>(k * per_sector + j);
            const std::uint8_t* raw = p + j * kDirEntrySize;
            DirEntry e;
            std::uint16_t name_length = 0;
            DecodeDirEntry(raw, version4_, &e, &name_length);
            if (walked) CheckEntry(i, e, raw, name_length);
        }
    });
    // Free entries with links are summed up in one finding, as a directory may hold a great many
    // of them.
    if (free_with_links_ > 0)
        Report(FindingKind::kOrphanEntry,
               "directory: " + std::to_string(free_with_links_) +
                   (free_with_links_ == 1 ? " free entry has" : " free entries have") +
                   " sibling or child links (the first: entry " + std::to_string(first_free_with_links_) + ")");
}

// Sorts the entry into one of three cases: the root, which gets no sibling or stream checks; an
// entry the walk reached, checked by type; and one it did not reach, which is an orphan or a free
// slot.
void Analyzer::CheckEntry(std::uint32_t i, const DirEntry& e, const std::uint8_t* raw, std::uint16_t name_length) {
    Node& node = nodes_[i];
    // One report filled again for each entry (its name's storage reused);
    // all of it only when the caller keeps the entries.
    EntryReport& report = report_;
    if (options_.entries) {
        report.index = i;
        report.name.assign(e.name.view());
        report.name_length = name_length;
        report.type = raw[66];
        report.color = raw[67];
        report.left = e.left;
        report.right = e.right;
        report.child = e.child;
        report.clsid = e.clsid;
        report.state_bits = e.state_bits;
        report.created = e.ctime;
        report.modified = e.mtime;
        report.start = e.start;
        report.size = e.size;
        report.parent = parent_[i];
    }
    // These are reset for each entry whether or not reports are kept, because WalkStream works on
    // them and an early return there leaves them as set here.
    report.remains = false;
    report.in_mini_stream = false;
    report.sectors = 0;
    report.slack_offset = kNoOffset;
    report.slack_bytes = 0;
    report.chain.clear();
    report.reached = (node.flags & kReached) != 0;
    if (report.reached && i != 0) {
        CompareSiblings(i, e);
        // A bad name length was already reported during the walk, and the characters decoded under
        // it would prove little.
        if (!(node.flags & kBadNameLength) && !IsValidNewName(e.name.view()))
            Report(FindingKind::kNameCharacters, "directory: the name holds a character the format forbids", kNoOffset, i);
        if (e.type == kStreamEntry) {
            ++out_.streams;
            if (e.ctime != 0 || e.mtime != 0) Report(FindingKind::kStreamFields, "directory: a stream has times", kNoOffset, i);
            if (!AllZero(raw + 80, 16)) Report(FindingKind::kStreamFields, "directory: a stream has a CLSID", kNoOffset, i);
            if (e.child != kNoStream) Report(FindingKind::kBadEntry, "directory: a stream has a child", kNoOffset, i);
            if (!version4_ && Load32(raw + 124) != 0)
                Report(FindingKind::kStreamFields, "directory: a size above 4 GiB in a version 3 file (its high half is ignored)",
                       kNoOffset, i);
            // Both kEndOfChain and 0 are accepted as the start of an empty stream.
            if (e.size == 0 && e.start != kEndOfChain && e.start != 0)
                Report(FindingKind::kStreamFields, "directory: an empty stream has a start sector", kNoOffset, i);
            WalkStream(i, e, &report);
        } else if (e.type == kStorageEntry) {
            ++out_.storages;
            if (e.start != 0 || e.size != 0)
                Report(FindingKind::kStorageFields, "directory: a storage has a start sector or size", kNoOffset, i);
        }
    } else if (!report.reached) {
        if (e.type != kUnusedEntry) {
            Report(FindingKind::kOrphanEntry, "directory: an entry in use that no tree reaches", kNoOffset, i);
        } else {
            // The counter comes last in the condition, so it moves only for a free entry that does
            // have a link.
            if ((e.left != kNoStream || e.right != kNoStream || e.child != kNoStream) && free_with_links_++ == 0)
                first_free_with_links_ = i;
            // A cleared slot has no name length, no size and a start that names no sector;
            // anything else is left over from an earlier use.
            report.remains = name_length != 0 || e.size != 0 || (e.start != 0 && e.start != kEndOfChain && e.start != kFreeSector);
            if (report.remains) ++out_.remains;
        }
    }
    // Storages have had their names since ReadLinks, which matters because a finding about a
    // storage's children may come after the storage's own turn here.
    if ((node.flags & kNamed) && !names_.contains(i)) names_[i] = std::u16string(e.name.view());
    if (options_.entries) out_.entries.push_back(report);
}

// Each reached entry is compared with its neighbours in its tree's order;
// whichever of the two comes later in the directory does the comparing,
// holding the earlier one's name until then. The names held are in
// directory order, so finding one is a binary search, and those no longer
// needed leave from the front.
void Analyzer::CompareSiblings(std::uint32_t i, const DirEntry& e) {
    auto usable = [&](std::uint32_t n) { return n != kNoStream && !(nodes_[n].flags & kBadNameLength); };
    // An entry with a bad name length takes no part on either side: its neighbours skip it through
    // usable and so hold no use for it.
    if (nodes_[i].flags & kBadNameLength) return;
    std::uint8_t uses = 0;
    for (const std::uint32_t other : {before_[i], after_[i]}) {
        if (!usable(other)) continue;
        // The later neighbour will do this comparison, so count one use of this entry's name. The
        // links are set in pairs, so that neighbour finds this entry on its side.
        if (other > i) {
            ++uses;
            continue;
        }
        // Most often the neighbour is the entry just before.
        auto it = !pending_.empty() && pending_.back().index == other
                      ? pending_.end() - 1
                      : std::lower_bound(pending_.begin() + static_cast<std::ptrdiff_t>(pending_front_), pending_.end(),
                                         other, [](const PendingName& p, std::uint32_t n) { return p.index < n; });
        // Names with no uses left can still sit in the list until it is trimmed, and a neighbour
        // may not be held at all, so both are passed over.
        if (it == pending_.end() || it->index != other || it->uses == 0) continue;
        const bool other_first = other == before_[i];
        // The arguments go in tree order whichever entry is being read, so a positive result means
        // that the tree's order is wrong.
        const int order = other_first ? CompareNames(it->name.view(), e.name.view())
                                      : CompareNames(e.name.view(), it->name.view());
        if (order == 0) {
            Report(FindingKind::kTwinNames,
                   "directory: two siblings have the same name (the other: entry " + std::to_string(other) + ")",
                   kNoOffset, i);
        } else if (order > 0) {
            const std::uint32_t storage = parent_[i];
            // One finding per storage is enough, however many of its pairs are out of order.
            if (std::find(unordered_storages_.begin(), unordered_storages_.end(), storage) == unordered_storages_.end()) {
                unordered_storages_.push_back(storage);
                Report(FindingKind::kNamesOutOfOrder, "directory: the children of this storage are not in name order",
                       kNoOffset, storage);
            }
        }
        --it->uses;
    }
    while (pending_front_ < pending_.size() && pending_[pending_front_].uses == 0) ++pending_front_;
    // Trimming waits until half the list is spent, which keeps the cost of moving names low: with
    // 10 held, 4 spent ones stay and 5 are erased. It follows the loop because erasing invalidates
    // the iterators used there.
    if (pending_front_ > 0 && pending_front_ * 2 >= pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_front_));
        pending_front_ = 0;
    }
    // Entries arrive by rising index, so adding at the back keeps the list sorted for the binary
    // search.
    if (uses > 0) pending_.push_back(PendingName{i, e.name, uses});
}

// Follows the stream's chain, compares its length with what the size needs, and finds the slack
// behind the last byte. Its results go into the report and the shared slack tally.
void Analyzer::WalkStream(std::uint32_t i, const DirEntry& e, EntryReport* report) {
    if (e.size == 0) return;
    // A stream exactly as long as the cutoff lies in ordinary sectors.
    const bool mini = e.size < kMiniStreamCutoff;
    const std::uint64_t unit = mini ? kMiniSectorSize : ss_;
    const std::uint64_t need = CeilDiv(e.size, unit);
    std::vector<std::uint32_t> sectors;
    // The entry number is passed as the owner, which is how the sector account later names the
    // stream. Sector lists are gathered for ordinary chains only, so a mini stream's report has no
    // runs.
    const Chain chain = mini ? WalkMiniChain(e.start, need, i)
                             : WalkChain(e.start, i, need, "stream", i, options_.runs ? &sectors : nullptr, nullptr);
    // Joins neighbouring sectors into runs: 5, 6, 7, 9 becomes 5 with count 3 and 9 with count 1.
    for (const std::uint32_t s : sectors) {
        if (!report->chain.empty() && report->chain.back().first + report->chain.back().count == s)
            ++report->chain.back().count;
        else
            report->chain.push_back({s, 1});
    }
    report->in_mini_stream = mini;
    report->sectors = chain.length;
    const char* what = mini ? " mini sectors for " : " sectors for ";
    if (chain.length < need) {
        Report(FindingKind::kSizeNotHeld, "stream: " + std::to_string(chain.length) + what + std::to_string(e.size) + " bytes",
               kNoOffset, i);
        return;
    }
    if (chain.length > need)
        Report(FindingKind::kChainLonger, "stream: " + std::to_string(chain.length) + what + std::to_string(e.size) + " bytes",
               kNoOffset, i);
    // Lies between 1 and unit, as size is not zero here. For 5000 bytes in 512-byte sectors, need
    // is 10 and used is 5000 - 4608 = 392, which leaves 120 bytes of slack.
    const std::uint64_t used = e.size - (need - 1) * unit;  // bytes in the last (mini) sector
    std::uint64_t offset = kNoOffset;
    if (mini && !options_.entries && !options_.hashes && !container_ends_short_) {
        // Where the slack lies is not wanted, and all of it is in the file.
        out_.slack.bytes += unit - used;
        return;
    }
    if (mini) {
        // Two steps lead to the file: the mini sector's place in the container, then the container
        // sector that holds it. The bound keeps a place past the container from being looked up.
        const std::uint64_t at = std::uint64_t{chain.at_need} * kMiniSectorSize;
        if (at / ss_ < container_.Count())
            offset = SectorOffset(container_.At(at / ss_)) + at % ss_;
    } else {
        offset = SectorOffset(chain.at_need);
        if (offset + used > out_.file_size) {
            Report(FindingKind::kChainLeavesFile, "stream: its last sector ends past the end of the file", offset, i);
            return;
        }
    }
    if (offset == kNoOffset || used == unit) return;
    report->slack_offset = offset + used;
    // The container's last sector may be cut off by the end of the file, so the slack is trimmed
    // to what exists; the comparison comes first to keep the unsigned subtraction from wrapping.
    report->slack_bytes = std::min(unit - used, out_.file_size > offset + used ? out_.file_size - offset - used : 0);
    out_.slack.bytes += report->slack_bytes;
    if (options_.hashes && report->slack_bytes > 0) slack_regions_.emplace_back(report->slack_offset, report->slack_bytes);
}

}  // namespace storage
