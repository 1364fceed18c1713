// Groups of changes (StgBeginChanges, StgEndChanges, StgAbandonChanges):
// nothing reaches the disk before the outermost end, which writes the group
// with one sync; an abandon at any depth puts the file back as it was, in
// memory and on disk, and keeps it usable; the misuse codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/storage/os/faulty_file_system.h"
#include "platform/storage/storage.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::EngineTest;
using storage_test::kCreateRW;
using storage_test::kOpenRW;
using storage_test::Pattern;

// A failed read is recorded without stopping the test, and whatever was read by then comes back,
// so the caller's comparison still runs.
storage_test::Tree TreeOf(IStorage* root) {
    storage_test::Tree tree;
    EXPECT_EQ(storage_test::ReadTree(root, &tree), S_OK);
    return tree;
}

// The tree a copy of the bytes holds.
storage_test::Tree TreeOnDisk(const std::vector<std::uint8_t>& bytes) {
    // The bytes go into a file system of their own, so the open and the check work on a copy and
    // cannot disturb the file the test still holds open.
    storage::MemoryFileSystem copy;
    copy.SetBytes("/copy.cfb", bytes);
    ComPtr<IStorage> root;
    EXPECT_EQ(storage::OpenCompoundFile(copy, "/copy.cfb", storage_test::kOpenRead, root.Out()), S_OK);
    EXPECT_EQ(storage::CheckCompoundFile(copy, "/copy.cfb"), std::vector<std::string>());
    // If the open failed, root is empty; an empty tree is returned instead of reading through a
    // null pointer.
    return root ? TreeOf(root.get()) : storage_test::Tree{};
}

// Streams and storages are the only parts compared, so two trees count as the same whatever else
// differs in their files.
bool SameTree(const storage_test::Tree& a, const storage_test::Tree& b) {
    return a.streams == b.streams && a.storages == b.storages;
}

// A seek by zero from the current position reports the seek pointer without moving it.
std::uint64_t Position(IStream* stream) {
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at), S_OK);
    return at.QuadPart;
}

class ChangeGroupTest : public EngineTest {};

TEST_F(ChangeGroupTest, NothingReachesTheDiskBeforeTheOutermostEnd) {
    const std::vector<std::uint8_t> before = fs_.Bytes(kPath);
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    // The second begin nests inside the first, so the first end below is an inner one and only the
    // second end may write the header.
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    ComPtr<IStorage> folder = MakeStorage(root_.get(), u"Folder");
    MakeStream(folder.get(), u"Small", Pattern(100, 1));
    MakeStream(root_.get(), u"Large", Pattern(10000, 2));
    EXPECT_EQ(StreamBytes(folder.get(), u"Small"), Pattern(100, 1)) << "reads see the group's changes";
    ASSERT_EQ(StgEndChanges(root_.get()), S_OK);
    std::vector<std::uint8_t> now = fs_.Bytes(kPath);
    // The group may already have added sectors past the old end of the file. Cutting the copy to
    // the old length leaves the header and the sectors that existed before, and these must be
    // unchanged.
    now.resize(before.size());
    EXPECT_EQ(now, before) << "an inner end writes no header";
    ASSERT_EQ(StgEndChanges(root_.get()), S_OK);
    EXPECT_EQ(Problems(), std::vector<std::string>());
    folder.Reset();
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree tree = TreeOf(root_.get());
    EXPECT_EQ(tree.streams["Folder/Small"], Pattern(100, 1));
    EXPECT_EQ(tree.streams["Large"], Pattern(10000, 2));
}

