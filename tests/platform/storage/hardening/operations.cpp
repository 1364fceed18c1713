/*
 * Picks random operations, predicts their outcome and carries them out on a real storage.
 * NextOperation reads the model and returns one operation; ApplyToModel changes the model and
 * gives the expected code and removed ids; ApplyToEngine makes the matching IStorage or IStream
 * call. A pick relies on the model having taken in the previous operation, so each one is applied
 * before another is generated. Both sides derive the same written bytes from the seed through
 * WriteData. Ids survive a rename, while moved and copied elements get new ones.
 */
#include "tests/platform/storage/hardening/operations.h"

#include <algorithm>

namespace hardening {

namespace {

const char* KindName(OpKind kind) {
    switch (kind) {
        case OpKind::CreateStream: return "create-stream";
        case OpKind::CreateStorage: return "create-storage";
        case OpKind::ReplaceWithStream: return "replace-with-stream";
        case OpKind::Write: return "write";
        case OpKind::SetSize: return "set-size";
        case OpKind::Rename: return "rename";
        case OpKind::Destroy: return "destroy";
        case OpKind::Move: return "move";
        case OpKind::Copy: return "copy";
        case OpKind::Commit: return "commit";
    }
    return "?";
}

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t Uniform(std::mt19937_64& rng, std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

bool Chance(std::mt19937_64& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

template <typename T>
const T& Pick(std::mt19937_64& rng, const std::vector<T>& items) {
    // items must not be empty: size() - 1 would wrap around to a huge index. The reference points
    // into items and lives no longer than it.
    return items[Uniform(rng, 0, items.size() - 1)];
}

// Names of every shape the engine meets: short and long (31 units), mixed
// case, and the control-character prefixes of property-set streams.
std::u16string RandomName(std::mt19937_64& rng) {
    static const std::vector<std::u16string> stems = {
        u"a", u"Data", u"Item", u"\x01" u"CompObj", u"\x05" u"Summary", u"WordDocument",
        u"Long_name_of_thirty_one_chars_",
    };
    std::u16string name = Pick(rng, stems);
    // The longest stem has 30 units, so the digit brings it to 31, the longest name a compound
    // file allows.
    name += static_cast<char16_t>(u'0' + Uniform(rng, 0, 9));
    for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z' && Chance(rng, 0.15)) c = static_cast<char16_t>(c - 32);
    }
    return name;
}

// Draws until the parent has no child of that name. Seven stems and ten digits give 70 names
// before case changes, which bounds how full a parent may get.
std::u16string FreshName(std::mt19937_64& rng, const Node& parent) {
    for (;;) {
        std::u16string name = RandomName(rng);
        if (!parent.children.count(name)) return name;
    }
}

std::size_t Height(const Node& node) {
    std::size_t h = 0;
    for (const auto& [name, child] : node.children) h = std::max(h, Height(child) + 1);
    return h;
}

Path Child(const Path& parent, const std::u16string& name) {
    Path p = parent;
    p.push_back(name);
    return p;
}

// A path counts as a prefix of itself. The size test comes first so that std::equal never reads
// past the end of path.
bool IsPrefix(const Path& prefix, const Path& path) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// to->children[name] creates the children on the way, so to must start without any for an exact
// copy.
void CopyWithFreshIds(const Node& from, Node* to, std::uint64_t* next_id) {
    to->storage = from.storage;
    to->bytes = from.bytes;
    to->id = (*next_id)++;
    for (const auto& [name, child] : from.children) CopyWithFreshIds(child, &to->children[name], next_id);
}

bool AnyOpen(const Model& model, const Node& node) {
    std::vector<std::uint64_t> ids;
    CollectIds(node, &ids);
    return std::any_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return model.open.count(id) > 0; });
}

// The bands overlap and are equally likely. Together they put sizes on both sides of 64 and 4096,
// the mini sector size and mini stream cutoff of compound files.
std::uint64_t RandomWriteSize(std::mt19937_64& rng) {
    switch (Uniform(rng, 0, 4)) {
        case 0: return Uniform(rng, 0, 64);
        case 1: return Uniform(rng, 65, 4200);
        case 2: return Uniform(rng, 4000, 9000);
        case 3: return Uniform(rng, 0, 600);
        default: return Uniform(rng, 500, 1100);
    }
}

std::uint64_t RandomNewSize(std::mt19937_64& rng, std::uint64_t current) {
    // current - 1 is guarded because the unsigned value would wrap at 0. A current size of 5000
    // adds the candidates 5001, 4999, 2500 and 10100 to the fixed ones.
    const std::vector<std::uint64_t> sizes = {0, 1, 63, 64, 65, 4095, 4096, 4097, current + 1,
                                              current > 0 ? current - 1 : 0, current / 2, current * 2 + 100,
                                              Uniform(rng, 0, 12000)};
    return Pick(rng, sizes);
}

// One operation that must fail, or false when the model offers none.
bool FailingOperation(std::mt19937_64& rng, const Model& model, const std::vector<Path>& storages,
                      const std::vector<Path>& streams, Operation* op) {
    const Path& parent = Pick(rng, storages);
    const Node& p = *Find(model.root, parent);
    // Only children with nothing open in their subtree qualify. For an open element ApplyToModel
    // would answer a rename with STG_E_ACCESSDENIED before it looks at the new name.
    std::vector<std::u16string> names;
    for (const auto& [name, child] : p.children)
        if (!AnyOpen(model, child)) names.push_back(name);
    switch (Uniform(rng, 0, 4)) {
        case 0:  // a name that is taken
            if (names.empty()) return false;
            op->kind = Chance(rng, 0.5) ? OpKind::CreateStream : OpKind::CreateStorage;
            op->parent = parent;
            op->name = Pick(rng, names);
            return true;
        case 1:  // rename onto a sibling
            if (names.size() < 2) return false;
            op->kind = OpKind::Rename;
            op->parent = parent;
            op->name = names[0];
            op->new_name = names[1];
            return true;
        case 2:  // destroy or write something that is not there
            op->kind = Chance(rng, 0.5) ? OpKind::Destroy : OpKind::Write;
            op->parent = parent;
            op->name = FreshName(rng, p);
            op->size = 10;
            return true;
        case 3: {  // move a storage into itself
            std::vector<Path> candidates;
            for (const auto& s : storages)
                if (!s.empty() && !AnyOpen(model, *Find(model.root, s))) candidates.push_back(s);
            if (candidates.empty()) return false;
            const Path& element = Pick(rng, candidates);
            op->kind = Chance(rng, 0.5) ? OpKind::Move : OpKind::Copy;
            op->parent = Path(element.begin(), element.end() - 1);
            op->name = element.back();
            // Source and destination are the same storage, which ApplyToModel answers with
            // STG_E_ACCESSDENIED.
            op->dest = element;
            op->new_name = u"Inside";
            return true;
        }
        default: {  // move or copy onto a taken name
            if (streams.empty()) return false;
            const Path& element = Pick(rng, streams);
            if (AnyOpen(model, *Find(model.root, element))) return false;
            const Path& dest = Pick(rng, storages);
            const Node& d = *Find(model.root, dest);
            if (d.children.empty()) return false;
            op->kind = Chance(rng, 0.5) ? OpKind::Move : OpKind::Copy;
            op->parent = Path(element.begin(), element.end() - 1);
            op->name = element.back();
            op->dest = dest;
            op->new_name = d.children.begin()->first;
            // Moving or copying a stream onto its own name in its own storage is turned down here.
            // op is already filled in by then, so NextOperation has to set every field its chosen
            // kind uses again.
            return op->parent != dest || op->new_name != op->name;
        }
    }
}

}  // namespace

