/*
 * Keeps a compound file's directory in memory as one array of entries, in which a storage's
 * children form a red-black tree linked by entry numbers. Parse or InitNew fills the array,
 * lookups walk the trees, and Insert and Remove relink them, while NewEntry and Free manage the
 * numbers. Edits go through Modify, which marks the sector for writing and logs the old value, so
 * that RollBack can return to an earlier Mark. A loaded tree with poor balance or equal names is
 * searched through a sorted list instead.
 */
#include "platform/storage/internal/directory.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "platform/storage/internal/name_order.h"

namespace storage {

namespace {

// Whether two entries hold the same fields of the format (the in-memory
// links aside).
bool SameStoredFields(const DirEntry& a, const DirEntry& b) {
    return a.name.view() == b.name.view() && a.type == b.type && a.color == b.color && a.left == b.left &&
           a.right == b.right && a.child == b.child && a.clsid == b.clsid && a.state_bits == b.state_bits &&
           a.ctime == b.ctime && a.mtime == b.mtime && a.start == b.start && a.size == b.size;
}

}  // namespace

// Keeps the raw bytes only where encoding the decoded entry would not give them back, as when
// something follows the name's terminator. Parse calls this before it changes links or colors,
// which would make the comparison fail by themselves.
void Directory::KeepStoredBytes(std::uint32_t i, const std::uint8_t* p) {
    std::array<std::uint8_t, kDirEntrySize> encoded;
    EncodeDirEntry(entries_[i], encoded.data());
    if (std::equal(encoded.begin(), encoded.end(), p)) return;
    std::copy_n(p, kDirEntrySize, stored_[i].bytes.begin());
}

// Compares fields rather than a changed flag, so an entry altered and then set back gets its
// stored bytes again. A freed entry is compared with the blank one Parse left in its place.
bool Directory::Unchanged(std::uint32_t i, const StoredEntry& kept) const {
    DirEntry loaded;
    if (!kept.freed) {
        std::uint16_t name_length = 0;
        DecodeDirEntry(kept.bytes.data(), version4_, &loaded, &name_length);
    }
    return SameStoredFields(entries_[i], loaded);
}

// Decodes the entries, then walks down from the root to fill in parent and owner, which the stored
// form lacks, and frees what the walk did not reach. Broken links fail the load; a tree merely out
// of order or balance does not.
HRESULT Directory::Parse(std::uint32_t sectors, const SectorReader& read, bool version4, std::string* error) {
    const std::uint32_t count = sectors * entries_per_sector_;
    entries_.clear();
    stored_.clear();
    version4_ = version4;
    entries_.reserve(count);
    std::vector<std::uint16_t> name_lengths(count);
    // A slice at a time through one small buffer: the directory of a large
    // file is megabytes, and only its decoded entries need to stay.
    const std::uint32_t slice = std::max<std::uint32_t>(1, (256 * 1024) / (entries_per_sector_ * kDirEntrySize));
    const auto bytes =
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(slice) * entries_per_sector_ * kDirEntrySize);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t in_slice = i % (slice * entries_per_sector_);
        if (in_slice == 0) {
            const std::uint32_t first = i / entries_per_sector_;
            if (HRESULT hr = read(first, std::min(slice, sectors - first), bytes.get()); FAILED(hr)) return hr;
        }
        const std::uint8_t* p = bytes.get() + static_cast<std::size_t>(in_slice) * kDirEntrySize;
        DirEntry& e = entries_.emplace_back();
        DecodeDirEntry(p, version4, &e, &name_lengths[i]);
        KeepStoredBytes(i, p);
    }
    if (count == 0 || entries_[0].type != kRootEntry) {
        *error = "directory: the first entry is not the root storage";
        return STG_E_DOCFILECORRUPT;
    }
    dirty_ = DirtySet();
    dirty_.Resize(count / entries_per_sector_ + 1);
    unbalanced_.assign(count, 0);
    twins_.assign(count, 0);
    sorted_children_.clear();
    std::vector<std::uint8_t> reached(count, 0);
    reached[0] = 1;
    entries_[0].parent = kNoStream;
    entries_[0].owner = kNoStream;
    std::vector<std::uint32_t> storages{0};
    std::vector<std::uint32_t> pending;
    while (!storages.empty()) {
        std::uint32_t storage = storages.back();
        storages.pop_back();
        std::uint32_t top = entries_[storage].child;
        if (top == kNoStream) continue;
        if (top >= count) {
            *error = "directory: a child entry number lies outside the directory";
            return STG_E_DOCFILECORRUPT;
        }
        entries_[top].parent = kNoStream;
        pending.assign(1, top);
        while (!pending.empty()) {
            std::uint32_t n = pending.back();
            pending.pop_back();
            if (reached[n] != 0) {
                *error = "directory: an entry is reached twice (a cycle or a shared entry)";
                return STG_E_DOCFILECORRUPT;
            }
            reached[n] = 1;
            DirEntry& e = entries_[n];
            if (e.type != kStorageEntry && e.type != kStreamEntry) {
                *error = "directory: an entry in a tree is neither a storage nor a stream";
                return STG_E_DOCFILECORRUPT;
            }
            // The length includes the terminator, so 4 bytes are a name of one character and 64
            // one of 31. Unreached entries skip this check, as they are blanked below.
            if (name_lengths[n] > 64 || name_lengths[n] % 2 != 0 || name_lengths[n] < 4) {
                *error = "directory: an entry's name length is odd, empty or above 64 bytes";
                return STG_E_DOCFILECORRUPT;
            }
            e.owner = storage;
            for (std::uint32_t next : {e.left, e.right}) {
                if (next == kNoStream) continue;
                if (next >= count) {
                    *error = "directory: a sibling entry number lies outside the directory";
                    return STG_E_DOCFILECORRUPT;
                }
                if (reached[next] == 0) entries_[next].parent = n;
                pending.push_back(next);
            }
            if (e.type == kStorageEntry) storages.push_back(n);
        }
        bool ordered = true;
        bool duplicate = false;
        bool balanced = CheckTree(storage, &ordered, &duplicate);
        // CheckTree notices equal names only when they are neighbours in tree order. In the order
        // b, a, b they are not, so a misordered tree is sorted and searched again. With twins the
        // tree stays as stored; one merely misordered is rebuilt now, and one merely unbalanced
        // waits for EnsureBalanced.
        if (duplicate || (!ordered && SiblingsShareAName(storage))) {
            twins_[storage] = 1;
            unbalanced_[storage] = 1;  // lookups through the sorted list
        } else if (!ordered)
            Rebuild(storage);
        else if (!balanced)
            unbalanced_[storage] = 1;
    }
    for (std::uint32_t i = count; i > 0; --i) {
        if (reached[i - 1] != 0) continue;
        // Unreached, it is free; its bytes stay until it is taken.
        if (stored_.find(i - 1) == stored_.end() && entries_[i - 1].type != kUnusedEntry)
            EncodeDirEntry(entries_[i - 1], stored_[i - 1].bytes.data());
        // Without this flag Unchanged would compare the blanked entry with its old fields, find a
        // difference, and let Serialize replace the bytes that are meant to stay.
        if (const auto kept = stored_.find(i - 1); kept != stored_.end()) kept->second.freed = true;
        entries_[i - 1] = DirEntry{};
        free_.push_back(i - 1);
    }
    return S_OK;
}