// One sync for the group, where every call on its own syncs once.
TEST(ChangeGroupSyncTest, AGroupOfWritesSyncsOnce) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem faulty(memory);
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::CreateCompoundFile(faulty, "/sync.cfb", kCreateRW, 3, root.Out()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(u"S", kCreateRW, 0, 0, stream.Out()), S_OK);
    const std::vector<std::uint8_t> bytes = Pattern(64, 3);
    for (const bool grouped : {false, true}) {
        // The fault is set for sync number 2^30, far past the 100 made here, so it never strikes.
        // Arming serves to start the count again: without that the grouped round would see 101
        // syncs instead of 1.
        faulty.Arm(storage::Fault{storage::FaultKind::kSync, 1 << 30});
        if (grouped) {
            ASSERT_EQ(StgBeginChanges(root.get()), S_OK);
        }
        // Each write appends, because the seek pointer moves on by 64. In the first round the 64th
        // write brings the stream to 4096 bytes, where it leaves the mini stream for sectors of
        // its own, and that call too must sync just once.
        for (int i = 0; i < 100; ++i) ASSERT_EQ(stream->Write(bytes.data(), 64, nullptr), S_OK);
        if (grouped) {
            ASSERT_EQ(StgEndChanges(root.get()), S_OK);
        }
        EXPECT_EQ(faulty.Calls(storage::FaultKind::kSync), grouped ? 1 : 100) << (grouped ? "grouped" : "alone");
    }
}

TEST_F(ChangeGroupTest, AbandonPutsTheFileBackInMemoryAndOnDiskAndKeepsItUsable) {
    // 5000 bytes take regular sectors while the 300 of "Inner" lie in the mini stream, so the
    // abandon has to bring back both kinds.
    MakeStream(root_.get(), u"Old", Pattern(5000, 4));
    ComPtr<IStorage> keep = MakeStorage(root_.get(), u"Keep");
    MakeStream(keep.get(), u"Inner", Pattern(300, 5));
    keep.Reset();
    const storage_test::Tree tree_before = TreeOf(root_.get());
    ComPtr<IStream> old;
    ASSERT_EQ(root_->OpenStream(u"Old", nullptr, kOpenRW, 0, old.Out()), S_OK);
    LARGE_INTEGER ten{};
    ten.QuadPart = 10;
    // The pointer stands at 10 when the group begins. The write of 2000 bytes inside the group
    // moves it to 2010, and the abandon must return it to 10.
    ASSERT_EQ(old->Seek(ten, STREAM_SEEK_SET, nullptr), S_OK);
    const std::vector<std::uint8_t> disk_before = fs_.Bytes(kPath);

    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    // The stream is kept open so that the test can show what becomes of an object whose element
    // the abandon removes.
    ComPtr<IStream> fresh = MakeStream(root_.get(), u"New", Pattern(9000, 6));
    const std::vector<std::uint8_t> over = Pattern(2000, 7);
    ASSERT_EQ(old->Write(over.data(), static_cast<ULONG>(over.size()), nullptr), S_OK);
    ASSERT_EQ(root_->DestroyElement(u"Keep"), S_OK);
    ASSERT_EQ(root_->SetStateBits(0x5, 0xF), S_OK);
    ASSERT_EQ(StgAbandonChanges(root_.get()), S_OK);

    // These checks run before the matching end, so they show that the abandon itself does the
    // undoing and does not leave it to StgEndChanges.
    EXPECT_EQ(fs_.Bytes(kPath).size(), disk_before.size()) << "nothing added stays";
    EXPECT_TRUE(SameTree(TreeOnDisk(fs_.Bytes(kPath)), tree_before)) << "on disk";
    EXPECT_EQ(fresh->Write(over.data(), 1, nullptr), STG_E_REVERTED) << "an element the group made is gone";
    EXPECT_EQ(Position(old.get()), 10u) << "the seek pointer is back";
    std::vector<std::uint8_t> head(20);
    ULONG read = 0;
    ASSERT_EQ(old->Read(head.data(), 20, &read), S_OK);
    const std::vector<std::uint8_t> pattern = Pattern(5000, 4);
    // Bytes 10 to 29 were overwritten inside the group, so reading the old pattern here shows that
    // the contents came back along with the seek pointer.
    EXPECT_EQ(head, std::vector<std::uint8_t>(pattern.begin() + 10, pattern.begin() + 30));
    old.Reset();
    fresh.Reset();
    EXPECT_TRUE(SameTree(TreeOf(root_.get()), tree_before)) << "in memory";
    // An abandon does not close the group. The begin still needs its end, which returns E_ABORT;
    // with no group open the same call would return E_UNEXPECTED.
    EXPECT_EQ(StgEndChanges(root_.get()), E_ABORT);

    MakeStream(root_.get(), u"After", Pattern(700, 8));
    EXPECT_EQ(Problems(), std::vector<std::string>());
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree expected = tree_before;
    expected.streams["After"] = Pattern(700, 8);
    EXPECT_TRUE(SameTree(TreeOf(root_.get()), expected));
}