std::string Describe(const Operation& op) {
    std::string out = KindName(op.kind);
    if (op.kind == OpKind::Commit) return out;
    out += " \"" + PathText(Child(op.parent, op.name)) + "\"";
    switch (op.kind) {
        case OpKind::Write: out += " at " + std::to_string(op.offset) + ", " + std::to_string(op.size) + " bytes"; break;
        case OpKind::SetSize: out += " to " + std::to_string(op.size); break;
        case OpKind::Rename: out += " to \"" + NameText(op.new_name) + "\""; break;
        case OpKind::Move:
        case OpKind::Copy: out += " to \"" + PathText(Child(op.dest, op.new_name)) + "\""; break;
        default: break;
    }
    return out;
}

std::string WriteData(const Operation& op) {
    std::string data(op.size, '\0');
    std::uint64_t state = op.data_seed;
    for (std::size_t i = 0; i < data.size(); i += 8) {
        const std::uint64_t v = SplitMix(state);
        // Eight bytes come from each value, lowest first. For size 10 the first value fills bytes
        // 0 to 7 and the second only 8 and 9, so a shorter write with the same seed is a prefix of
        // a longer one.
        for (std::size_t k = 0; k < 8 && i + k < data.size(); ++k) data[i + k] = static_cast<char>(v >> (8 * k));
    }
    return data;
}

