// A file with one stream whose chain is broken, opened for writing: every
// element is still listed, every other stream reads back, the broken one
// fails when it is opened or read with STG_E_DOCFILECORRUPT, and a change
// elsewhere in the file adds no damage: afterwards the broken stream fails
// as before and the strict check reports what it reported before.
#include <gtest/gtest.h>

#include <functional>

#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/cfb_builder.h"
#include "tests/platform/storage/hardening/engine_access.h"

namespace hardening {
namespace {

constexpr const char* kFile = "/broken.cfb";
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
// Structured storage wants child elements opened share-exclusive, even for reading, so the root's
// mode cannot be reused for them.
constexpr DWORD kChildRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Streams with different salts differ at every offset, so a read that lands in another stream's
// sectors shows up as wrong bytes.
Node Stream(std::size_t size, char salt) {
    Node n;
    n.bytes.resize(size);
    for (std::size_t i = 0; i < size; ++i) n.bytes[i] = static_cast<char>(i * 13 + salt);
    return n;
}

// Root: Big (10000 bytes), Alpha (300, mini), Dir {Inner 5000, Tiny 200 (mini),
// Other 6000}.
Node Tree() {
    Node root;
    root.storage = true;
    root.children[u"Big"] = Stream(10000, 1);
    root.children[u"Alpha"] = Stream(300, 2);
    Node& dir = root.children[u"Dir"];
    dir.storage = true;
    dir.children[u"Inner"] = Stream(5000, 3);
    dir.children[u"Tiny"] = Stream(200, 4);
    dir.children[u"Other"] = Stream(6000, 5);
    return root;
}

// For a stream under 4096 bytes, first is a mini sector number, so its damage has to go through
// SetMiniFat; for larger ones it is a regular sector and goes through SetFat.
struct BrokenCase {
    const char* name;
    Path broken;
    std::function<void(BuiltFile&, std::uint32_t first)> damage;  // first: the stream's first sector
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// The builder lays each stream out in consecutive sectors. Inner's 5000 bytes take 10 sectors: the
// loop sends the third back to the first, and the early end leaves 2 of the 10. Alpha's 300 bytes
// take 5 mini sectors, so s + 2 is its third. Sector 5000000 lies far outside this file of 48
// sectors.
const BrokenCase kCases[] = {
    {"InStorageLoopsBack", {u"Dir", u"Inner"}, [](BuiltFile& f, std::uint32_t s) { f.SetFat(f.Fat(f.Fat(s)), s); }},
    {"InStorageEndsEarly", {u"Dir", u"Inner"}, [](BuiltFile& f, std::uint32_t s) { f.SetFat(f.Fat(s), kEndOfChain); }},
    {"InStorageRunsIntoAFreeSector", {u"Dir", u"Inner"},
     [](BuiltFile& f, std::uint32_t s) { f.SetFat(s, kFreeSector); }},
    {"AtTheRootLeavesTheFile", {u"Big"}, [](BuiltFile& f, std::uint32_t s) { f.SetFat(f.Fat(s), 5000000); }},
    {"MiniChainLoops", {u"Alpha"}, [](BuiltFile& f, std::uint32_t s) { f.SetMiniFat(s + 2, s); }},
    {"MiniChainInStorageEndsEarly", {u"Dir", u"Tiny"}, [](BuiltFile& f, std::uint32_t s) { f.SetMiniFat(s, kEndOfChain); }},
};

std::vector<std::u16string> Names(IStorage* storage) {
    std::vector<std::u16string> names;
    ComPtr<IEnumSTATSTG> list;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The null check below then stops the walk.
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, list.Out()), S_OK);
    if (!list) return names;
    STATSTG stat;
    ULONG got = 0;
    // Next gives S_OK only when it delivers as many elements as were asked for, so S_FALSE at the
    // end of the list stops the loop.
    while (list->Next(1, &stat, &got) == S_OK && got == 1) {
        names.emplace_back(stat.pwcsName);
        // The enumerator allocates the name and the caller owns it; it is freed only after the
        // copy above.
        CoTaskMemFree(stat.pwcsName);
    }
    return names;
}

// The names come in the order of the tree's children, so comparing with Names checks the order of
// the listing as well as its content.
std::vector<std::u16string> NamesOf(const Node& node) {
    std::vector<std::u16string> names;
    for (const auto& [name, child] : node.children) names.push_back(name);
    return names;
}

// Opens and reads the stream at path; the first failure.
HRESULT ReadStream(IStorage* root, const Path& path, DWORD child_mode, std::string* bytes) {
    ComPtr<IStorage> parent;
    // The last name is split off as the stream, so the path must hold at least one name; a stream
    // at the root leaves an empty parent path.
    if (HRESULT hr = OpenStoragePath(root, Path(path.begin(), path.end() - 1), child_mode, &parent); FAILED(hr))
        return hr;
    ComPtr<IStream> stream;
    if (HRESULT hr = parent->OpenStream(path.back().c_str(), nullptr, child_mode, 0, stream.Out()); FAILED(hr))
        return hr;
    // A failed read is returned just like a failed open, so the caller accepts the damage being
    // noticed at either point.
    return ReadToEnd(stream.get(), bytes);
}

// Every storage lists what the tree holds, every stream but the broken one
// reads back, and the broken one fails with STG_E_DOCFILECORRUPT.
void ExpectEverythingButTheBrokenOne(IStorage* root, const Node& tree, const Path& broken, DWORD child_mode) {
    std::vector<Path> storages;
    std::vector<Path> streams;
    ListPaths(tree, &storages, &streams);
    for (const Path& path : storages) {
        ComPtr<IStorage> storage;
        ASSERT_EQ(OpenStoragePath(root, path, child_mode, &storage), S_OK) << PathText(path);
        EXPECT_EQ(Names(storage.get()), NamesOf(*Find(tree, path))) << "listing of " << PathText(path);
    }
    for (const Path& path : streams) {
        std::string bytes;
        const HRESULT hr = ReadStream(root, path, child_mode, &bytes);
        if (path == broken) {
            EXPECT_EQ(hr, STG_E_DOCFILECORRUPT) << PathText(path);
        } else {
            EXPECT_EQ(hr, S_OK) << PathText(path);
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print thousands of binary bytes
            // on a mismatch.
            EXPECT_TRUE(bytes == Find(tree, path)->bytes) << PathText(path) << " reads other bytes";
        }
    }
}

class BrokenElementTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenElementTest, HidesOnlyItselfAndChangesElsewhereAddNoDamage) {
    const BrokenCase& c = GetParam();
    Node tree = Tree();
    BuiltFile f = BuildCompoundFile(tree);
    // The start comes from the layout the builder recorded, so the damage hits the right chain
    // wherever the stream was placed.
    c.damage(f, f.entries[f.IndexOf(c.broken)].start);
    storage::MemoryFileSystem fs;
    fs.SetBytes(kFile, f.bytes);
    const std::vector<std::string> findings = storage::CheckCompoundFile(fs, kFile);
    // With no finding to begin with, the comparison at the end would not show that the damage was
    // there at all.
    ASSERT_FALSE(findings.empty()) << "the damage is not seen";

