// StgOpenEntry: opening a child by the directory entry its STATSTG gives,
// with the rules and refusals of the open by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/storage/storage.h"
#include "platform/text/utf.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::EngineTest;
using storage_test::kChildRead;
using storage_test::kOpenRW;
using storage_test::Pattern;

// The entry of every child of storage, by name, as an enumeration gives it.
std::map<std::u16string, DWORD> Entries(IStorage* storage) {
    std::map<std::u16string, DWORD> entries;
    ComPtr<IEnumSTATSTG> items;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    STATSTG stat;
    // The null check is needed because EXPECT_EQ above does not stop the function. A null count is
    // allowed only when one item is asked for.
    while (items && items->Next(1, &stat, nullptr) == S_OK) {
        // The reserved field carries the number of the directory entry. The key ends at the first
        // NUL of the name, so a stored name of 'a', NUL, 'd' is filed under "a".
        entries[stat.pwcsName] = stat.reserved;
        // The name's memory belongs to the caller; the map has made its own copy by now.
        CoTaskMemFree(stat.pwcsName);
    }
    return entries;
}

// Puts a stream of 700 bytes and a folder with one stream of 50 bytes in the file. All of them are
// closed again when SetUp returns, so each test can open them exclusively.
class EntryOpenTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeStream(root_.get(), u"Stream", Pattern(700, 1));
        ComPtr<IStorage> folder = MakeStorage(root_.get(), u"Folder");
        MakeStream(folder.get(), u"Deep", Pattern(50, 2));
    }
};

TEST_F(EntryOpenTest, OpensTheChildAnEnumerationNames) {
    // Taken from the root alone, so the count of two also shows that "Deep", a grandchild, is not
    // listed.
    const std::map<std::u16string, DWORD> entries = Entries(root_.get());
    ASSERT_EQ(entries.size(), 2u);
    ComPtr<IStream> stream;
    ASSERT_EQ(StgOpenEntry(root_.get(), entries.at(u"Stream"), kChildRead, IID_IStream,
                           reinterpret_cast<void**>(stream.Out())),
              S_OK);
    EXPECT_EQ(storage_test::ReadAll(stream.get()), Pattern(700, 1));
    STATSTG stat;
    // Without the name there is no memory to free afterwards.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.reserved, entries.at(u"Stream")) << "Stat gives the same entry";

    ComPtr<IStorage> folder;
    ASSERT_EQ(StgOpenEntry(root_.get(), entries.at(u"Folder"), kOpenRW, IID_IStorage,
                           reinterpret_cast<void**>(folder.Out())),
              S_OK);
    // Reading a child through the folder shows that a storage opened by entry works as a parent
    // like one opened by name.
    EXPECT_EQ(StreamBytes(folder.get(), u"Deep"), Pattern(50, 2));
}