void Directory::InitNew() {
    entries_.assign(entries_per_sector_, DirEntry{});
    stored_.clear();
    dirty_ = DirtySet();
    dirty_.Resize(1);
    dirty_.Mark(0);
    unbalanced_.assign(entries_per_sector_, 0);
    twins_.assign(entries_per_sector_, 0);
    sorted_children_.clear();
    DirEntry& root = entries_[0];
    root.name = u"Root Entry";
    root.type = kRootEntry;
    root.color = kBlack;
    root.start = kEndOfChain;
    free_.clear();
    // With 4 entries to a sector this pushes 3, 2, 1, so entry 1 is handed out first; entry 0 is
    // the root.
    for (std::uint32_t i = entries_per_sector_; i > 1; --i) free_.push_back(i - 1);
}

// Kept bytes win while the entry still says what they say, so rewriting a sector for one changed
// entry leaves its neighbours byte for byte as loaded.
void Directory::Serialize(std::uint32_t sector_index, std::uint8_t* out) const {
    for (std::uint32_t k = 0; k < entries_per_sector_; ++k) {
        std::uint8_t* p = out + static_cast<std::size_t>(k) * kDirEntrySize;
        const std::uint32_t i = sector_index * entries_per_sector_ + k;
        const auto kept = stored_.find(i);
        if (kept != stored_.end() && Unchanged(i, kept->second))
            std::copy(kept->second.bytes.begin(), kept->second.bytes.end(), p);
        else
            EncodeDirEntry(entries_[i], p);
    }
}