// The depth goes 1, 2, stays 2 through the abandon, then 1 and 0 with the two ends. Only the end
// that reaches 0 reports the loss, so a caller that looks at an inner end alone does not learn of
// it.
TEST_F(ChangeGroupTest, AnAbandonAtAnyDepthDoomsTheWholeGroup) {
    const std::vector<std::uint8_t> before = fs_.Bytes(kPath);
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    MakeStream(root_.get(), u"A", Pattern(100, 1));
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    ASSERT_EQ(StgAbandonChanges(root_.get()), S_OK);
    MakeStream(root_.get(), u"B", Pattern(100, 2));  // made after the abandon: dropped too
    EXPECT_EQ(StgEndChanges(root_.get()), S_OK) << "an inner end";
    EXPECT_EQ(StgEndChanges(root_.get()), E_ABORT) << "the outermost end of a doomed group";
    // "A" was made at depth 1, before the inner begin, and goes as well: the abandon is not
    // limited to the level it was called at.
    EXPECT_TRUE(TreeOf(root_.get()).streams.empty());
    EXPECT_EQ(fs_.Bytes(kPath), before);
    // A new group after it works as any other.
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    MakeStream(root_.get(), u"C", Pattern(100, 3));
    ASSERT_EQ(StgEndChanges(root_.get()), S_OK);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(TreeOf(root_.get()).streams.size(), 1u);
}

TEST_F(ChangeGroupTest, ObjectsOnDestroyedElementsWorkUntilTheGroupEnds) {
    MakeStream(root_.get(), u"X", Pattern(3000, 9));
    ComPtr<IStream> x;
    // Opened before the group begins, so the object belongs to an element that the disk already
    // holds.
    ASSERT_EQ(root_->OpenStream(u"X", nullptr, kOpenRW, 0, x.Out()), S_OK);
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    ASSERT_EQ(root_->DestroyElement(u"X"), S_OK);
    ComPtr<IStream> again;
    // The name is free at once for new opens, although the object opened earlier still reads the
    // old element.
    EXPECT_EQ(root_->OpenStream(u"X", nullptr, kOpenRW, 0, again.Out()), STG_E_FILENOTFOUND);
    EXPECT_EQ(storage_test::ReadAll(x.get()), Pattern(3000, 9)) << "still readable inside the group";
    MakeStream(root_.get(), u"X", Pattern(10, 1));  // a new element of that name
    ASSERT_EQ(StgEndChanges(root_.get()), S_OK);
    std::uint8_t byte = 0;
    // The old object must fail here and not pass over to the new "X", which has the same name but
    // is another element with 10 bytes.
    EXPECT_EQ(x->Read(&byte, 1, nullptr), STG_E_REVERTED);
    x.Reset();
    EXPECT_EQ(Problems(), std::vector<std::string>());
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(StreamBytes(root_.get(), u"X"), Pattern(10, 1));
}

