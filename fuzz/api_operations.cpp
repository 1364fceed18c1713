// The API fuzz target's work: a sequence of calls on a compound file in an
// in-memory file system, each checked against a plain model of the tree.
//
// The input is read as operations (one selector byte, then the arguments
// it needs; bytes past the end read as zero). Positions and sizes come from
// the input or from the boundary set 0, 1, 2^31 - 1, 2^31, 2^32 - 1, 2^32,
// 2^63 - 1, 2^63, 2^64 - 1 and values just below each. The file system
// holds at most kCapacity bytes per file and the model keeps its content
// under kModelBytes, so every call has one right answer: a call that needs
// no more than kSureBytes of stream succeeds, one that needs more than the
// capacity fails with STG_E_MEDIUMFULL (or STG_E_DOCFILETOOLARGE past the
// format's limit) having changed nothing, and a call in between is not made.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/storage_fuzz_entries.h"
#include "platform/base/com_ptr.h"
#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "platform/storage/storage.h"

namespace fuzzing {
namespace {

constexpr const char* kPath = "/api.cfb";
// Without STGM_TRANSACTED the storages work in direct mode, so changes need no commit to count and
// the model can follow each call at once.
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadOnly = STGM_READ | STGM_SHARE_EXCLUSIVE;
// Between kSureBytes (1 MiB) and this capacity (4 MiB) lies the band where sectors and tables
// beyond the content decide whether a call fits. FitOf calls that band unsure.
constexpr std::uint64_t kCapacity = 4 << 20;
constexpr std::uint64_t kModelBytes = 1 << 20;
constexpr std::uint64_t kSureBytes = 1 << 20;
constexpr std::size_t kSlots = 4;
constexpr std::size_t kMaxOperations = 600;
// Must equal the chunk the engine copies. When source and destination are one stream, a later
// chunk can read bytes an earlier one wrote, so another chunk size would give another result.
constexpr std::uint64_t kCopyChunk = 1 << 20;  // StreamObject::CopyTo's buffer

constexpr std::uint64_t kBoundaries[] = {0,
                                         1,
                                         (1ull << 31) - 1,
                                         1ull << 31,
                                         (1ull << 32) - 1,
                                         1ull << 32,
                                         (1ull << 63) - 1,
                                         1ull << 63,
                                         ~0ull};
// Subtracted from a boundary in unsigned arithmetic, so small boundaries wrap: 0 - 1 becomes 2^64
// - 1, while 2^32 - 5000 is an ordinary large size.
constexpr std::uint64_t kBelow[] = {0, 1, 2, 5000};

// Element names: distinct even without regard to case, one of the longest
// length, and one no element may have.
const char16_t* const kNames[] = {u"A", u"B", u"Cc", u"Data", u"\x05SummaryInformation",
                                  u"abcdefghijklmnopqrstuvwxyz01234", u"bad/name"};
// Index of "bad/name" in kNames; it has to follow if the table is reordered.
constexpr std::size_t kBadName = 6;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t U16() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation; in one expression the two bytes could swap between compilers.
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    // A position or size: small, around the mini stream cutoff, 16 bits, or
    // from the boundary set.
    std::uint64_t Value() {
        switch (Byte() % 4) {
        case 0: return Byte();
        // Gives 4032 to 4159, so that sizes fall on both sides of 4096.
        case 1: return 4096 - 64 + Byte() % 128;
        case 2: return U16();
        default: {
            const std::uint64_t base = kBoundaries[Byte() % std::size(kBoundaries)];
            return base - kBelow[Byte() % std::size(kBelow)];
        }
        }
    }
    const char16_t* Name() { return kNames[Byte() % std::size(kNames)]; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The model: a tree of storages and streams; every element has an id that
// open streams refer to (an id no longer in the tree is a reverted element).
struct Node {
    // Unique within the tree. The root keeps 0 and the others draw from Model::next_id, so an
    // element that replaces another of the same name is still told apart from it.
    std::uint64_t id = 0;
    bool storage = false;
    // Filled for streams only, as children is for storages only.
    std::string bytes;
    std::map<std::u16string, Node> children;
};

struct Model {
    Node root{0, true, {}, {}};
    // Counts up and is never wound back. Numbers spent on a copy that is then dropped do no harm,
    // since ids need to be unique, not dense.
    std::uint64_t next_id = 1;
    bool version4 = false;

    // The largest stream length the format allows: 2^32 - 1 bytes in version 3, and in version 4
    // as many 4096-byte sectors as there are regular sector numbers. Both lie far above kCapacity,
    // so they decide which error is due, not whether the call fits.
    std::uint64_t MaxStreamSize() const { return version4 ? (0xFFFFFFFAull + 1) * 4096 : 0xFFFFFFFFull; }
};

// Searches depth first. Null means the element was destroyed, replaced or moved, which is how
// LiveSlot finds out that a stream is reverted.
Node* FindId(Node& node, std::uint64_t id) {
    if (node.id == id) return &node;
    for (auto& [name, child] : node.children)
        if (Node* found = FindId(child, id)) return found;
    return nullptr;
}

// An empty path gives the root. A step that is missing or names a stream gives null, so a result
// that is not null is a storage.
Node* FindPath(Node& root, const std::vector<std::u16string>& path) {
    Node* node = &root;
    for (const std::u16string& name : path) {
        auto it = node->children.find(name);
        if (it == node->children.end() || !it->second.storage) return nullptr;
        node = &it->second;
    }
    return node;
}

// Counts stream content only, not names or the file's own structures. The sum is what is held
// against kModelBytes.
std::uint64_t Bytes(const Node& node) {
    std::uint64_t total = node.bytes.size();
    for (const auto& [name, child] : node.children) total += Bytes(child);
    return total;
}

// Renumbers the descendants too; if they kept their ids, FindId could take a copied stream for the
// original one.
void Renumber(Node& node, Model& model) {
    node.id = model.next_id++;
    for (auto& [name, child] : node.children) Renumber(child, model);
}

// A copy of the subtree with fresh ids.
Node CopyOf(const Node& node, Model& model) {
    Node copy = node;
    Renumber(copy, model);
    return copy;
}

// What a storage copy puts into `into` (MergeChildren's rules).
void Merge(Node& into, Node&& from) {
    // Storages of the same name are merged and the one already there keeps its id. In the other
    // cases the newcomer takes the place of what was there, stream or storage, and slots open on
    // the replaced element, or on streams below it, become reverted.
    for (auto& [name, child] : from.children) {
        auto it = into.children.find(name);
        if (it != into.children.end() && child.storage && it->second.storage)
            Merge(it->second, std::move(child));
        else
            into.children.insert_or_assign(name, std::move(child));
    }
}

void WriteAt(std::string& bytes, std::uint64_t offset, const std::string& data) {
    // An empty write must not extend the stream, even when the offset is past its end.
    if (data.empty()) return;
    // A write past the end fills the gap with zeros: 5 bytes at offset 20 of a 10-byte stream make
    // it 25 long, with bytes 10 to 19 zero. The sum cannot wrap, because WriteOutcome has turned
    // such offsets away before.
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    // Characters outside printable ASCII become '?', so the name that starts with \x05 stays
    // readable in a message.
    for (char16_t c : s) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

// One open stream with the state expected of it. A null stream marks the slot as free, and the
// other fields then mean nothing. The position is kept per slot because two slots may be on the
// same element with separate positions.
struct Slot {
    ComPtr<IStream> stream;
    std::uint64_t id = 0;
    std::uint64_t position = 0;
    bool writable = false;
};

// What a growing call needs: certain to fit, certain not to, or neither.
enum class Fit { kSure, kNever, kUnsure };

class Session {
public:
    Session(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

    std::string Run() {
        // The first byte of the input picks the format version, odd for 4 and even for 3;
        // operations start at the second byte.
        model_.version4 = in_.Byte() % 2 == 1;
        fs_.SetCapacity(kCapacity);
        if (HRESULT hr = storage::CreateCompoundFile(fs_, kPath, kReadWrite | STGM_CREATE, model_.version4 ? 4 : 3,
                                                     root_.Out());
            FAILED(hr))
            return "the file cannot be created: " + Hex(hr);
        // Stops at the first mismatch, because from there on the model and the file may differ and
        // later results would prove nothing.
        for (std::size_t count = 0; !in_.done() && count < kMaxOperations && problem_.empty(); ++count) Step();
        // The last comparison also covers changes made since the previous Reopen, which the
        // results of the single calls may not have shown.
        if (problem_.empty()) Reopen();
        for (Slot& slot : slots_) slot.stream.Reset();
        root_.Reset();
        return problem_;
    }

private:
    void Fail(const std::string& what) {
        // Keeps the first problem; later ones are often just its consequences.
        if (problem_.empty()) problem_ = what;
    }
    void Expect(HRESULT got, HRESULT want, const char* call) {
        // Compares the exact code, so S_FALSE in place of S_OK is a mismatch too.
        if (got != want) Fail(std::string(call) + " returned " + Hex(got) + ", the model expects " + Hex(want));
    }

    // Whether a stream may end at `end` with the model then holding
    // total_after bytes in all.
    Fit FitOf(std::uint64_t end, std::uint64_t total_after) const {
        // With a 4 MiB file, an end of 5 MiB can never fit and one of 2 MiB is unsure. An end of
        // 10 000 is sure only if the whole tree also stays within kModelBytes.
        if (end > model_.MaxStreamSize() || end > kCapacity) return Fit::kNever;
        if (end <= kSureBytes && total_after <= kModelBytes) return Fit::kSure;
        return Fit::kUnsure;
    }
    HRESULT Refusal(std::uint64_t end) const {
        // In version 3, an end of 2^32 is over the format's limit and one of 2^32 - 1 is just
        // within it, so the latter fails for want of space instead.
        return end > model_.MaxStreamSize() ? STG_E_DOCFILETOOLARGE : STG_E_MEDIUMFULL;
    }

    // Compares ids, so it answers for this one element. Slots hold streams only, so a storage
    // never counts as open here, even while a stream inside it is.
    bool IsOpen(std::uint64_t id) {
        for (Slot& slot : slots_)
            if (slot.stream && slot.id == id) return true;
        return false;
    }

    // Opens the storages from the root to the cursor; false (and a problem)
    // when one does not open.
    bool OpenChain(std::vector<ComPtr<IStorage>>* chain) {
        // The chain's ComPtr takes over the raw pointer and releases it later, so it needs a
        // reference of its own; without this call each operation would use up one of root_'s
        // references.
        root_->AddRef();
        chain->emplace_back();
        *chain->back().Out() = root_.get();
        // On success the chain holds cursor_.size() + 1 storages: back() is the cursor and the
        // entry before it the cursor's parent, which PickDestination relies on. The parents stay
        // open as long as the caller keeps the chain.
        for (const std::u16string& name : cursor_) {
            ComPtr<IStorage> next;
            HRESULT hr = chain->back()->OpenStorage(name.c_str(), nullptr, kReadWrite, nullptr, 0, next.Out());
            if (FAILED(hr)) {
                Fail("OpenStorage of a storage on the cursor's path returned " + Hex(hr));
                return false;
            }
            chain->push_back(std::move(next));
        }
        return true;
    }

    Slot* FreeSlot() {
        for (Slot& slot : slots_)
            if (!slot.stream) return &slot;
        return nullptr;
    }

    void Step() {
        const std::uint8_t op = in_.Byte();
        // The path can vanish between steps. With the cursor at /A, a CopyStorage that carries a
        // stream named A into the parent replaces the storage A. After this check the operations
        // may dereference FindPath(model_.root, cursor_) without a test.
        if (FindPath(model_.root, cursor_) == nullptr) cursor_.clear();
        // Seek and Write hold two of the twenty values each, so they come up about twice as often
        // as the others.
        switch (op % 20) {
        case 0: CreateElement(false); break;
        case 1: CreateElement(true); break;
        case 2: OpenStream(); break;
        case 3: MoveCursor(); break;
        case 4: Destroy(); break;
        case 5: Rename(); break;
        case 6: MoveOrCopy(); break;
        case 7: CopyStorage(); break;
        case 8:
        case 9: Seek(); break;
        case 10: Read(); break;
        case 11:
        case 12: Write(); break;
        case 13: SetSize(); break;
        case 14: CopyStream(); break;
        case 15: StreamMisc(); break;
        case 16: Clone(); break;
        case 17: slots_[in_.Byte() % kSlots].stream.Reset(); break;
        case 18:
            // The model stays as it is after Revert as well: in direct mode there are no pending
            // changes to undo.
            Expect(in_.Byte() % 2 == 0 ? root_->Commit(STGC_DEFAULT) : root_->Revert(), S_OK, "IStorage::Commit/Revert");
            break;
        default: Reopen(); break;
        }
    }

    // CreateStream or CreateStorage at the cursor, with or without
    // STGM_CREATE.
    void CreateElement(bool storage) {
        const std::u16string name = in_.Name();
        const bool create = in_.Byte() % 2 == 0;
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        // The reference stays valid while children are added or erased, since std::map does not
        // move its nodes.
        Node& parent = *FindPath(model_.root, cursor_);
        HRESULT want = S_OK;
        // The order of these tests is part of what is checked: a name that is not allowed is
        // refused before anything is looked up.
        if (name == kNames[kBadName])
            want = STG_E_INVALIDNAME;
        else if (parent.children.count(name) != 0 && !create)
            want = STG_E_FILEALREADYEXISTS;
        const DWORD mode = kReadWrite | (create ? STGM_CREATE : 0);
        HRESULT hr;
        ComPtr<IStream> stream;
        ComPtr<IStorage> sub;
        if (storage)
            hr = chain.back()->CreateStorage(name.c_str(), mode, 0, 0, sub.Out());
        else
            hr = chain.back()->CreateStream(name.c_str(), mode, 0, 0, stream.Out());
        Expect(hr, want, storage ? "CreateStorage" : "CreateStream");
        if (FAILED(hr) || FAILED(want)) return;
        Node node{model_.next_id++, storage, {}, {}};
        // With STGM_CREATE an existing element of either type is replaced, together with its
        // subtree. The new id turns slots open on the old content into reverted ones, which
        // LiveSlot checks when they are next used.
        parent.children.insert_or_assign(name, node);
        if (!storage) {
            // When all slots are taken, the new stream is closed on return and the element stays
            // in the tree.
            if (Slot* slot = FreeSlot()) *slot = Slot{std::move(stream), node.id, 0, true};
        }
    }

    void OpenStream() {
        const std::u16string name = in_.Name();
        const bool writable = in_.Byte() % 3 != 0;
        Slot* slot = FreeSlot();
        // Leaves before the call, since a stream that was opened could not be tracked. The name
        // and mode bytes are already consumed by then.
        if (slot == nullptr) return;
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        Node& parent = *FindPath(model_.root, cursor_);
        auto it = parent.children.find(name);
        HRESULT want = S_OK;
        // A storage of that name counts as not found, and so does "bad/name", which the tree can
        // never hold.
        if (it == parent.children.end() || it->second.storage)
            want = STG_E_FILENOTFOUND;
        else if (IsOpen(it->second.id))
            want = STG_E_ACCESSDENIED;
        ComPtr<IStream> stream;
        HRESULT hr = chain.back()->OpenStream(name.c_str(), nullptr, writable ? kReadWrite : kReadOnly, 0, stream.Out());
        Expect(hr, want, "OpenStream");
        if (SUCCEEDED(hr) && SUCCEEDED(want)) *slot = Slot{std::move(stream), it->second.id, 0, writable};
    }

    // Into a child storage (OpenStorage) or up to the parent.
    void MoveCursor() {
        const std::u16string name = in_.Name();
        if (in_.Byte() % 3 == 0) {
            // At the root there is no parent and the cursor stays where it is.
            if (!cursor_.empty()) cursor_.pop_back();
            return;
        }
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        Node& parent = *FindPath(model_.root, cursor_);
        auto it = parent.children.find(name);
        const bool exists = it != parent.children.end() && it->second.storage;
        ComPtr<IStorage> sub;
        // The storage is opened just to check the result and is released on return; the cursor
        // keeps names, and OpenChain opens the path anew for each operation that needs it.
        Expect(chain.back()->OpenStorage(name.c_str(), nullptr, kReadWrite, nullptr, 0, sub.Out()),
               exists ? S_OK : STG_E_FILENOTFOUND, "OpenStorage");
        if (exists) cursor_.push_back(name);
    }

    void Destroy() {
        const std::u16string name = in_.Name();
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        Node& parent = *FindPath(model_.root, cursor_);
        const bool exists = parent.children.count(name) != 0;
        // An open stream does not stand in the way, neither the element itself nor one inside it:
        // the call succeeds and the slots concerned become reverted. "bad/name" gives
        // STG_E_FILENOTFOUND here, not STG_E_INVALIDNAME.
        Expect(chain.back()->DestroyElement(name.c_str()), exists ? S_OK : STG_E_FILENOTFOUND, "DestroyElement");
        parent.children.erase(name);
    }

    void Rename() {
        const std::u16string from = in_.Name();
        const std::u16string to = in_.Name();
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        Node& parent = *FindPath(model_.root, cursor_);
        auto it = parent.children.find(from);
        HRESULT want = S_OK;
        // The first rule that applies gives the code: a bad new name wins over a missing source, a
        // taken name over an open stream. Renaming an element to its own name passes the
        // taken-name test but is still denied while it is open.
        if (to == kNames[kBadName])
            want = STG_E_INVALIDNAME;
        else if (it == parent.children.end())
            want = STG_E_FILENOTFOUND;
        else if (from != to && parent.children.count(to) != 0)
            want = STG_E_FILEALREADYEXISTS;
        else if (IsOpen(it->second.id))
            want = STG_E_ACCESSDENIED;
        Expect(chain.back()->RenameElement(from.c_str(), to.c_str()), want, "RenameElement");
        if (FAILED(want) || from == to) return;
        // The node moves with its ids, so streams open inside a renamed storage stay live, unlike
        // those inside one moved by MoveOrCopy.
        Node node = std::move(it->second);
        parent.children.erase(it);
        parent.children.emplace(to, std::move(node));
    }

    // The destination storage of a move or copy: the cursor itself (0), its
    // parent (1) or a child storage of it (2), opened on top of the chain.
    struct Destination {
        // Borrowed from the chain or from child below, so neither may be dropped before the call
        // is made.
        IStorage* storage = nullptr;
        Node* node = nullptr;
        ComPtr<IStorage> child;  // held when the destination is a child
    };
    bool PickDestination(std::vector<ComPtr<IStorage>>& chain, Destination* dest) {
        // Both arguments are read whatever the kind turns out to be, so the choice does not shift
        // the bytes that follow.
        const std::uint8_t kind = in_.Byte() % 3;
        const std::u16string name = in_.Name();
        // The chain has at least two entries here because the cursor is not empty. At the root,
        // kind 1 falls through to the cursor itself, as does kind 2 when the name is no child
        // storage.
        if (kind == 1 && !cursor_.empty()) {
            dest->storage = chain[chain.size() - 2].get();
            dest->node = FindPath(model_.root, std::vector<std::u16string>(cursor_.begin(), cursor_.end() - 1));
            return true;
        }
        Node& here = *FindPath(model_.root, cursor_);
        auto it = here.children.find(name);
        if (kind == 2 && it != here.children.end() && it->second.storage) {
            HRESULT hr = chain.back()->OpenStorage(name.c_str(), nullptr, kReadWrite, nullptr, 0, dest->child.Out());
            Expect(hr, S_OK, "OpenStorage of a destination");
            dest->storage = dest->child.get();
            dest->node = &it->second;
            return SUCCEEDED(hr);
        }
        dest->storage = chain.back().get();
        dest->node = &here;
        return true;
    }

    void MoveOrCopy() {
        const std::u16string name = in_.Name();
        const std::u16string new_name = in_.Name();
        const DWORD flags = in_.Byte() % 2 == 0 ? STGMOVE_MOVE : STGMOVE_COPY;
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        Destination dest;
        if (!PickDestination(chain, &dest)) return;
        Node& parent = *FindPath(model_.root, cursor_);
        auto it = parent.children.find(name);
        HRESULT want = S_OK;
        // The tests run in the order of precedence. Moving or copying a storage into itself, or an
        // element onto its own name in the same storage, is denied before the destination is
        // searched for the new name.
        if (new_name == kNames[kBadName])
            want = STG_E_INVALIDNAME;
        else if (it == parent.children.end())
            want = STG_E_FILENOTFOUND;
        else if (IsOpen(it->second.id) || (dest.child && dest.node == &it->second))
            want = STG_E_ACCESSDENIED;
        else if (dest.node == &parent && name == new_name)
            want = STG_E_ACCESSDENIED;
        else if (dest.node->children.count(new_name) != 0)
            want = STG_E_FILEALREADYEXISTS;
        else if (flags == STGMOVE_COPY && Bytes(model_.root) + Bytes(it->second) > kModelBytes)
            return;
        // A move reaches this call without a size test, because it leaves the total number of
        // bytes as it was.
        Expect(chain.back()->MoveElementTo(name.c_str(), dest.storage, new_name.c_str(), flags), want, "MoveElementTo");
        if (FAILED(want)) return;
        // A move is a copy (fresh elements) and the source destroyed.
        Node copy = CopyOf(it->second, model_);
        if (flags == STGMOVE_MOVE) parent.children.erase(it);
        // dest.node is still valid after the erase: the one destination that would have gone with
        // the source, the source itself, was denied above.
        dest.node->children.emplace(new_name, std::move(copy));
    }

    // IStorage::CopyTo of the cursor into one of its ancestors or children,
    // with exclusions.
    void CopyStorage() {
        const std::uint8_t excluded = in_.Byte();
        const std::u16string excluded_name = in_.Name();
        std::vector<ComPtr<IStorage>> chain;
        if (!OpenChain(&chain)) return;
        Destination dest;
        if (!PickDestination(chain, &dest)) return;
        Node& source = *FindPath(model_.root, cursor_);
        std::vector<IID> iids;
        const bool skip_storages = (excluded & 1) != 0;
        const bool skip_streams = (excluded & 2) != 0;
        if (skip_storages) iids.push_back(IID_IStorage);
        if (skip_streams) iids.push_back(IID_IStream);
        const bool use_snb = (excluded & 4) != 0;
        std::u16string snb_name = excluded_name;
        // The exclusion list is an array of names closed by a null pointer. Its entries are not
        // const, hence the separate copy of the name.
        OLECHAR* snb[] = {snb_name.data(), nullptr};
        HRESULT want = S_OK;
        // Copying storages into the cursor itself or a child of it would make the source contain
        // its own copy. With storages excluded just streams are copied, and the call is expected
        // to succeed.
        if ((dest.child || dest.node == &source) && !skip_storages) want = STG_E_ACCESSDENIED;
        // What the copy brings: the cursor's children, filtered.
        Node copied{0, true, {}, {}};
        for (const auto& [name, child] : source.children) {
            // The name exclusion holds for the cursor's direct children; an element of that name
            // deeper down is still copied.
            if (use_snb && name == excluded_name) continue;
            if (child.storage ? skip_storages : skip_streams) continue;
            copied.children.emplace(name, CopyOf(child, model_));
        }
        // Excluding streams works at every depth, so the storages copied above are emptied of
        // theirs and only the skeleton of storages remains.
        if (skip_streams) {
            std::vector<Node*> pending{&copied};
            while (!pending.empty()) {
                Node* node = pending.back();
                pending.pop_back();
                std::erase_if(node->children, [](const auto& item) { return !item.second.storage; });
                for (auto& [name, child] : node->children) pending.push_back(&child);
            }
        }
        // A denied call is made whatever the size, as it changes nothing. The sum counts replaced
        // streams twice, so it may skip a call that would have stayed within the limit, but it
        // lets none through that would not.
        if (SUCCEEDED(want) && Bytes(model_.root) + Bytes(copied) > kModelBytes) return;
        Expect(chain.back()->CopyTo(static_cast<DWORD>(iids.size()), iids.data(), use_snb ? snb : nullptr, dest.storage),
               want, "IStorage::CopyTo");
        // The copy was complete before this point, so source and destination may be the same
        // storage. The streams there are then replaced by copies with new ids, and slots open on
        // them become reverted.
        if (SUCCEEDED(want)) Merge(*dest.node, std::move(copied));
    }

    // The slot named by the next byte, or null when it is empty. A slot on
    // an element no longer in the model must answer STG_E_REVERTED to all;
    // it is checked once and released.
    Slot* LiveSlot(Node** node) {
        // When the slot is empty, *node is left unset, so callers must test the returned slot
        // before using the node. They read their remaining arguments before that test, so that the
        // input is consumed alike either way.
        Slot& slot = slots_[in_.Byte() % kSlots];
        if (!slot.stream) return nullptr;
        *node = FindId(model_.root, slot.id);
        if (*node != nullptr) return &slot;
        ULARGE_INTEGER size{};
        Expect(slot.stream->SetSize(size), STG_E_REVERTED, "IStream::SetSize on a reverted stream");
        char byte = 0;
        ULONG done = 0;
        Expect(slot.stream->Write(&byte, 1, &done), STG_E_REVERTED, "IStream::Write on a reverted stream");
        STATSTG stat{};
        Expect(slot.stream->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED, "IStream::Stat on a reverted stream");
        slot.stream.Reset();
        return nullptr;
    }

    void Seek() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        // The value 3 is no valid origin and must be refused.
        const DWORD origin = in_.Byte() % 4;
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(in_.Value());
        // Negated as unsigned, because negating the smallest LONGLONG would overflow. The byte is
        // read for STREAM_SEEK_SET too, since it stands on the left of &&.
        if (in_.Byte() % 2 == 0 && origin != STREAM_SEEK_SET)
            move.QuadPart = static_cast<LONGLONG>(0 - static_cast<std::uint64_t>(move.QuadPart));
        if (slot == nullptr) return;
        HRESULT want = S_OK;
        std::uint64_t target = 0;
        const std::uint64_t base = origin == STREAM_SEEK_CUR ? slot->position : node->bytes.size();
        const bool negative = move.QuadPart < 0;
        const std::uint64_t distance =
            negative ? static_cast<std::uint64_t>(-(move.QuadPart + 1)) + 1 : static_cast<std::uint64_t>(move.QuadPart);
        if (origin == STREAM_SEEK_SET)
            target = static_cast<std::uint64_t>(move.QuadPart);
        else if (origin > STREAM_SEEK_END || (negative ? distance > base : distance > ~base))
            want = STG_E_INVALIDFUNCTION;
        else
            target = negative ? base - distance : base + distance;
        ULARGE_INTEGER got{};
        // A marker that shows up in the message if Seek leaves its result unwritten.
        got.QuadPart = 12345;
        Expect(slot->stream->Seek(move, origin, &got), want, "IStream::Seek");
        if (FAILED(want)) return;
        if (got.QuadPart != target) Fail("IStream::Seek gave " + std::to_string(got.QuadPart) + ", the model " + std::to_string(target));
        slot->position = target;
    }

    void Read() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        const ULONG n = in_.U16();
        if (slot == nullptr) return;
        std::string buffer(n, '\0');
        ULONG done = 12345;
        Expect(slot->stream->Read(buffer.data(), n, &done), S_OK, "IStream::Read");
        const std::uint64_t size = node->bytes.size();
        // A read cut short by the end still returns S_OK. With 100 bytes in the stream and the
        // position at 90, asking for 50 gives 10; at or past the end it gives 0.
        const std::uint64_t want = slot->position >= size ? 0 : std::min<std::uint64_t>(n, size - slot->position);
        if (done != want) {
            Fail("IStream::Read gave " + std::to_string(done) + " bytes, the model " + std::to_string(want));
            return;
        }
        // The position may lie past the end, and std::string::compare throws for a start beyond
        // the size, so it is capped; done is 0 then and two empty ranges are compared.
        if (buffer.compare(0, done, node->bytes, static_cast<std::size_t>(std::min(slot->position, size)), done) != 0)
            Fail("IStream::Read gave other bytes than the model");
        slot->position += done;
    }

    std::string Data(std::size_t n) {
        std::string data(n, '\0');
        const std::uint8_t seed = in_.Byte();
        // i * 7 repeats every 256 bytes, and i >> 8 shifts each such block by one, so neighbouring
        // blocks differ and a misplaced one is noticed. With seed 3, byte 0 is 3 and byte 256 is
        // 4.
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(seed + i * 7 + (i >> 8));
        return data;
    }

    // The expected code of writing n bytes at offset of node through slot;
    // nullopt when the call is not to be made.
    std::optional<HRESULT> WriteOutcome(const Slot& slot, const Node& node, std::uint64_t offset, std::uint64_t n,
                                        std::uint64_t total) {
        // Access is tested before the length, so even an empty write through a read-only stream is
        // refused.
        if (!slot.writable) return STG_E_ACCESSDENIED;
        if (n == 0) return S_OK;
        // Tests for offset + n wrapping without computing it: for n = 1 and offset 2^64 - 1 the
        // bound is 2^64 - 2, and the write is refused.
        if (offset > ~0ull - n) return STG_E_DOCFILETOOLARGE;
        // Overwriting existing bytes does not shrink the stream, so its end is the larger of the
        // two, and just the growth is added to the total.
        const std::uint64_t end = std::max<std::uint64_t>(offset + n, node.bytes.size());
        switch (FitOf(end, total + (end - node.bytes.size()))) {
        case Fit::kSure: return S_OK;
        case Fit::kNever: return Refusal(offset + n);
        default: return std::nullopt;
        }
    }

    void Write() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        const std::string data = Data(in_.U16() % 9000);
        if (slot == nullptr) return;
        const std::optional<HRESULT> want = WriteOutcome(*slot, *node, slot->position, data.size(), Bytes(model_.root));
        if (!want) return;
        ULONG done = 12345;
        HRESULT hr = slot->stream->Write(data.data(), static_cast<ULONG>(data.size()), &done);
        Expect(hr, *want, "IStream::Write");
        // A refused write leaves both the content and the position as they were.
        if (FAILED(*want)) return;
        WriteAt(node->bytes, slot->position, data);
        slot->position += data.size();
    }

    void SetSize() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        ULARGE_INTEGER size;
        size.QuadPart = in_.Value();
        if (slot == nullptr) return;
        HRESULT want = S_OK;
        if (!slot->writable)
            want = STG_E_ACCESSDENIED;
        else if (!model_.version4 && size.u.HighPart != 0)
            want = STG_E_INVALIDFUNCTION;
        else if (size.QuadPart > node->bytes.size()) {
            switch (FitOf(size.QuadPart, Bytes(model_.root) + (size.QuadPart - node->bytes.size()))) {
            case Fit::kSure: break;
            case Fit::kNever: want = Refusal(size.QuadPart); break;
            default: return;
            }
        }
        Expect(slot->stream->SetSize(size), want, "IStream::SetSize");
        if (SUCCEEDED(want)) node->bytes.resize(static_cast<std::size_t>(size.QuadPart), '\0');
    }