// The stacked pointers stay valid because no node is added or removed during the walk. In a
// default Model the root gets id 1.
void AssignIds(Model* model) {
    std::vector<Node*> pending{&model->root};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        node->id = model->next_id++;
        for (auto& [name, child] : node->children) pending.push_back(&child);
    }
}

Operation NextOperation(std::mt19937_64& rng, const Model& model, const GeneratorLimits& limits) {
    std::vector<Path> storages, streams;
    ListPaths(model.root, &storages, &streams);
    const std::size_t elements = CountElements(model.root) - 1;
    const std::size_t total = TotalBytes(model.root);
    const bool room = elements < limits.max_elements;
    // Both limits are tested on the tree as it is now, so one write can still carry the total past
    // max_total_bytes; after that, writes and size changes no longer add bytes.
    const bool bytes_room = total < limits.max_total_bytes;

    Operation op;
    op.data_seed = static_cast<std::uint32_t>(rng());
    // The chance is drawn only when failing operations are allowed, so the flag changes the
    // sequence a seed gives. When no failing operation is found, an ordinary one is picked below.
    if (limits.failing_operations && Chance(rng, 0.12) && FailingOperation(rng, model, storages, streams, &op))
        return op;

    // Parents for new storages: with max_depth 3 a storage may be made inside one at depth 2 but
    // not at depth 3. Streams go into any storage.
    std::vector<Path> shallow;
    for (const auto& s : storages)
        if (s.size() < limits.max_depth) shallow.push_back(s);

    for (;;) {
        // The roll weights the kinds in percent: 12 create a stream, 5 a storage, 3 replace, 30
        // write, 13 resize, 10 rename, 7 destroy, 8 move, 8 copy and 4 commit. A kind the model
        // cannot offer rolls again, which raises the share of the others; commit needs nothing, so
        // the loop can end even on an empty tree.
        const std::uint64_t roll = Uniform(rng, 0, 99);
        if (roll < 12) {
            if (!room) continue;
            op.kind = OpKind::CreateStream;
            op.parent = Pick(rng, storages);
            op.name = FreshName(rng, *Find(model.root, op.parent));
            return op;
        }
        if (roll < 17) {
            if (!room || shallow.empty()) continue;
            op.kind = OpKind::CreateStorage;
            op.parent = Pick(rng, shallow);
            op.name = FreshName(rng, *Find(model.root, op.parent));
            return op;
        }
        if (roll < 20) {
            if (elements == 0) continue;
            const Path& parent = Pick(rng, storages);
            const Node& p = *Find(model.root, parent);
            if (p.children.empty()) continue;
            op.kind = OpKind::ReplaceWithStream;
            op.parent = parent;
            auto it = p.children.begin();
            std::advance(it, Uniform(rng, 0, p.children.size() - 1));
            op.name = it->first;
            return op;
        }
        if (roll < 50) {
            if (streams.empty()) continue;
            const Path& stream = Pick(rng, streams);
            const std::uint64_t current = Find(model.root, stream)->bytes.size();
            op.kind = OpKind::Write;
            op.parent = Path(stream.begin(), stream.end() - 1);
            op.name = stream.back();
            op.size = RandomWriteSize(rng);
            const std::uint64_t where = Uniform(rng, 0, 9);
            op.offset = where < 5 ? Uniform(rng, 0, current) : where < 8 ? current : current + Uniform(rng, 1, 3000);
            if (!bytes_room) {
                // With no bytes to spare the write stays inside the stream: at 1000 bytes, offset
                // 900 and size 500 become 100 bytes. An offset at the end gives an empty write.
                op.offset = Uniform(rng, 0, current);
                op.size = std::min<std::uint64_t>(op.size, current - op.offset);
            }
            return op;
        }
        if (roll < 63) {
            if (streams.empty()) continue;
            const Path& stream = Pick(rng, streams);
            const std::uint64_t current = Find(model.root, stream)->bytes.size();
            op.kind = OpKind::SetSize;
            op.parent = Path(stream.begin(), stream.end() - 1);
            op.name = stream.back();
            op.size = RandomNewSize(rng, current);
            if (!bytes_room) op.size = std::min(op.size, current);
            return op;
        }
        if (roll < 73) {
            if (elements == 0) continue;
            const Path& parent = Pick(rng, storages);
            const Node& p = *Find(model.root, parent);
            if (p.children.empty()) continue;
            auto it = p.children.begin();
            std::advance(it, Uniform(rng, 0, p.children.size() - 1));
            // ApplyToModel refuses to rename an open element, so the roll is repeated instead.
            if (model.open.count(it->second.id)) continue;
            op.kind = OpKind::Rename;
            op.parent = parent;
            op.name = it->first;
            op.new_name = FreshName(rng, p);
            return op;
        }
        if (roll < 80) {
            if (elements == 0) continue;
            const Path& parent = Pick(rng, storages);
            const Node& p = *Find(model.root, parent);
            if (p.children.empty()) continue;
            auto it = p.children.begin();
            std::advance(it, Uniform(rng, 0, p.children.size() - 1));
            op.kind = OpKind::Destroy;
            op.parent = parent;
            op.name = it->first;
            return op;
        }
        if (roll < 96) {
            if (elements == 0) continue;
            std::vector<Path> all = streams;
            // The first storage is the root, which has no parent to be moved out of; skipping it
            // also keeps the element path non-empty for the split below.
            all.insert(all.end(), storages.begin() + 1, storages.end());
            const Path& element = Pick(rng, all);
            const Node& e = *Find(model.root, element);
            if (model.open.count(e.id)) continue;
            op.kind = roll < 88 ? OpKind::Move : OpKind::Copy;
            // A copy adds the element and its whole subtree: with 38 elements and a limit of 40, a
            // storage holding two streams counts as three and is too much. A move leaves the count
            // as it is.
            if (op.kind == OpKind::Copy && (!room || !bytes_room || elements + CountElements(e) > limits.max_elements))
                continue;
            std::vector<Path> dests;
            // A storage may not go into itself or below itself. The height keeps the subtree
            // within the depth: with max_depth 3, a storage holding a stream (height 1) fits into
            // a storage at depth 2, since 2 + 1 < 4, but not at depth 3.
            for (const auto& s : storages)
                if (!(e.storage && IsPrefix(element, s)) && s.size() + Height(e) < limits.max_depth + 1) dests.push_back(s);
            if (dests.empty()) continue;
            op.parent = Path(element.begin(), element.end() - 1);
            op.name = element.back();
            op.dest = Pick(rng, dests);
            op.new_name = FreshName(rng, *Find(model.root, op.dest));
            return op;
        }
        op.kind = OpKind::Commit;
        return op;
    }
}

