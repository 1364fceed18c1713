// Times stored in streams' directory entries (libgsf writes them): Stat and
// SetElementTimes keep to the rule that streams have no times, every change
// of the file keeps the stored ones, and StgGetEntryTimes/StgSetEntryTimes
// reach them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/storage/storage.h"
#include "tests/platform/storage/engine_fixture.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {

using storage_test::kChildRead;
using storage_test::kOpenRW;
using storage_test::Pattern;

// "big.bin" in the corpus's gsf-tree.cfb, as libgsf stored it.
constexpr std::uint64_t kGsfModified = 0x01DA3D285848C080;

// Widened before the shift, since shifting a 32-bit value by 32 is undefined. Low 1 and high 2
// give 0x200000001.
std::uint64_t Ticks(const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// Finds the number by opening the stream and asking Stat, so the stream must not be held open by
// the caller. If the open fails the result is 0, the root's entry.
DWORD EntryOf(IStorage* parent, const char16_t* name) {
    ComPtr<IStream> stream;
    EXPECT_EQ(parent->OpenStream(name, nullptr, kChildRead, 0, stream.Out()), S_OK);
    STATSTG stat{};
    if (stream) {
        EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    }
    return stat.reserved;
}

// Gives the creation time first and the modification time second. It opens the stream through
// EntryOf, so the caller has to release its own pointer to it beforehand.
std::pair<std::uint64_t, std::uint64_t> StoredTimes(IStorage* parent, const char16_t* name) {
    FILETIME created{}, modified{};
    EXPECT_EQ(StgGetEntryTimes(parent, EntryOf(parent, name), &created, &modified), S_OK);
    return {Ticks(created), Ticks(modified)};
}

class EntryTimesTest : public storage_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The base class has just created an empty file. It is closed, its bytes are replaced by
        // those of the corpus file, and the reopen then reads the new content.
        root_.Reset();
        fs_.SetBytes(kPath, storage_test::FileBytes(storage_test::CorpusDir() + "/real/gsf-tree.cfb"));
        ASSERT_NO_FATAL_FAILURE(Reopen());
    }
};