    // IStream::CopyTo into the stream of another (or the same) slot,
    // simulated chunk by chunk as the engine copies.
    void CopyStream() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        Node* dest_node;
        Slot* dest = LiveSlot(&dest_node);
        ULARGE_INTEGER cb;
        cb.QuadPart = in_.Value();
        if (slot == nullptr || dest == nullptr) return;
        // The simulation runs on a copy, so that it can be dropped when a later chunk turns out
        // unsure and the call is not made. The nodes are looked up again by id, since those from
        // LiveSlot belong to model_.
        Model next = model_;
        Node& from = *FindId(next.root, slot->id);
        Node& to = *FindId(next.root, dest->id);
        std::uint64_t position = slot->position;
        std::uint64_t dest_position = dest->position;
        std::uint64_t read = 0;
        std::uint64_t written = 0;
        HRESULT want = S_OK;
        // The same object as source and destination shares one position.
        const bool same = dest == slot;
        while (read < cb.QuadPart) {
            const std::uint64_t chunk = std::min(kCopyChunk, cb.QuadPart - read);
            // Read anew in each round, because source and destination may be one stream that the
            // copy itself lengthens.
            const std::uint64_t size = from.bytes.size();
            const std::uint64_t got = position >= size ? 0 : std::min(chunk, size - position);
            if (got == 0) break;
            const std::string data = from.bytes.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(got));
            position += got;
            read += got;
            // With one shared position the write starts where the read ended. For a 100-byte
            // stream at position 0 and a huge cb, bytes 0 to 99 are written to 100 to 199, the
            // position becomes 200, and the next round finds nothing to read.
            if (same) dest_position = position;
            const std::optional<HRESULT> outcome = WriteOutcome(*dest, to, dest_position, got, Bytes(next.root));
            if (!outcome) return;
            if (FAILED(*outcome)) {
                // The source position goes back to the start of the chunk, but read still counts
                // it: copying 100 bytes to a read-only stream reports 100 read and 0 written.
                position -= got;
                want = *outcome;
                break;
            }
            WriteAt(to.bytes, dest_position, data);
            dest_position += got;
            written += got;
            if (same) position = dest_position;
        }
        ULARGE_INTEGER got_read{}, got_written{};
        Expect(slot->stream->CopyTo(dest->stream.get(), cb, &got_read, &got_written), want, "IStream::CopyTo");
        if (got_read.QuadPart != read || got_written.QuadPart != written)
            Fail("IStream::CopyTo reported " + std::to_string(got_read.QuadPart) + " read, " +
                 std::to_string(got_written.QuadPart) + " written; the model " + std::to_string(read) + ", " +
                 std::to_string(written));
        // Taken over after a failure as well, since chunks written before it stay written. Ids are
        // the same in the copy, so the slots remain valid.
        model_ = std::move(next);
        // The order matters when both slots are the same: after a failed chunk dest_position is
        // still the advanced one, and the source position, put back, has to be stored last.
        dest->position = dest_position;
        slot->position = position;
    }

    // Stat, LockRegion, UnlockRegion, Commit and Revert of a stream.
    void StreamMisc() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        const std::uint8_t which = in_.Byte() % 4;
        ULARGE_INTEGER offset, cb;
        offset.QuadPart = in_.Value();
        cb.QuadPart = in_.Value();
        if (slot == nullptr) return;
        switch (which) {
        case 0: {
            STATSTG stat{};
            // STATFLAG_NONAME asks for no name, so there is no string to free.
            Expect(slot->stream->Stat(&stat, STATFLAG_NONAME), S_OK, "IStream::Stat");
            if (stat.cbSize.QuadPart != node->bytes.size())
                Fail("IStream::Stat gave size " + std::to_string(stat.cbSize.QuadPart) + ", the model " +
                     std::to_string(node->bytes.size()));
            break;
        }
        // Locking is expected to be refused for every range, so offset and cb may be any values.
        case 1: Expect(slot->stream->LockRegion(offset, cb, LOCK_WRITE), STG_E_INVALIDFUNCTION, "IStream::LockRegion"); break;
        case 2:
            Expect(slot->stream->UnlockRegion(offset, cb, LOCK_EXCLUSIVE), STG_E_INVALIDFUNCTION, "IStream::UnlockRegion");
            break;
        default: Expect(slot->stream->Commit(STGC_DEFAULT), S_OK, "IStream::Commit"); break;
        }
    }

    void Clone() {
        Node* node;
        Slot* slot = LiveSlot(&node);
        if (slot == nullptr) return;
        Slot* free = FreeSlot();
        if (free == nullptr) return;
        ComPtr<IStream> clone;
        Expect(slot->stream->Clone(clone.Out()), S_OK, "IStream::Clone");
        // The clone starts at the same position and then moves on its own. It shares the id, so a
        // change through one slot is expected to be seen through the other.
        if (clone) *free = Slot{std::move(clone), slot->id, slot->position, slot->writable};
    }

    // Closes everything, runs the strict check, opens the file again and
    // compares its whole tree with the model.
    void Reopen() {
        // Streams and root are released first, so that the check reads a closed file and exclusive
        // access can be had again. With no slot left open, no position or id has to survive the
        // reopening.
        for (Slot& slot : slots_) slot.stream.Reset();
        root_.Reset();
        cursor_.clear();
        for (const std::string& problem : storage::CheckCompoundFile(fs_, kPath)) Fail("the strict check: " + problem);
        if (HRESULT hr = storage::OpenCompoundFile(fs_, kPath, kReadWrite, root_.Out()); FAILED(hr)) {
            // root_ may be unusable from here on; the recorded problem ends the loop in Run before
            // another operation can touch it.
            Fail("the file no longer opens: " + Hex(hr));
            return;
        }
        Compare(root_.get(), model_.root, "/");
    }

    // Compares in both directions, first for elements the model lacks, then for those the file
    // lacks, and descends into child storages. It stops at the first difference on each level.
    void Compare(IStorage* storage, const Node& node, const std::string& where) {
        std::map<std::u16string, DWORD> seen;
        ComPtr<IEnumSTATSTG> items;
        if (FAILED(storage->EnumElements(0, nullptr, 0, items.Out()))) return Fail("EnumElements failed at " + where);
        STATSTG stat{};
        ULONG fetched = 0;
        while (items->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
            seen.emplace(stat.pwcsName, stat.type);
            // The enumerator hands over each name as memory the caller must free; the map has
            // already taken its own copy.
            CoTaskMemFree(stat.pwcsName);
        }
        for (const auto& [name, type] : seen)
            if (node.children.count(name) == 0) return Fail("the file holds " + where + Narrow(name) + ", the model not");
        for (const auto& [name, child] : node.children) {
            const std::string path = where + Narrow(name);
            auto it = seen.find(name);
            if (it == seen.end()) return Fail("the file lacks " + path);
            if ((it->second == STGTY_STORAGE) != child.storage) return Fail(path + " has another type in the file");
            if (child.storage) {
                ComPtr<IStorage> sub;
                if (FAILED(storage->OpenStorage(name.c_str(), nullptr, kReadWrite, nullptr, 0, sub.Out())))
                    return Fail(path + " does not open");
                Compare(sub.get(), child, path + "/");
                continue;
            }
            ComPtr<IStream> stream;
            if (FAILED(storage->OpenStream(name.c_str(), nullptr, kReadOnly, 0, stream.Out())))
                return Fail(path + " does not open");
            // One byte more than the model holds, so that a longer stream shows: for 10 expected
            // bytes, a stream of 12 fills all 11 and differs in length.
            std::string bytes(child.bytes.size() + 1, '\0');
            ULONG done = 0;
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
            bytes.resize(done);
            if (bytes != child.bytes)
                return Fail(path + " holds " + std::to_string(done) + " other bytes than the model's " +
                            std::to_string(child.bytes.size()));
        }
    }

    Input in_;
    // Declared before root_ and slots_, and therefore destroyed after them, so that the storage
    // objects do not outlive the file system they work on.
    storage::MemoryFileSystem fs_;
    Model model_;
    ComPtr<IStorage> root_;
    // Names from the root down, not open storages, so a replaced or reopened storage leaves no
    // stale pointer here.
    std::vector<std::u16string> cursor_;
    Slot slots_[kSlots];
    std::string problem_;
};

}  // namespace

// An empty result means that each call and comparison matched. Every input gets its own session,
// with a new file system and model.
std::string RunApiOperations(const std::uint8_t* data, std::size_t size) { return Session(data, size).Run(); }

}  // namespace fuzzing