// From here on Serialize writes unused entries blank. Nothing is marked dirty: Scrub compares each
// sector with its new encoding and marks those whose unused entries differ.
void Directory::ForgetUnusedBytes() {
    std::erase_if(stored_, [this](const auto& kept) { return entries_[kept.first].type == kUnusedEntry; });
}

// Logs the whole old entry before handing out the reference, so it must be called ahead of the
// change. The reference does not survive NewEntry enlarging entries_. Repeated calls log again,
// and RollBack, running backwards, ends on the oldest value.
DirEntry& Directory::Modify(std::uint32_t i) {
    dirty_.Mark(i / entries_per_sector_);
    undo_.emplace_back(i, entries_[i]);
    return entries_[i];
}

// Uses its own stack, so a tree degenerated into a long list cannot exhaust the call stack. It has
// no step limit and relies on Parse having refused cycles.
std::vector<std::uint32_t> Directory::InOrder(std::uint32_t storage) const {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> stack;
    std::uint32_t x = entries_[storage].child;
    while (x != kNoStream || !stack.empty()) {
        while (x != kNoStream) {
            stack.push_back(x);
            x = entries_[x].left;
        }
        x = stack.back();
        stack.pop_back();
        order.push_back(x);
        x = entries_[x].right;
    }
    return order;
}

const std::vector<std::uint32_t>& Directory::SortedChildren(std::uint32_t storage) const {
    const auto [at, made] = sorted_children_.try_emplace(storage);
    if (!made) return at->second;
    at->second = InOrder(storage);
    if (twins_[storage] != 0) {
        // A tree with twins may be out of order: sorted here, twins in tree order.
        std::stable_sort(at->second.begin(), at->second.end(), [this](std::uint32_t a, std::uint32_t b) {
            return CompareNames(entries_[a].name.view(), entries_[b].name.view()) < 0;
        });
    }
    return at->second;
}

bool Directory::SiblingsShareAName(std::uint32_t storage) const {
    std::vector<std::uint32_t> order = InOrder(storage);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return CompareNames(entries_[a].name.view(), entries_[b].name.view()) < 0;
    });
    for (std::size_t k = 1; k < order.size(); ++k)
        if (CompareNames(entries_[order[k - 1]].name.view(), entries_[order[k]].name.view()) == 0) return true;
    return false;
}

// Returns all members of each run of equal names: a, b, b, c gives both b's. The result is a
// separate vector, so it outlives the sorted list that RenameTwin causes to be dropped.
std::vector<std::uint32_t> Directory::Twins(std::uint32_t storage) const {
    std::vector<std::uint32_t> twins;
    if (twins_[storage] == 0) return twins;
    const std::vector<std::uint32_t>& sorted = SortedChildren(storage);
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const bool before = k > 0 && CompareNames(entries_[sorted[k - 1]].name.view(), entries_[sorted[k]].name.view()) == 0;
        const bool after = k + 1 < sorted.size() &&
                           CompareNames(entries_[sorted[k]].name.view(), entries_[sorted[k + 1]].name.view()) == 0;
        if (before || after) twins.push_back(sorted[k]);
    }
    return twins;
}