TEST_F(EntryTimesTest, StatShowsNoneButTheStoredTimesAreReachable) {
    ComPtr<IStream> stream;
    ASSERT_EQ(root_->OpenStream(u"big.bin", nullptr, kChildRead, 0, stream.Out()), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(Ticks(stat.mtime), 0u);
    EXPECT_EQ(Ticks(stat.ctime), 0u);
    // Released because StoredTimes opens the same stream again with exclusive sharing.
    stream.Reset();
    EXPECT_EQ(StoredTimes(root_.get(), u"big.bin").second, kGsfModified);

    // Any time different from the stored one will do: the call reports success, and only an
    // unchanged stored value shows that it wrote nothing.
    const FILETIME other{1, 2};
    EXPECT_EQ(root_->SetElementTimes(u"big.bin", &other, nullptr, &other), S_OK);
    EXPECT_EQ(StoredTimes(root_.get(), u"big.bin").second, kGsfModified) << "SetElementTimes stores nothing";
}

// Whatever a change rewrites, the streams it does not touch keep their times.
TEST_F(EntryTimesTest, ChangesKeepTheTimesOfStreamsTheyDoNotTouch) {
    // Each change works on the root it is given and releases what it opened before it returns. The
    // last case renames the stream to its own name, so that the check can still find it as
    // "big.bin".
    const struct {
        const char* name;
        std::function<void(IStorage*)> change;
    } cases[] = {
        {"StorageAdded", [this](IStorage* root) { MakeStorage(root, u"new"); }},
        {"SiblingDestroyed", [](IStorage* root) { EXPECT_EQ(root->DestroyElement(u"empty.dat"), S_OK); }},
        {"SiblingRenamed", [](IStorage* root) { EXPECT_EQ(root->RenameElement(u"empty.dat", u"renamed"), S_OK); }},
        {"StreamItselfWritten",
         [](IStorage* root) {
             ComPtr<IStream> stream;
             EXPECT_EQ(root->OpenStream(u"big.bin", nullptr, kOpenRW, 0, stream.Out()), S_OK);
             const std::vector<std::uint8_t> bytes = Pattern(100, 3);
             EXPECT_EQ(stream->Write(bytes.data(), 100, nullptr), S_OK);
         }},
        {"StreamItselfRenamed", [](IStorage* root) { EXPECT_EQ(root->RenameElement(u"big.bin", u"big.bin"), S_OK); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run again for each case to put the corpus bytes back, so that no change carries over
        // into the next case.
        ASSERT_NO_FATAL_FAILURE(SetUp());
        c.change(root_.get());
        // Reopening makes the check read what was written to the file and not what the open
        // objects remember.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        EXPECT_EQ(StoredTimes(root_.get(), u"big.bin").second, kGsfModified);
    }
}

TEST_F(EntryTimesTest, StoredTimesAreSetForStreamsAndStorages) {
    MakeStream(root_.get(), u"copy", Pattern(10, 1));
    ComPtr<IStorage> folder = MakeStorage(root_.get(), u"folder");
    folder.Reset();
    // The two differ in their low halves, so a mix-up of creation and modification time would be
    // noticed. Created comes to 0x01D0000011111111 as one number.
    const FILETIME created{0x11111111, 0x01D00000}, modified{0x22222222, 0x01D00000};
    ASSERT_EQ(StgSetEntryTimes(root_.get(), EntryOf(root_.get(), u"copy"), &created, &modified), S_OK);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(StoredTimes(root_.get(), u"copy"), std::make_pair(Ticks(created), Ticks(modified)));
    STATSTG stat{};
    ComPtr<IStream> stream;
    ASSERT_EQ(root_->OpenStream(u"copy", nullptr, kChildRead, 0, stream.Out()), S_OK);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(Ticks(stat.mtime), 0u) << "Stat still shows none";
    stream.Reset();

    // EntryOf opens streams only, so the folder's number is read from its own Stat.
    ASSERT_EQ(root_->OpenStorage(u"folder", nullptr, kOpenRW, nullptr, 0, folder.Out()), S_OK);
    ASSERT_EQ(folder->Stat(&stat, STATFLAG_NONAME), S_OK);
    const DWORD folder_entry = stat.reserved;
    // The folder is closed while its times are set and opened anew afterwards, so the Stat below
    // has to fetch the stored value.
    folder.Reset();
    // A null time is accepted here, and only the modification time is given; reading both times
    // with a null pointer is refused in the next test.
    ASSERT_EQ(StgSetEntryTimes(root_.get(), folder_entry, nullptr, &modified), S_OK);
    ASSERT_EQ(root_->OpenStorage(u"folder", nullptr, kOpenRW, nullptr, 0, folder.Out()), S_OK);
    ASSERT_EQ(folder->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(Ticks(stat.mtime), Ticks(modified)) << "a storage's Stat shows what was stored";
}

TEST_F(EntryTimesTest, RefusesWhatIsNoChildAndChangesWithoutWriteAccess) {
    FILETIME created{}, modified{};
    const DWORD entry = EntryOf(root_.get(), u"big.bin");
    // The calls run while this table is being built, in the order of its rows; the loop below only
    // compares their results.
    const struct {
        const char* name;
        HRESULT got;
        HRESULT expected;
    } cases[] = {
        {"RootIsNoChild", StgGetEntryTimes(root_.get(), 0, &created, &modified), STG_E_FILENOTFOUND},
        {"PastTheDirectory", StgGetEntryTimes(root_.get(), 100000, &created, &modified), STG_E_FILENOTFOUND},
        {"NullTime", StgGetEntryTimes(root_.get(), entry, nullptr, &modified), STG_E_INVALIDPOINTER},
        {"NullStorage", StgGetEntryTimes(nullptr, entry, &created, &modified), STG_E_INVALIDPOINTER},
        {"SetPastTheDirectory", StgSetEntryTimes(root_.get(), 100000, &created, nullptr), STG_E_FILENOTFOUND},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

    ComPtr<IStorage> docs;
    ASSERT_EQ(root_->OpenStorage(u"docs", nullptr, kOpenRW, nullptr, 0, docs.Out()), S_OK);
    // The number is in use in this file, but it belongs to a child of the root and so is not found
    // from "docs".
    EXPECT_EQ(StgGetEntryTimes(docs.get(), entry, &created, &modified), STG_E_FILENOTFOUND) << "not its child";
    docs.Reset();
    ASSERT_NO_FATAL_FAILURE(Reopen(STGM_READ | STGM_SHARE_DENY_WRITE));
    EXPECT_EQ(StgSetEntryTimes(root_.get(), entry, &created, &modified), STG_E_ACCESSDENIED);
    // Reading stored times still works in a file open for reading, and the value shows that the
    // refused call changed nothing.
    EXPECT_EQ(StoredTimes(root_.get(), u"big.bin").second, kGsfModified);
}

}  // namespace
