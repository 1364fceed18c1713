// Twins: a file written by another program whose storage "many" holds two
// streams named "item01" (data/gsf-twins.cfb is the corpus's gsf-tree.cfb
// with the name of "many/item02", entry 27, changed to its sibling's).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/automation/owned.h"
#include "platform/storage/check.h"
#include "platform/storage/storage.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {

using storage_test::U16;

// kWrite opens the file and its storages for changes and kRead only looks. kChild is the mode for
// reading a single child: structured storage wants streams and substorages opened with
// STGM_SHARE_EXCLUSIVE even when they are only read.
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kChild = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kTwinFirst = 21;   // "item01" as written
constexpr DWORD kTwinSecond = 27;  // "item02" renamed "item01"

std::string TwinsFile() { return std::string(STORAGE_DATA_DIR) + "/gsf-twins.cfb"; }

// Returns the text of the error object posted by the call just made. When GetErrorInfo hands none
// over the result is "(none)", so a missing message shows as a plain mismatch; a null BSTR counts
// as the empty string.
std::string PostedDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK) return "(none)";
    OwnedBstr description;
    info->GetDescription(description.Out());
    return storage_test::Utf8(description.get() == nullptr ? u"" : description.get());
}

// One enumerated child. The entry number comes from STATSTG::reserved and is what StgOpenEntry and
// StgRenameEntry take, so it tells two children apart when their names do not.
struct Child {
    std::u16string name;
    DWORD entry;
};

// Lists the children one Next call at a time until it returns something other than S_OK. A failed
// EnumElements is recorded and leaves the list empty.
std::vector<Child> Children(IStorage* storage) {
    std::vector<Child> children;
    ComPtr<IEnumSTATSTG> items;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    STATSTG stat;
    while (items && items->Next(1, &stat, nullptr) == S_OK) {
        // The name is copied into the u16string before the next line frees it; the caller of Next
        // owns pwcsName.
        children.push_back({stat.pwcsName, stat.reserved});
        CoTaskMemFree(stat.pwcsName);
    }
    return children;
}

// Reads a stream through its entry number, because opening by name could not say which twin is
// meant. A failed open is recorded and yields no bytes.
std::vector<std::uint8_t> EntryBytes(IStorage* storage, DWORD entry) {
    ComPtr<IStream> stream;
    EXPECT_EQ(StgOpenEntry(storage, entry, kChild, IID_IStream, reinterpret_cast<void**>(stream.Out())), S_OK);
    return stream ? storage_test::ReadAll(stream.get()) : std::vector<std::uint8_t>{};
}

// The bytes of "many/item01" and "many/item02" in the file the twins come from.
std::vector<std::uint8_t> OriginalBytes(const char16_t* name) {
    ComPtr<IStorage> root;
    ComPtr<IStorage> many;
    ComPtr<IStream> stream;
    const std::string path = storage_test::CorpusDir() + "/real/gsf-tree.cfb";
    EXPECT_EQ(StgOpenStorage(U16(path).c_str(), nullptr, kRead, nullptr, 0, root.Out()), S_OK);
    EXPECT_EQ(root->OpenStorage(u"many", nullptr, kChild, nullptr, 0, many.Out()), S_OK);
    EXPECT_EQ(many->OpenStream(name, nullptr, kChild, 0, stream.Out()), S_OK);
    return storage_test::ReadAll(stream.get());
}

// Each test works on its own copy of the twins file, so tests that write leave the shared data
// file as it is. Open can be called again within a test to see what reached the disk.
class TwinNamesTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("twins.cfb");
        storage_test::WriteFileBytes(path_, storage_test::FileBytes(TwinsFile()));
    }
    void Open(DWORD mode) {
        // The old storages go first: with the file still held in exclusive mode, opening the same
        // path again would run into the test's own lock.
        root_.Reset();
        many_.Reset();
        ASSERT_EQ(StgOpenStorage(U16(path_).c_str(), nullptr, mode, nullptr, 0, root_.Out()), S_OK);
        // The low two bits of the mode are the access: kRead gives STGM_READ (0) and kWrite gives
        // STGM_READWRITE (2). The file's sharing bits are dropped, since a child is opened
        // exclusively.
        ASSERT_EQ(root_->OpenStorage(u"many", nullptr, (mode & 3u) | STGM_SHARE_EXCLUSIVE,
                                     nullptr, 0, many_.Out()),
                  S_OK);
    }
    // Both twins listed, each reached by its entry with its own bytes.
    void ExpectBothTwins() {
        const std::vector<Child> children = Children(many_.get());
        std::vector<DWORD> twins;
        for (const Child& c : children)
            if (c.name == u"item01") twins.push_back(c.entry);
        // Sorted so that the comparison does not depend on the order in which the storage
        // enumerates its children.
        std::sort(twins.begin(), twins.end());
        ASSERT_EQ(twins, (std::vector<DWORD>{kTwinFirst, kTwinSecond}));
        EXPECT_EQ(children.size(), 60u);
        EXPECT_EQ(EntryBytes(many_.get(), kTwinFirst), OriginalBytes(u"item01"));
        // Entry 27 is compared with the original "item02": only its name was changed, so its
        // content must still be that of the old name.
        EXPECT_EQ(EntryBytes(many_.get(), kTwinSecond), OriginalBytes(u"item02"));
    }

    // Declared before the storages and so destroyed after them: both are released before the
    // directory object goes.
    TempDir dir_;
    std::string path_;
    ComPtr<IStorage> root_;
    ComPtr<IStorage> many_;
};