// The new name may belong elsewhere in the order, hence the rebuild. The twins flag falls, with a
// log record for RollBack, once no two siblings compare equal; until then the sorted list that
// Rebuild switched off is needed again.
void Directory::RenameTwin(std::uint32_t entry, std::u16string_view name) {
    const std::uint32_t storage = entries_[entry].owner;
    Modify(entry).name = name;
    Rebuild(storage);
    if (SiblingsShareAName(storage)) {
        unbalanced_[storage] = 1;  // lookups through the sorted list, which Rebuild dropped
        return;
    }
    twins_[storage] = 0;
    twins_log_.push_back(storage);
}

std::uint32_t Directory::Find(std::uint32_t storage, std::u16string_view name) const {
    if (unbalanced_[storage] != 0) {
        const std::vector<std::uint32_t>& sorted = SortedChildren(storage);
        auto before = [this](std::uint32_t e, std::u16string_view n) {
            return CompareNames(entries_[e].name.view(), n) < 0;
        };
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), name, before);
        return at != sorted.end() && CompareNames(entries_[*at].name.view(), name) == 0 ? *at : kNoStream;
    }
    std::uint32_t x = entries_[storage].child;
    for (std::uint32_t steps = 0; x != kNoStream && steps < entries_.size(); ++steps) {
        int c = CompareNames(name, entries_[x].name.view());
        if (c == 0) return x;
        x = c < 0 ? entries_[x].left : entries_[x].right;
    }
    return kNoStream;
}

std::uint32_t Directory::First(std::uint32_t storage) const {
    std::uint32_t x = entries_[storage].child;
    for (std::uint32_t steps = 0; x != kNoStream && entries_[x].left != kNoStream && steps < entries_.size(); ++steps)
        x = entries_[x].left;
    return x;
}

// Finds the smallest name strictly above the given one, which need not exist, so an enumeration by
// name can go on after its last entry was removed. Equal names are passed over.
std::uint32_t Directory::Next(std::uint32_t storage, std::u16string_view name) const {
    if (unbalanced_[storage] != 0) {
        const std::vector<std::uint32_t>& sorted = SortedChildren(storage);
        auto after = [this](std::u16string_view n, std::uint32_t e) {
            return CompareNames(n, entries_[e].name.view()) < 0;
        };
        const auto at = std::upper_bound(sorted.begin(), sorted.end(), name, after);
        return at != sorted.end() ? *at : kNoStream;
    }
    std::uint32_t candidate = kNoStream;
    std::uint32_t x = entries_[storage].child;
    for (std::uint32_t steps = 0; x != kNoStream && steps < entries_.size(); ++steps) {
        if (CompareNames(entries_[x].name.view(), name) > 0) {
            candidate = x;
            x = entries_[x].left;
        } else {
            x = entries_[x].right;
        }
    }
    return candidate;
}

bool Directory::IsChild(std::uint32_t storage, std::uint32_t entry) const {
    if (entry >= entries_.size() || entries_[entry].type == kUnusedEntry || entries_[entry].owner != storage)
        return false;
    // An entry taken out of its tree keeps its owner but loses its parent.
    return entries_[entry].parent != kNoStream || entries_[storage].child == entry;
}

// Steps by links instead of names, so twins come up one by one. Without a right subtree it climbs
// until it arrives from a left child; climbing past the top gives kNoStream.
std::uint32_t Directory::After(std::uint32_t x) const {
    if (entries_[x].right != kNoStream) {
        x = entries_[x].right;
        while (entries_[x].left != kNoStream) x = entries_[x].left;
        return x;
    }
    std::uint32_t p = entries_[x].parent;
    while (p != kNoStream && entries_[p].right == x) {
        x = p;
        p = entries_[p].parent;
    }
    return p;
}

bool Directory::IsWithin(std::uint32_t entry, std::uint32_t ancestor) const {
    for (std::uint32_t x = entry, steps = 0; x != kNoStream && steps <= entries_.size(); x = entries_[x].owner, ++steps)
        if (x == ancestor) return true;
    return false;
}