// Every check comes before the first change, so a failing operation leaves the tree and next_id
// untouched. The order of the checks decides which code wins when several apply, so reordering
// them changes what the engine is expected to return.
Expected ApplyToModel(Model* model, const Operation& op) {
    Expected result;
    if (op.kind == OpKind::Commit) return result;
    Node* parent = Find(model->root, op.parent);
    if (!parent || !parent->storage) return {STG_E_FILENOTFOUND, {}};
    auto it = parent->children.find(op.name);
    Node* element = it == parent->children.end() ? nullptr : &it->second;
    switch (op.kind) {
        case OpKind::CreateStream:
        case OpKind::CreateStorage: {
            if (element) return {STG_E_FILEALREADYEXISTS, {}};
            Node& node = parent->children[op.name];
            node.storage = op.kind == OpKind::CreateStorage;
            node.id = model->next_id++;
            return result;
        }
        case OpKind::ReplaceWithStream: {
            if (element) {
                // The ids are collected while the subtree still exists. The new stream gets its
                // own id even under the old name, so objects open on the old element are not taken
                // for it.
                CollectIds(*element, &result.removed);
                parent->children.erase(it);
            }
            Node& node = parent->children[op.name];
            node.id = model->next_id++;
            return result;
        }
        case OpKind::Write:
        case OpKind::SetSize: {
            if (!element || element->storage) return {STG_E_FILENOTFOUND, {}};
            if (model->open.count(element->id)) return {STG_E_ACCESSDENIED, {}};
            std::string& bytes = element->bytes;
            if (op.kind == OpKind::SetSize) {
                bytes.resize(op.size, '\0');
            } else if (op.size > 0) {
                // A gap is filled with zeros: writing 20 bytes at 150 into 100 bytes resizes to
                // 170 and leaves bytes 100 to 149 zero. An empty write skips this, so it never
                // extends the stream.
                if (bytes.size() < op.offset + op.size) bytes.resize(op.offset + op.size, '\0');
                const std::string data = WriteData(op);
                std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(op.offset));
            }
            return result;
        }
        case OpKind::Rename: {
            if (!element) return {STG_E_FILENOTFOUND, {}};
            if (model->open.count(element->id)) return {STG_E_ACCESSDENIED, {}};
            if (parent->children.count(op.new_name)) return {STG_E_FILEALREADYEXISTS, {}};
            // The node is moved out before its entry is erased and keeps its ids, so objects open
            // below it still match.
            Node moved = std::move(*element);
            parent->children.erase(it);
            parent->children.emplace(op.new_name, std::move(moved));
            return result;
        }
        case OpKind::Destroy:
            if (!element) return {STG_E_FILENOTFOUND, {}};
            CollectIds(*element, &result.removed);
            parent->children.erase(it);
            return result;
        case OpKind::Move:
        case OpKind::Copy: {
            if (!element) return {STG_E_FILENOTFOUND, {}};
            Node* dest = Find(model->root, op.dest);
            if (!dest || !dest->storage) return {STG_E_FILENOTFOUND, {}};
            std::vector<std::uint64_t> inside;
            CollectIds(*element, &inside);
            // Asked before the open and name checks, so this refusal wins over a taken name.
            if (std::find(inside.begin(), inside.end(), dest->id) != inside.end()) return {STG_E_ACCESSDENIED, {}};
            if (model->open.count(element->id)) return {STG_E_ACCESSDENIED, {}};
            if (dest->children.count(op.new_name)) return {STG_E_FILEALREADYEXISTS, {}};
            Node copy;
            // The copy is made before the erase that would destroy its source. A move gets fresh
            // ids as well, and the old ones go to removed, so an object open on anything inside
            // counts as reverted. dest lies outside the element and survives the erase.
            CopyWithFreshIds(*element, &copy, &model->next_id);
            if (op.kind == OpKind::Move) {
                result.removed = inside;
                parent->children.erase(it);
            }
            dest->children.emplace(op.new_name, std::move(copy));
            return result;
        }
        case OpKind::Commit: break;
    }
    return result;
}