TEST_F(TwinNamesTest, BothTwinsAreListedAndReachedByEntry) {
    for (DWORD mode : {kRead, kWrite}) {
        SCOPED_TRACE(mode);
        Open(mode);
        ExpectBothTwins();
    }
}

// Adding a sibling of "many" changes the root but not the children of "many", so it must succeed
// and carry both twins over unchanged.
TEST_F(TwinNamesTest, ChangesElsewhereKeepTheTwinsStorageAsOnDisk) {
    Open(kWrite);
    ComPtr<IStorage> added;
    ASSERT_EQ(root_->CreateStorage(u"x", kWrite, 0, 0, added.Out()), S_OK);
    ASSERT_EQ(root_->Commit(STGC_DEFAULT), S_OK);
    // Released before the file is reopened, so that no object of the first opening is still alive.
    added.Reset();
    Open(kWrite);
    ExpectBothTwins();
    // Finding "x" shows that the commit reached the file; without this the twins could have
    // survived merely because nothing was written.
    ComPtr<IStorage> again;
    EXPECT_EQ(root_->OpenStorage(u"x", nullptr, kWrite, nullptr, 0, again.Out()), S_OK);
}

// While twins exist the whole storage is closed to changes, including those that touch neither
// twin, such as destroying or renaming "item03". The calls are stored as functions so that each
// runs inside its own trace and its message is read straight after it.
TEST_F(TwinNamesTest, ChangesOfTheTwinsStorageAreRefusedNamingThem) {
    Open(kWrite);
    // Taken before the refused calls, to show afterwards that none of them altered a single byte.
    const std::vector<std::uint8_t> before = storage_test::FileBytes(path_);
    ComPtr<IStorage> docs_object;
    ASSERT_EQ(root_->OpenStorage(u"docs", nullptr, kWrite, nullptr, 0, docs_object.Out()), S_OK);
    IStorage* docs = docs_object.get();
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    };
    IStorage* many = many_.get();
    IStorage* root = root_.get();
    const Case cases[] = {
        {"CreateStream",
         [&] {
             ComPtr<IStream> s;
             return many->CreateStream(u"new", kWrite, 0, 0, s.Out());
         }},
        {"CreateStorage",
         [&] {
             ComPtr<IStorage> s;
             return many->CreateStorage(u"new", kWrite, 0, 0, s.Out());
         }},
        {"DestroyATwin", [&] { return many->DestroyElement(u"item01"); }},
        {"DestroyAnother", [&] { return many->DestroyElement(u"item03"); }},
        {"RenameByName", [&] { return many->RenameElement(u"item03", u"other"); }},
        {"MoveOut", [&] { return many->MoveElementTo(u"item03", root, u"moved", STGMOVE_MOVE); }},
        {"CopyInto", [&] { return docs->CopyTo(0, nullptr, nullptr, many); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), STG_E_DOCFILECORRUPT);
        EXPECT_EQ(PostedDescription(),
                  "many: two of its children have the same name (\"item01\", entries 21 and 27); it cannot change "
                  "until one of them is renamed by its entry");
    }
    // Compared before the copy below, which does change the file by adding "copied" to the root.
    EXPECT_EQ(storage_test::FileBytes(path_), before);
    ComPtr<IStream> copy;
    EXPECT_EQ(many->MoveElementTo(u"item03", root, u"copied", STGMOVE_COPY), S_OK) << "a copy out changes nothing";
    ExpectBothTwins();
}

TEST_F(TwinNamesTest, RenamingATwinByEntryMendsTheStorage) {
    Open(kWrite);
    // A rename by entry still may not take a name in use, otherwise it would only create another
    // pair of twins.
    EXPECT_EQ(StgRenameEntry(many_.get(), kTwinFirst, u"item03"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgRenameEntry(many_.get(), 9999, u"fresh"), STG_E_FILENOTFOUND);
    // Giving entry 27 its old name leaves no duplicate, so the CreateStream that was refused
    // before now succeeds.
    ASSERT_EQ(StgRenameEntry(many_.get(), kTwinSecond, u"item02"), S_OK);
    ComPtr<IStream> added;
    ASSERT_EQ(many_->CreateStream(u"new", kWrite, 0, 0, added.Out()), S_OK);
    added.Reset();
    Open(kWrite);
    ComPtr<IStream> stream;
    ASSERT_EQ(many_->OpenStream(u"item02", nullptr, kChild, 0, stream.Out()), S_OK);
    EXPECT_EQ(storage_test::ReadAll(stream.get()), OriginalBytes(u"item02"));
    stream.Reset();
    ASSERT_EQ(many_->OpenStream(u"item01", nullptr, kChild, 0, stream.Out()), S_OK);
    EXPECT_EQ(storage_test::ReadAll(stream.get()), OriginalBytes(u"item01"));
    // The 60 children from before plus "new"; the rename adds none.
    EXPECT_EQ(Children(many_.get()).size(), 61u);
    // Released so that the checker reads the finished file with no writer holding it.
    root_.Reset();
    many_.Reset();
    for (const std::string& problem : storage::CheckCompoundFile(path_))
        EXPECT_EQ(problem.find("same name"), std::string::npos) << problem;
}

// The data file itself is checked, without a copy, since the checker is only asked to read it. One
// matching message is enough; other problems in the list do not matter here.
TEST_F(TwinNamesTest, TheCheckReportsTwins) {
    const std::vector<std::string> problems = storage::CheckCompoundFile(TwinsFile());
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                            [](const std::string& p) { return p.find("same name") != std::string::npos; }));
}

}  // namespace