std::uint32_t Directory::NewEntry() {
    if (free_.empty()) {
        std::uint32_t base = Count();
        entries_.resize(entries_.size() + entries_per_sector_);
        unbalanced_.resize(entries_.size(), 0);
        twins_.resize(entries_.size(), 0);
        dirty_.Resize(entries_.size() / entries_per_sector_ + 1);
        // Growing from 4 entries to 8 pushes 7, 6, 5, 4, and 4 is then taken. A push is logged as
        // kPushed and a take as its number, so RollBack can reverse either.
        for (std::uint32_t i = Count(); i > base; --i) {
            free_.push_back(i - 1);
            free_log_.push_back(kPushed);
        }
        dirty_.Mark(base / entries_per_sector_);
    }
    std::uint32_t i = free_.back();
    free_.pop_back();
    free_log_.push_back(i);
    Modify(i) = DirEntry{};
    SetBalanced(i);
    return i;
}

// The entry has to be out of its tree already, through Remove: blanking drops its links, and a
// neighbour still pointing here would lead into an unused entry.
void Directory::Free(std::uint32_t entry) {
    Modify(entry) = DirEntry{};
    SetBalanced(entry);
    free_.push_back(entry);
    free_log_.push_back(kPushed);
}

// The logs are emptied with the dirty marks, so a Mark taken before this no longer fits RollBack.
void Directory::ClearDirty() {
    dirty_.Clear();
    ForgetUndo();
}

void Directory::ForgetUndo() {
    undo_.clear();
    free_log_.clear();
    balance_log_.clear();
    twins_log_.clear();
}

// Undoes each log from its end down to the length in the mark, since an entry modified twice must
// end with its first copy. Entries added after the mark are cut off last, because the records
// undone before that may still index them.
void Directory::RollBack(const Mark& mark) {
    for (std::size_t k = undo_.size(); k > mark.log; --k) entries_[undo_[k - 1].first] = undo_[k - 1].second;
    undo_.resize(mark.log);
    for (std::size_t k = free_log_.size(); k > mark.free_log; --k) {
        if (free_log_[k - 1] == kPushed)
            free_.pop_back();
        else
            free_.push_back(static_cast<std::uint32_t>(free_log_[k - 1]));
    }
    free_log_.resize(mark.free_log);
    for (std::size_t k = balance_log_.size(); k > mark.balance_log; --k) {
        // A flag is logged only when it goes from 1 to 0, so undoing means setting 1. A list
        // cached since then may hold children now rolled back.
        unbalanced_[balance_log_[k - 1]] = 1;
        sorted_children_.erase(balance_log_[k - 1]);
    }
    balance_log_.resize(mark.balance_log);
    for (std::size_t k = twins_log_.size(); k > mark.twins_log; --k) twins_[twins_log_[k - 1]] = 1;
    twins_log_.resize(mark.twins_log);
    dirty_.UnmarkAfter(mark.dirty);
    entries_.resize(mark.count);
    unbalanced_.resize(mark.count);
    twins_.resize(mark.count);
    dirty_.Resize(mark.count / entries_per_sector_ + 1);
}