// A call that fails inside a group changes nothing; the group's other
// changes stay and reach the disk at its end.
TEST_F(ChangeGroupTest, AFailedCallInsideAGroupLeavesTheRestOfTheGroup) {
    MakeStream(root_.get(), u"Data", Pattern(6000, 1));
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    MakeStream(root_.get(), u"Made", Pattern(200, 2));
    ComPtr<IStream> data;
    ASSERT_EQ(root_->OpenStream(u"Data", nullptr, kOpenRW, 0, data.Out()), S_OK);
    const std::vector<std::uint8_t> first = Pattern(1000, 3);
    ASSERT_EQ(data->Write(first.data(), 1000, nullptr), S_OK);
    // This leaves room for 4096 more bytes, far too little for the 200000 written next, so that
    // write fails while the group is open.
    fs_.SetCapacity(fs_.Bytes(kPath).size() + 4096);
    const std::vector<std::uint8_t> big = Pattern(200000, 4);
    EXPECT_EQ(data->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), STG_E_MEDIUMFULL);
    // The limit is lifted before the end, which has to write the group's remaining changes.
    fs_.SetCapacity(storage::MemoryFileSystem::kUnlimited);
    // The first write left the pointer at 1000, and the failed one must not move it, even by a
    // part of its bytes.
    EXPECT_EQ(Position(data.get()), 1000u);
    std::vector<std::uint8_t> expected = Pattern(6000, 1);
    // The first 1000 bytes come from the write that succeeded and the other 5000 are the old ones.
    // The size stays 6000, so nothing of the failed write shows.
    std::copy(first.begin(), first.end(), expected.begin());
    EXPECT_EQ(StreamBytes(root_.get(), u"Made"), Pattern(200, 2));
    data.Reset();
    EXPECT_EQ(StreamBytes(root_.get(), u"Data"), expected);
    ASSERT_EQ(StgEndChanges(root_.get()), S_OK);
    EXPECT_EQ(Problems(), std::vector<std::string>());
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(StreamBytes(root_.get(), u"Data"), expected);
    EXPECT_EQ(StreamBytes(root_.get(), u"Made"), Pattern(200, 2));
}

TEST_F(ChangeGroupTest, ARootReleasedInsideAGroupAbandonsIt) {
    const std::vector<std::uint8_t> before = fs_.Bytes(kPath);
    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    MakeStream(root_.get(), u"Lost", Pattern(20000, 1));
    // The stream made above was not kept, so this releases the root with the group still open and
    // no end called. The bytes must match in full, length included.
    root_.Reset();
    EXPECT_EQ(fs_.Bytes(kPath), before);
}

TEST_F(ChangeGroupTest, MisuseGetsACode) {
    ComPtr<IStorage> child = MakeStorage(root_.get(), u"Child");
    struct Case {
        const char* name;
        HRESULT (*call)(IStorage*);
        // A plain pointer that owns nothing: root_ and child must stay alive until the loop is
        // done.
        IStorage* on;
        HRESULT expected;
    };
    const Case cases[] = {
        {"EndOutsideAGroup", StgEndChanges, root_.get(), E_UNEXPECTED},
        {"AbandonOutsideAGroup", StgAbandonChanges, root_.get(), E_UNEXPECTED},
        {"BeginOnAChildStorage", StgBeginChanges, child.get(), STG_E_INVALIDPARAMETER},
        {"EndOnAChildStorage", StgEndChanges, child.get(), STG_E_INVALIDPARAMETER},
        {"AbandonOnAChildStorage", StgAbandonChanges, child.get(), STG_E_INVALIDPARAMETER},
        {"BeginOnNull", StgBeginChanges, nullptr, STG_E_INVALIDPOINTER},
    };
    // All cases share one root and run in order. A refused begin must not leave a group open, and
    // the first two cases need that none is open yet.
    for (const Case& c : cases) EXPECT_EQ(c.call(c.on), c.expected) << c.name;

    ASSERT_EQ(StgBeginChanges(root_.get()), S_OK);
    ComPtr<IRootStorage> switcher;
    ASSERT_EQ(root_->QueryInterface(IID_IRootStorage, reinterpret_cast<void**>(switcher.Out())), S_OK);
    // SwitchToFile takes a pointer to characters that are not const, so the name needs a buffer of
    // its own and not a literal.
    std::u16string other = u"/other.cfb";
    EXPECT_EQ(switcher->SwitchToFile(other.data()), STG_E_ACCESSDENIED) << "inside a group";
    // The refused switch leaves the group as it was, so it still ends normally.
    ASSERT_EQ(StgEndChanges(root_.get()), S_OK);
    switcher.Reset();
    child.Reset();

    ASSERT_NO_FATAL_FAILURE(Reopen(storage_test::kOpenRead));
    EXPECT_EQ(StgBeginChanges(root_.get()), STG_E_ACCESSDENIED) << "a file open for reading";
}

}  // namespace