// Each case is one call that must fail with its own code. The folder and the stream are held open
// throughout, which the two "already open" cases depend on.
TEST_F(EntryOpenTest, RefusesWhatTheOpenByNameRefuses) {
    const std::map<std::u16string, DWORD> entries = Entries(root_.get());
    const DWORD stream_entry = entries.at(u"Stream");
    const DWORD folder_entry = entries.at(u"Folder");
    ComPtr<IStorage> folder;
    ASSERT_EQ(root_->OpenStorage(u"Folder", nullptr, kOpenRW, nullptr, 0, folder.Out()), S_OK);
    // Entry numbers count through the one directory of the whole file, so this is a number in use,
    // yet not that of a child of the root.
    const DWORD deep_entry = Entries(folder.get()).at(u"Deep");
    ComPtr<IStream> held;
    // Held to the end of the test; releasing it earlier would let the case of the open stream
    // succeed.
    ASSERT_EQ(root_->OpenStream(u"Stream", nullptr, kOpenRW, 0, held.Out()), S_OK);

    struct Case {
        const char* name;
        IStorage* parent;
        DWORD entry;
        DWORD mode;
        const IID* iid;
        HRESULT expected;
    };
    // Several cases also fix which refusal wins. The folder is open, yet asking for it as a stream
    // gives "not found" and not "access denied"; the held stream likewise gives the error for the
    // interface or the mode when one of these is wrong. Entry 0 is the root itself, which is no
    // child of its own.
    const Case cases[] = {
        {"AStreamAlreadyOpen", root_.get(), stream_entry, kOpenRW, &IID_IStream, STG_E_ACCESSDENIED},
        {"AStorageAlreadyOpen", root_.get(), folder_entry, kOpenRW, &IID_IStorage, STG_E_ACCESSDENIED},
        {"AStorageAsAStream", root_.get(), folder_entry, kOpenRW, &IID_IStream, STG_E_FILENOTFOUND},
        {"AStreamAsAStorage", root_.get(), stream_entry, kOpenRW, &IID_IStorage, STG_E_FILENOTFOUND},
        {"AGrandchild", root_.get(), deep_entry, kOpenRW, &IID_IStream, STG_E_FILENOTFOUND},
        {"TheRoot", root_.get(), 0, kOpenRW, &IID_IStorage, STG_E_FILENOTFOUND},
        {"AFreeEntry", root_.get(), 40, kOpenRW, &IID_IStream, STG_E_FILENOTFOUND},
        {"PastTheDirectory", root_.get(), 0xFFFFFFF0, kOpenRW, &IID_IStream, STG_E_FILENOTFOUND},
        {"AnotherInterface", root_.get(), stream_entry, kOpenRW, &IID_IEnumSTATSTG, E_NOINTERFACE},
        {"ATransactedMode", root_.get(), stream_entry, kOpenRW | STGM_TRANSACTED, &IID_IStream,
         STG_E_INVALIDFUNCTION},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value so that the check below proves the call cleared it on
        // failure.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(StgOpenEntry(c.parent, c.entry, c.mode, *c.iid, &out), c.expected) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // The loop passes a valid out pointer and parent each time, so the two null arguments are
    // tried here.
    EXPECT_EQ(StgOpenEntry(root_.get(), stream_entry, kOpenRW, IID_IStream, nullptr), STG_E_INVALIDPOINTER);
    void* out = nullptr;
    EXPECT_EQ(StgOpenEntry(nullptr, stream_entry, kOpenRW, IID_IStream, &out), STG_E_INVALIDPOINTER);
}

TEST_F(EntryOpenTest, AnEntryDestroyedOrMovedNamesNothing) {
    // The numbers are taken before the changes and used after them: destroying an element makes
    // its number invalid, while a new name leaves the number as it was.
    const std::map<std::u16string, DWORD> entries = Entries(root_.get());
    ASSERT_EQ(root_->DestroyElement(u"Stream"), S_OK);
    ComPtr<IStream> stream;
    EXPECT_EQ(StgOpenEntry(root_.get(), entries.at(u"Stream"), kOpenRW, IID_IStream,
                           reinterpret_cast<void**>(stream.Out())),
              STG_E_FILENOTFOUND);
    ASSERT_EQ(root_->RenameElement(u"Folder", u"Renamed"), S_OK);
    ComPtr<IStorage> folder;
    EXPECT_EQ(StgOpenEntry(root_.get(), entries.at(u"Folder"), kOpenRW, IID_IStorage,
                           reinterpret_cast<void**>(folder.Out())),
              S_OK)
        << "a rename keeps the entry";
}

TEST_F(EntryOpenTest, AFileOpenForReadingRefusesWriteAccess) {
    // The fixture opened the file for writing; only a reopened root has the read-only mode this
    // test is about.
    ASSERT_NO_FATAL_FAILURE(Reopen(storage_test::kOpenRead));
    const DWORD entry = Entries(root_.get()).at(u"Stream");
    ComPtr<IStream> stream;
    // The same entry is opened twice, so the write access asked for is the only reason for the
    // first call to fail.
    EXPECT_EQ(StgOpenEntry(root_.get(), entry, kOpenRW, IID_IStream, reinterpret_cast<void**>(stream.Out())),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(StgOpenEntry(root_.get(), entry, kChildRead, IID_IStream, reinterpret_cast<void**>(stream.Out())),
              S_OK);
}

// Names other writers leave that are not well-formed UTF-16 (a lone high
// or low surrogate) or hold a NUL: every child an enumeration lists opens
// again, by its listed name (UTF-16 and its WTF-8 form back) or, for the
// NUL, by its entry; StgGetEntryName gives the whole stored name.
TEST_F(EntryOpenTest, NamesThatAreNotWellFormedReachTheirElements) {
    // Placeholder and stored name both have three units, so swapping one for the other in the
    // file's bytes moves nothing and leaves the recorded name length right. The stored names are
    // given as lists of units because a plain literal would end at the NUL when made into a
    // string.
    const struct {
        const char* name;
        std::u16string placeholder;
        std::u16string stored;
        bool by_name;  // a STATSTG name reaches it (no NUL)
    } cases[] = {
        {"LoneHighSurrogate", u"aHb", {u'a', char16_t(0xD800), u'b'}, true},
        {"LoneLowSurrogate", u"aLc", {u'a', char16_t(0xDC00), u'c'}, true},
        {"Nul", u"aNd", {u'a', u'\0', u'd'}, false},
    };
    // Each stream gets its own pattern (10, 11, 12), so opening the wrong one of the three would
    // show in the bytes.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        MakeStream(root_.get(), cases[i].placeholder.c_str(), Pattern(300, static_cast<std::uint32_t>(10 + i)));
    // The file must be closed before its bytes are taken and replaced underneath it.
    root_.Reset();
    std::vector<std::uint8_t> bytes = fs_.Bytes(kPath);
    for (const auto& c : cases) {
        std::vector<std::uint8_t> find, replace;
        // Names are stored as UTF-16 with the low byte first: 'a' becomes 61 00 and 0xD800 becomes
        // 00 D8.
        for (char16_t u : c.placeholder) find.insert(find.end(), {std::uint8_t(u), std::uint8_t(u >> 8)});
        for (char16_t u : c.stored) replace.insert(replace.end(), {std::uint8_t(u), std::uint8_t(u >> 8)});
        // The first match is overwritten, so a placeholder must not turn up earlier in the file
        // than in its directory entry.
        auto at = std::search(bytes.begin(), bytes.end(), find.begin(), find.end());
        ASSERT_NE(at, bytes.end()) << c.name;
        std::copy(replace.begin(), replace.end(), at);
    }
    fs_.SetBytes(kPath, bytes);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    const std::map<std::u16string, DWORD> listed = Entries(root_.get());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // An enumerated name ends at its first NUL: the third case, of three units, is listed as
        // just "a".
        const std::u16string as_listed = c.by_name ? c.stored : c.stored.substr(0, c.stored.find(u'\0'));
        ASSERT_EQ(listed.count(as_listed), 1u);
        const DWORD entry = listed.at(as_listed);
        OLECHAR name[kMaxEntryNameUnits + 1];
        ULONG length = 0;
        ASSERT_EQ(StgGetEntryName(root_.get(), entry, name, &length), S_OK);
        // Built from the returned length and not up to a terminator, or the name with the NUL
        // would be cut to one unit.
        EXPECT_EQ(std::u16string(name, length), c.stored);
        ComPtr<IStream> stream;
        if (c.by_name) {
            // WTF-8 can encode a lone surrogate, which plain UTF-8 has no form for, so the round
            // trip loses nothing.
            const std::u16string back = Wtf8ToUtf16(Utf16ToWtf8(as_listed));
            EXPECT_EQ(back, c.stored) << "the WTF-8 form gives every unit back";
            ASSERT_EQ(root_->OpenStream(back.c_str(), nullptr, kChildRead, 0, stream.Out()), S_OK);
        } else {
            ASSERT_EQ(StgOpenEntry(root_.get(), entry, kChildRead, IID_IStream, reinterpret_cast<void**>(stream.Out())),
                      S_OK);
        }
        EXPECT_EQ(storage_test::ReadAll(stream.get()), Pattern(300, static_cast<std::uint32_t>(10 + i)));
    }
    OLECHAR name[kMaxEntryNameUnits + 1];
    // A value other than zero, so that the check below sees the failed call reset it.
    ULONG length = 7;
    EXPECT_EQ(StgGetEntryName(root_.get(), 0, name, &length), STG_E_FILENOTFOUND);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(StgGetEntryName(root_.get(), 1, nullptr, &length), STG_E_INVALIDPOINTER);
}

}  // namespace