// Tells whether the red-black rules hold. Names are compared first, so both outputs are complete
// whichever return is taken; they are only switched to false and true respectively, so the caller
// must set them beforehand.
bool Directory::CheckTree(std::uint32_t storage, bool* ordered, bool* duplicate) const {
    // The order from the in-order walk; black heights bottom-up from a pre-order list.
    const std::vector<std::uint32_t> order = InOrder(storage);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const int c = CompareNames(entries_[order[k - 1]].name.view(), entries_[order[k]].name.view());
        if (c == 0) *duplicate = true;
        if (c >= 0) *ordered = false;
    }
    std::uint32_t top = entries_[storage].child;
    if (top == kNoStream) return true;
    if (IsRed(top)) return false;
    std::vector<std::uint32_t> preorder;
    std::vector<std::uint32_t> stack{top};
    while (!stack.empty()) {
        std::uint32_t n = stack.back();
        stack.pop_back();
        preorder.push_back(n);
        if (entries_[n].left != kNoStream) stack.push_back(entries_[n].left);
        if (entries_[n].right != kNoStream) stack.push_back(entries_[n].right);
    }
    std::vector<std::pair<std::uint32_t, int>> heights;  // (entry, black height), sorted by entry
    heights.reserve(preorder.size());
    std::vector<int> height_of(preorder.size());
    std::vector<std::uint32_t> sorted = preorder;
    std::sort(sorted.begin(), sorted.end());
    auto index = [&](std::uint32_t e) {
        return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), e) - sorted.begin());
    };
    // Read backwards, a pre-order list gives children before their parent. A black leaf has height
    // 1, a red one 0: a black entry with a lone red child passes with 0 against 0, and with a lone
    // black child it fails with 1 against 0.
    for (std::size_t k = preorder.size(); k > 0; --k) {
        std::uint32_t n = preorder[k - 1];
        const DirEntry& e = entries_[n];
        if (IsRed(n) && (IsRed(e.left) || IsRed(e.right))) return false;
        int left = e.left == kNoStream ? 0 : height_of[index(e.left)];
        int right = e.right == kNoStream ? 0 : height_of[index(e.right)];
        if (left != right) return false;
        height_of[index(n)] = left + (IsRed(n) ? 0 : 1);
    }
    return true;
}

void Directory::Rebuild(std::uint32_t storage) {
    std::vector<std::uint32_t> sorted = InOrder(storage);
    std::stable_sort(sorted.begin(), sorted.end(), [this](std::uint32_t a, std::uint32_t b) {
        return CompareNames(entries_[a].name.view(), entries_[b].name.view()) < 0;
    });
    // Five names give 3 levels. Index 2 becomes the top, 1 and 4 hang below it, and 0 and 3 form
    // the last level, red so that the uneven bottom does not count in black heights.
    int levels = 0;
    while ((std::size_t{1} << levels) <= sorted.size()) ++levels;
    // Midpoint splits fill every level but the last, whose nodes are red.
    std::function<std::uint32_t(std::size_t, std::size_t, int, std::uint32_t)> build =
        [&](std::size_t lo, std::size_t hi, int depth, std::uint32_t parent) -> std::uint32_t {
        if (lo >= hi) return kNoStream;
        std::size_t mid = lo + (hi - lo) / 2;
        std::uint32_t n = sorted[mid];
        DirEntry& e = Modify(n);
        e.parent = parent;
        e.color = (depth == levels - 1 && depth > 0) ? kRed : kBlack;
        e.left = build(lo, mid, depth + 1, n);
        e.right = build(mid + 1, hi, depth + 1, n);
        return n;
    };
    Modify(storage).child = build(0, sorted.size(), 0, kNoStream);
    SetBalanced(storage);
}

void Directory::SetBalanced(std::uint32_t storage) {
    if (unbalanced_[storage] != 0) balance_log_.push_back(storage);
    unbalanced_[storage] = 0;
    sorted_children_.erase(storage);
}

// Puts the rebuild off until the tree is about to change, so lookups alone leave it as loaded.
// Insert and Remove repair colors on the assumption that the rules held before.
void Directory::EnsureBalanced(std::uint32_t storage) {
    if (unbalanced_[storage] != 0) Rebuild(storage);
}

// Lifts x's right child y, which must exist, into x's place. Names in y's left subtree lie between
// x and y, so it can move to x's right.
void Directory::RotateLeft(std::uint32_t x) {
    std::uint32_t y = entries_[x].right;
    Modify(x).right = entries_[y].left;
    if (entries_[y].left != kNoStream) Modify(entries_[y].left).parent = x;
    Modify(y).parent = entries_[x].parent;
    // Transplant finds the place through x's parent, so this has to come before x gets y as its
    // parent.
    Transplant(x, y);
    Modify(y).left = x;
    Modify(x).parent = y;
}