    {
        // The scope releases the writing root before the file is opened again, so the second open
        // works from the stored bytes and not beside a live writer.
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kFile, kReadWrite, root.Out()), S_OK);
        ExpectEverythingButTheBrokenOne(root.get(), tree, c.broken, kReadWrite);
        // Changes beside the broken stream and in its storage: new streams
        // (one in the mini stream), one rewritten, one removed.
        ComPtr<IStorage> dir;
        ASSERT_EQ(OpenStoragePath(root.get(), {u"Dir"}, kReadWrite, &dir), S_OK);
        ComPtr<IStream> added;
        ASSERT_EQ(dir->CreateStream(u"Added", kReadWrite | STGM_CREATE, 0, 0, added.Out()), S_OK);
        // This needs 40 sectors and so tests which ones are taken as free: in
        // InStorageRunsIntoAFreeSector the FAT marks Inner's first sector free while the directory
        // still starts Inner there.
        const Node fresh = Stream(20000, 9);
        ULONG done = 0;
        ASSERT_EQ(added->Write(fresh.bytes.data(), static_cast<ULONG>(fresh.bytes.size()), &done), S_OK);
        // An element that is still open cannot be opened a second time, so each stream is let go
        // before the helper reads it.
        added.Reset();
        // The model follows each change to the file, so the same helper can check the new state.
        tree.children[u"Dir"].children[u"Added"] = fresh;
        ASSERT_EQ(root->CreateStream(u"Note", kReadWrite | STGM_CREATE, 0, 0, added.Out()), S_OK);
        const Node note = Stream(700, 8);  // in the mini stream
        ASSERT_EQ(added->Write(note.bytes.data(), static_cast<ULONG>(note.bytes.size()), &done), S_OK);
        added.Reset();
        tree.children[u"Note"] = note;
        ComPtr<IStream> rewritten;
        ASSERT_EQ(dir->OpenStream(u"Other", nullptr, kReadWrite, 0, rewritten.Out()), S_OK);
        // Same length as before but another salt: the content changes while the size stays at
        // 6000.
        const Node other = Stream(6000, 7);
        ASSERT_EQ(rewritten->Write(other.bytes.data(), static_cast<ULONG>(other.bytes.size()), &done), S_OK);
        rewritten.Reset();
        tree.children[u"Dir"].children[u"Other"] = other;
        // When Big is the broken stream it stays, because the checks below still expect it to be
        // listed and to fail.
        if (c.broken != Path{u"Big"}) {
            ASSERT_EQ(root->DestroyElement(u"Big"), S_OK);
            tree.children.erase(u"Big");
        }
        dir.Reset();
        ASSERT_EQ(root->Commit(0), S_OK);
        ExpectEverythingButTheBrokenOne(root.get(), tree, c.broken, kReadWrite);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kFile, kRead, root.Out()), S_OK);
    ExpectEverythingButTheBrokenOne(root.get(), tree, c.broken, kChildRead);
    // The whole lists are compared, so a finding that is new, gone or changed fails the test.
    EXPECT_EQ(storage::CheckCompoundFile(fs, kFile), findings);
}

INSTANTIATE_TEST_SUITE_P(Damage, BrokenElementTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hardening