HRESULT ApplyToEngine(IStorage* root, const Operation& op) {
    if (op.kind == OpKind::Commit) return root->Commit(STGC_DEFAULT);
    ComPtr<IStorage> parent;
    HRESULT hr = OpenStoragePath(root, op.parent, kReadWrite, &parent);
    if (FAILED(hr)) return hr;
    const OLECHAR* name = op.name.c_str();
    switch (op.kind) {
        case OpKind::CreateStream:
        case OpKind::ReplaceWithStream: {
            ComPtr<IStream> stream;
            const DWORD mode = kReadWrite | (op.kind == OpKind::ReplaceWithStream ? STGM_CREATE : 0);
            return parent->CreateStream(name, mode, 0, 0, stream.Out());
        }
        case OpKind::CreateStorage: {
            ComPtr<IStorage> storage;
            return parent->CreateStorage(name, kReadWrite, 0, 0, storage.Out());
        }
        case OpKind::Write:
        case OpKind::SetSize: {
            ComPtr<IStream> stream;
            hr = parent->OpenStream(name, nullptr, kReadWrite, 0, stream.Out());
            if (FAILED(hr)) return hr;
            if (op.kind == OpKind::SetSize) {
                ULARGE_INTEGER size;
                size.QuadPart = op.size;
                return stream->SetSize(size);
            }
            LARGE_INTEGER move;
            move.QuadPart = static_cast<LONGLONG>(op.offset);
            hr = stream->Seek(move, STREAM_SEEK_SET, nullptr);
            if (FAILED(hr)) return hr;
            const std::string data = WriteData(op);
            ULONG written = 0;
            hr = stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
            // A success code with fewer bytes than asked would leave the stream different from the
            // model, so it counts as a failure.
            if (SUCCEEDED(hr) && written != data.size()) return E_UNEXPECTED;
            return hr;
        }
        case OpKind::Rename: return parent->RenameElement(name, op.new_name.c_str());
        case OpKind::Destroy: return parent->DestroyElement(name);
        case OpKind::Move:
        case OpKind::Copy: {
            ComPtr<IStorage> dest;
            // parent is still held open here. A destination at or below it is reached from that
            // object instead of opening the same storage a second time from root: parent A and
            // dest A/B/C leave B/C to walk, and dest A leaves an empty path.
            if (IsPrefix(op.parent, op.dest))
                hr = OpenStoragePath(parent.get(), Path(op.dest.begin() + static_cast<std::ptrdiff_t>(op.parent.size()), op.dest.end()),
                                     kReadWrite, &dest);
            else
                hr = OpenStoragePath(root, op.dest, kReadWrite, &dest);
            if (FAILED(hr)) return hr;
            return parent->MoveElementTo(name, dest.get(), op.new_name.c_str(),
                                         op.kind == OpKind::Move ? STGMOVE_MOVE : STGMOVE_COPY);
        }
        case OpKind::Commit: break;
    }
    return E_UNEXPECTED;
}

}  // namespace hardening
