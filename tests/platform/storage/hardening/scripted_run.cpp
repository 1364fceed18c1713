/*
 * Builds the fixed list of steps for the scripted run and decides whether a byte image of the file
 * is acceptable. An image is placed in a fresh memory file system, checked if the judge asks for
 * it, opened read-only and read into a Node tree. That tree is compared with the states the caller
 * would accept, and an empty string means that one of them matched. A failure in checking, opening
 * or reading is reported at once, before any comparison.
 */
#include "tests/platform/storage/hardening/scripted_run.h"

#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/engine_access.h"

namespace hardening {

namespace {

// The seed depends only on offset and size, so each run of the script asks for the same data: 90
// and 50 give 90 * 7919 + 50 = 712760.
Operation Op(OpKind kind, Path parent, std::u16string name, std::uint64_t offset = 0, std::uint64_t size = 0) {
    Operation op;
    op.kind = kind;
    op.parent = std::move(parent);
    op.name = std::move(name);
    op.offset = offset;
    op.size = size;
    op.data_seed = static_cast<std::uint32_t>(offset * 7919 + size);
    return op;
}

// An empty dest is the root, since a Path lists the names below it.
Operation Named(OpKind kind, Path parent, std::u16string name, std::u16string new_name, Path dest = {}) {
    Operation op = Op(kind, std::move(parent), std::move(name));
    op.new_name = std::move(new_name);
    op.dest = std::move(dest);
    return op;
}

}  // namespace

// The order matters, as later steps name elements that earlier ones created, renamed or moved:
// Small becomes Renamed, then Moved inside Folder, and goes away with Outer. An empty optional is
// a reopen. A step added in the middle has to leave the names that the following steps use.
std::vector<Step> Script() {
    return {
        {Op(OpKind::CreateStream, {}, u"Small")},
        {Op(OpKind::Write, {}, u"Small", 0, 100)},
        {Op(OpKind::CreateStorage, {}, u"Folder")},
        {Op(OpKind::CreateStream, {u"Folder"}, u"Grows")},
        {Op(OpKind::Write, {u"Folder"}, u"Grows", 0, 3000)},
        {Op(OpKind::Write, {u"Folder"}, u"Grows", 2500, 3000)},  // crosses 4096: out of the mini stream
        {Op(OpKind::CreateStream, {}, u"Big")},
        {Op(OpKind::Write, {}, u"Big", 0, 20000)},
        {Op(OpKind::Commit, {}, u"")},
        {std::nullopt},
        {Op(OpKind::SetSize, {}, u"Big", 0, 4000)},  // back into the mini stream
        {Op(OpKind::SetSize, {u"Folder"}, u"Grows", 0, 9000)},
        {Op(OpKind::Write, {}, u"Small", 90, 50)},
        {Named(OpKind::Rename, {}, u"Small", u"Renamed")},
        {Named(OpKind::Copy, {}, u"Big", u"BigCopy", {u"Folder"})},
        {Named(OpKind::Move, {}, u"Renamed", u"Moved", {u"Folder"})},
        {Op(OpKind::ReplaceWithStream, {}, u"Big")},
        {Op(OpKind::Write, {}, u"Big", 0, 6000)},
        {Op(OpKind::Destroy, {u"Folder"}, u"BigCopy")},
        {std::nullopt},
        {Op(OpKind::CreateStorage, {u"Folder"}, u"Inner")},
        {Named(OpKind::Move, {}, u"Folder", u"Outer", {})},
        {Op(OpKind::Destroy, {}, u"Outer")},
        // Frees Big's sectors, then outgrows what a file opened as a large
        // one may take before it is checked whole: until the next sync the
        // state before the change, which used them, may be what the disk
        // keeps.
        {Op(OpKind::CreateStream, {}, u"Large")},
        {Op(OpKind::Destroy, {}, u"Big")},
        {Op(OpKind::Write, {}, u"Large", 0, 40000)},
        {Op(OpKind::Commit, {}, u"")},
    };
}

namespace {

// Opens bytes as they would stand on disk; "" and the tree, or the defect.
std::string ReadImage(const std::vector<std::uint8_t>& bytes, Judge judge, Node* tree) {
    // Declared before root, so the storage is released before the file system it was opened from.
    storage::MemoryFileSystem fs;
    fs.SetBytes(kScriptPath, bytes);
    // Under kReadable the list stays empty and the image goes straight to opening.
    const std::vector<std::string> problems =
        judge == Judge::kSound ? storage::CheckCompoundFile(fs, kScriptPath) : std::vector<std::string>{};
    if (!problems.empty()) return "the check found: " + problems.front();
    ComPtr<IStorage> root;
    std::string error;
    const HRESULT hr = storage::OpenCompoundFile(fs, kScriptPath, STGM_READ | STGM_SHARE_DENY_WRITE, root.Out(), &error);
    if (FAILED(hr)) return "opening failed with " + HrText(hr) + " " + error;
    std::string problem;
    if (FAILED(ReadTree(root.get(), tree, &problem))) return "reading failed: " + problem;
    return {};
}

}  // namespace

std::string ImageHolds(const std::vector<std::uint8_t>& bytes, const Node& before, const Node& after, Judge judge) {
    Node tree;
    if (std::string bad = ReadImage(bytes, judge, &tree); !bad.empty()) return bad;
    const std::string d1 = FirstDifference(before, tree);
    const std::string d2 = FirstDifference(after, tree);
    // Either state will do, so a difference is reported only when both comparisons found one.
    if (d1.empty() || d2.empty()) return {};
    return "against the state before: " + d1 + "; against the state after: " + d2;
}

std::string ImageHoldsOneOf(const std::vector<std::uint8_t>& bytes, const std::vector<Node>& states,
                            std::size_t* which) {
    Node tree;
    if (std::string bad = ReadImage(bytes, Judge::kSound, &tree); !bad.empty()) return bad;
    // The first match wins, so among equal states the lowest index is returned. When nothing
    // matches, *which keeps its old value.
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (FirstDifference(states[i], tree).empty()) {
            *which = i;
            return {};
        }
    }
    // The message counts states from 1, while *which counts from 0. It gives the difference from
    // each state in turn.
    std::string why = "none of " + std::to_string(states.size()) + " states";
    for (std::size_t i = 0; i < states.size(); ++i)
        why += "; against state " + std::to_string(i + 1) + ": " + FirstDifference(states[i], tree);
    return why;
}

// The inner call takes an Operation and so picks another overload; it does not recurse.
std::string Describe(const Step& step) { return step.op ? Describe(*step.op) : "reopen"; }

}  // namespace hardening