void Directory::RotateRight(std::uint32_t x) {
    std::uint32_t y = entries_[x].left;
    Modify(x).left = entries_[y].right;
    if (entries_[y].right != kNoStream) Modify(entries_[y].right).parent = x;
    Modify(y).parent = entries_[x].parent;
    Transplant(x, y);
    Modify(y).right = x;
    Modify(x).parent = y;
}

// Puts v where u hangs (in u's parent or as the tree's root).
void Directory::Transplant(std::uint32_t u, std::uint32_t v) {
    std::uint32_t p = entries_[u].parent;
    if (p == kNoStream)
        Modify(entries_[u].owner).child = v;
    else if (entries_[p].left == u)
        Modify(p).left = v;
    else
        Modify(p).right = v;
    // v is kNoStream when a removed entry had no child to take its place. u's own links stay
    // untouched, and Remove still reads them afterwards.
    if (v != kNoStream) {
        Modify(v).parent = p;
        entries_[v].owner = entries_[u].owner;
    }
}

// The name has to be set before the call, as it decides the place. An equal name is not refused
// but goes to the right.
void Directory::Insert(std::uint32_t storage, std::uint32_t z) {
    EnsureBalanced(storage);
    std::uint32_t y = kNoStream;
    std::uint32_t x = entries_[storage].child;
    bool left = false;
    while (x != kNoStream) {
        y = x;
        left = CompareNames(entries_[z].name.view(), entries_[x].name.view()) < 0;
        x = left ? entries_[x].left : entries_[x].right;
    }
    DirEntry& e = Modify(z);
    e.parent = y;
    e.owner = storage;
    e.left = e.right = kNoStream;
    // Red leaves the black heights as they were, so the rule that can break is red under red,
    // which the loop repairs or moves upwards.
    e.color = kRed;
    if (y == kNoStream)
        Modify(storage).child = z;
    else if (left)
        Modify(y).left = z;
    else
        Modify(y).right = z;
    while (IsRed(entries_[z].parent)) {
        std::uint32_t p = entries_[z].parent;
        std::uint32_t g = entries_[p].parent;
        if (g == kNoStream) break;
        if (p == entries_[g].left) {
            std::uint32_t u = entries_[g].right;
            if (IsRed(u)) {
                Modify(p).color = kBlack;
                Modify(u).color = kBlack;
                Modify(g).color = kRed;
                z = g;
                continue;
            }
            // An inner child is first turned outward; rotating g with the red entry inside would
            // only carry the red pair to the other side.
            if (z == entries_[p].right) {
                z = p;
                RotateLeft(z);
                p = entries_[z].parent;
            }
            Modify(p).color = kBlack;
            Modify(g).color = kRed;
            RotateRight(g);
        } else {
            std::uint32_t u = entries_[g].left;
            if (IsRed(u)) {
                Modify(p).color = kBlack;
                Modify(u).color = kBlack;
                Modify(g).color = kRed;
                z = g;
                continue;
            }
            if (z == entries_[p].left) {
                z = p;
                RotateRight(z);
                p = entries_[z].parent;
            }
            Modify(p).color = kBlack;
            Modify(g).color = kRed;
            RotateLeft(g);
        }
    }
    Modify(entries_[storage].child).color = kBlack;
}

void Directory::Remove(std::uint32_t z) {
    const std::uint32_t storage = entries_[z].owner;
    EnsureBalanced(storage);
    std::uint32_t y = z;
    std::uint8_t removed_color = entries_[y].color;
    std::uint32_t x;
    std::uint32_t x_parent;
    if (entries_[z].left == kNoStream) {
        x = entries_[z].right;
        x_parent = entries_[z].parent;
        Transplant(z, x);
    } else if (entries_[z].right == kNoStream) {
        x = entries_[z].left;
        x_parent = entries_[z].parent;
        Transplant(z, x);
    } else {
        // With two children, the next entry in order moves up by relinking, not by copying fields,
        // so that entry numbers go on naming the same elements.
        y = entries_[z].right;
        while (entries_[y].left != kNoStream) y = entries_[y].left;
        removed_color = entries_[y].color;
        x = entries_[y].right;
        // x may be kNoStream and then has no parent field, so its parent is tracked apart. If y
        // hangs directly under z, that parent is y itself.
        if (entries_[y].parent == z) {
            x_parent = y;
        } else {
            x_parent = entries_[y].parent;
            Transplant(y, x);
            Modify(y).right = entries_[z].right;
            Modify(entries_[y].right).parent = y;
        }
        Transplant(z, y);
        Modify(y).left = entries_[z].left;
        Modify(entries_[y].left).parent = y;
        // In z's color y leaves the black count here unchanged; what the tree loses is y's old
        // color, at the place x took.
        Modify(y).color = entries_[z].color;
    }
    if (removed_color == kBlack) RemoveFixup(storage, x, x_parent);
    DirEntry& e = Modify(z);
    e.left = e.right = e.parent = kNoStream;
}

// Runs when the paths through x are one black short. Each round mends that by rotation or hands
// the shortage to the parent, until it reaches a red entry, or the top, where it affects all paths
// alike.
void Directory::RemoveFixup(std::uint32_t storage, std::uint32_t x, std::uint32_t x_parent) {
    while (x != entries_[storage].child && !IsRed(x) && x_parent != kNoStream) {
        if (x == entries_[x_parent].left) {
            std::uint32_t w = entries_[x_parent].right;
            if (w == kNoStream) break;
            // A red sibling is rotated above the parent, which gives x a black sibling for the
            // cases below.
            if (IsRed(w)) {
                Modify(w).color = kBlack;
                Modify(x_parent).color = kRed;
                RotateLeft(x_parent);
                w = entries_[x_parent].right;
                if (w == kNoStream) break;
            }
            if (!IsRed(entries_[w].left) && !IsRed(entries_[w].right)) {
                Modify(w).color = kRed;
                x = x_parent;
                x_parent = entries_[x].parent;
            } else {
                // The last rotation needs a red child on w's far side, so a red near child is
                // turned there first.
                if (!IsRed(entries_[w].right)) {
                    Modify(entries_[w].left).color = kBlack;
                    Modify(w).color = kRed;
                    RotateRight(w);
                    w = entries_[x_parent].right;
                }
                // w takes over the parent's color and place, and the parent, now black, supplies
                // the one missing on x's side. Setting x to the top ends the loop.
                Modify(w).color = entries_[x_parent].color;
                Modify(x_parent).color = kBlack;
                if (entries_[w].right != kNoStream) Modify(entries_[w].right).color = kBlack;
                RotateLeft(x_parent);
                x = entries_[storage].child;
                x_parent = kNoStream;
            }
        } else {
            // Same cases with left and right exchanged: the far child of w is now the left one.
            std::uint32_t w = entries_[x_parent].left;
            if (w == kNoStream) break;
            if (IsRed(w)) {
                Modify(w).color = kBlack;
                Modify(x_parent).color = kRed;
                RotateRight(x_parent);
                w = entries_[x_parent].left;
                if (w == kNoStream) break;
            }
            if (!IsRed(entries_[w].left) && !IsRed(entries_[w].right)) {
                Modify(w).color = kRed;
                x = x_parent;
                x_parent = entries_[x].parent;
            } else {
                if (!IsRed(entries_[w].left)) {
                    Modify(entries_[w].right).color = kBlack;
                    Modify(w).color = kRed;
                    RotateLeft(w);
                    w = entries_[x_parent].left;
                }
                Modify(w).color = entries_[x_parent].color;
                Modify(x_parent).color = kBlack;
                if (entries_[w].left != kNoStream) Modify(entries_[w].left).color = kBlack;
                RotateRight(x_parent);
                x = entries_[storage].child;
                x_parent = kNoStream;
            }
        }
    }
    // A red x turned black fills the gap; at the top, black changes all paths equally.
    if (x != kNoStream) Modify(x).color = kBlack;
}

}  // namespace storage
