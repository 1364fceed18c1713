// IStorage over compound-file storages: argument and mode checks, the codes
// of create/open/destroy/rename/move/copy, reverting, open-element tracking,
// Stat, and what persists in the file.
#include "platform/storage/internal/storage_object.h"

#include <gtest/gtest.h>

#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::EngineTest;
using storage_test::kChildRead;
using storage_test::kCreateRW;
using storage_test::kOpenRead;
using storage_test::kOpenRW;

// Exercises the storage object through its COM interface on a file that the fixture creates and
// holds open as root_. Tables pair arguments with the codes expected from creating, opening and
// copying; the other tests follow longer sequences such as destroy, rename, move and a switch of
// file. Release order matters throughout, because an element that is still open refuses a second
// open, a rename or a move. Tests about stored state close and reopen the file first, so they read
// what was written and not what was in memory.
struct CreateCase {
    const char* label;
    std::u16string name;
    // A flag of its own, since a u16string cannot stand for a null pointer; when set, the name
    // field is ignored.
    bool null_name;
    DWORD mode;
    DWORD reserved;
    bool null_out;
    // Streams and storages have separate results because some modes get different codes:
    // STGM_DELETEONRELEASE is an invalid function for a stream and an invalid flag for a storage.
    HRESULT stream_result;
    HRESULT storage_result;
};

// Lets GoogleTest print a failing case by its label instead of as raw bytes.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.label; }

class CreateElementTest : public EngineTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreateElementTest, CreateStreamAndCreateStorageAnswer) {
    const CreateCase& c = GetParam();
    // The returned pointers are dropped at once, so both elements exist but are closed when the
    // case runs.
    MakeStream(root_.get(), u"Existing");
    MakeStorage(root_.get(), u"Folder");
    const OLECHAR* name = c.null_name ? nullptr : c.name.c_str();
    ComPtr<IStream> stream;
    EXPECT_EQ(root_->CreateStream(name, c.mode, c.reserved, 0, c.null_out ? nullptr : stream.Out()),
              c.stream_result);
    // On failure the out pointer must stay null. The check is skipped where the case passed no out
    // pointer.
    if (FAILED(c.stream_result) && !c.null_out) {
        EXPECT_FALSE(stream);
    }
    stream.Reset();
    if (SUCCEEDED(c.stream_result)) {
        // Frees the name for the storage half of the case. In NewNameWithoutCreateFlag, for
        // example, the stream "Fresh" would otherwise still be there and CreateStorage would
        // answer STG_E_FILEALREADYEXISTS.
        ASSERT_EQ(root_->DestroyElement(name), S_OK);
    }
    ComPtr<IStorage> storage;
    EXPECT_EQ(root_->CreateStorage(name, c.mode, c.reserved, 0, c.null_out ? nullptr : storage.Out()),
              c.storage_result);
    if (FAILED(c.storage_result) && !c.null_out) {
        EXPECT_FALSE(storage);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CreateElementTest,
    testing::Values(
        CreateCase{"NewName", u"Fresh", false, kCreateRW, 0, false, S_OK, S_OK},
        CreateCase{"NewNameWithoutCreateFlag", u"Fresh", false, kOpenRW, 0, false, S_OK, S_OK},
        CreateCase{"ExistingStreamWithoutCreate", u"Existing", false, kOpenRW, 0, false, STG_E_FILEALREADYEXISTS,
                   STG_E_FILEALREADYEXISTS},
        CreateCase{"ExistingStorageWithoutCreate", u"Folder", false, kOpenRW, 0, false, STG_E_FILEALREADYEXISTS,
                   STG_E_FILEALREADYEXISTS},
        CreateCase{"ExistingNameInOtherCase", u"EXISTING", false, kOpenRW, 0, false, STG_E_FILEALREADYEXISTS,
                   STG_E_FILEALREADYEXISTS},
        CreateCase{"ExistingWithCreateReplaces", u"Existing", false, kCreateRW, 0, false, S_OK, S_OK},
        CreateCase{"StorageReplacedByCreate", u"Folder", false, kCreateRW, 0, false, S_OK, S_OK},
        CreateCase{"ReadWriteWithoutShareFlag", u"Fresh", false, STGM_READWRITE, 0, false, STG_E_INVALIDFLAG,
                   STG_E_INVALIDFLAG},
        CreateCase{"ShareDenyNone", u"Fresh", false, STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, false,
                   STG_E_INVALIDFLAG, STG_E_INVALIDFLAG},
        CreateCase{"Transacted", u"Fresh", false, kOpenRW | STGM_TRANSACTED, 0, false, STG_E_INVALIDFUNCTION,
                   STG_E_INVALIDFUNCTION},
        CreateCase{"DeleteOnRelease", u"Fresh", false, kOpenRW | STGM_DELETEONRELEASE, 0, false,
                   STG_E_INVALIDFUNCTION, STG_E_INVALIDFLAG},
        CreateCase{"UndefinedBit", u"Fresh", false, kOpenRW | 0x80, 0, false, STG_E_INVALIDFLAG,
                   STG_E_INVALIDFLAG},
        CreateCase{"ReservedNotZero", u"Fresh", false, kOpenRW, 1, false, STG_E_INVALIDPARAMETER,
                   STG_E_INVALIDPARAMETER},
        CreateCase{"NullOut", u"Fresh", false, kOpenRW, 0, true, STG_E_INVALIDPOINTER, STG_E_INVALIDPOINTER},
        CreateCase{"NullName", u"", true, kOpenRW, 0, false, STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"EmptyName", u"", false, kOpenRW, 0, false, STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"ThirtyOneUnits", u"abcdefghijklmnopqrstuvwxyz01234", false, kOpenRW, 0, false, S_OK, S_OK},
        CreateCase{"ThirtyTwoUnits", u"abcdefghijklmnopqrstuvwxyz012345", false, kOpenRW, 0, false,
                   STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"Slash", u"a/b", false, kOpenRW, 0, false, STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"Backslash", u"a\\b", false, kOpenRW, 0, false, STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"Colon", u"a:b", false, kOpenRW, 0, false, STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"Exclamation", u"a!b", false, kOpenRW, 0, false, STG_E_INVALIDNAME, STG_E_INVALIDNAME},
        CreateCase{"ControlCharacterFirst", u"\x0005SummaryInformation", false, kOpenRW, 0, false, S_OK, S_OK}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.label); });

struct OpenCase {
    const char* label;
    // "*" stands for the element of the right type, "Data" for OpenStream and "Box" for
    // OpenStorage. Any other text is passed to both calls unchanged.
    std::u16string name;
    DWORD mode;
    HRESULT stream_result;   // OpenStream(name) where "Data" is a stream
    HRESULT storage_result;  // OpenStorage(name) where "Box" is a storage
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

// EngineTest supplies the testing::Test base, so the parameter comes in through
// WithParamInterface.
class OpenElementTest : public EngineTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenElementTest, OpenStreamAndOpenStorageAnswer) {
    const OpenCase& c = GetParam();
    MakeStream(root_.get(), u"Data");
    MakeStorage(root_.get(), u"Box");
    ComPtr<IStream> stream;
    // "*" cannot simply be passed on: one row has to name two different elements to test the same
    // mode on both calls.
    std::u16string stream_name = c.name == u"*" ? u"Data" : c.name;
    std::u16string storage_name = c.name == u"*" ? u"Box" : c.name;
    EXPECT_EQ(root_->OpenStream(stream_name.c_str(), nullptr, c.mode, 0, stream.Out()), c.stream_result);
    // An object must come back exactly when the code is a success.
    EXPECT_EQ(SUCCEEDED(c.stream_result), static_cast<bool>(stream));
    ComPtr<IStorage> storage;
    EXPECT_EQ(root_->OpenStorage(storage_name.c_str(), nullptr, c.mode, nullptr, 0, storage.Out()), c.storage_result);
    EXPECT_EQ(SUCCEEDED(c.storage_result), static_cast<bool>(storage));
}

// An element of the other type counts as missing, so opening the stream "Data" as a storage gives
// STG_E_FILENOTFOUND; OtherCase shows the same for "DATA", which does open as a stream. Leaving
// out the share flag is the one row where the two calls reject a mode with different codes. The
// long name has 33 units, two over the limit, and is refused as invalid before it could be
// reported missing.
INSTANTIATE_TEST_SUITE_P(
    Codes, OpenElementTest,
    testing::Values(OpenCase{"Exists", u"*", kOpenRW, S_OK, S_OK},
                    OpenCase{"ExistsReadOnly", u"*", kChildRead, S_OK, S_OK},
                    OpenCase{"OtherCase", u"DATA", kOpenRW, S_OK, STG_E_FILENOTFOUND},
                    OpenCase{"Missing", u"Nothing", kOpenRW, STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
                    OpenCase{"OtherTypeStream", u"Data", kOpenRW, S_OK, STG_E_FILENOTFOUND},
                    OpenCase{"OtherTypeStorage", u"Box", kOpenRW, STG_E_FILENOTFOUND, S_OK},
                    OpenCase{"WithoutShareExclusive", u"*", STGM_READWRITE, STG_E_INVALIDFLAG,
                             STG_E_INVALIDFUNCTION},
                    OpenCase{"Transacted", u"*", kOpenRW | STGM_TRANSACTED, STG_E_INVALIDFUNCTION,
                             STG_E_INVALIDFUNCTION},
                    OpenCase{"DeleteOnRelease", u"*", kOpenRW | STGM_DELETEONRELEASE, STG_E_INVALIDFUNCTION,
                             STG_E_INVALIDFUNCTION},
                    OpenCase{"Priority", u"*", STGM_READ | STGM_PRIORITY, STG_E_INVALIDFUNCTION,
                             STG_E_INVALIDFUNCTION},
                    OpenCase{"CreateFlag", u"*", kCreateRW, STG_E_INVALIDFLAG, STG_E_INVALIDFLAG},
                    OpenCase{"NameTooLong", u"abcdefghijklmnopqrstuvwxyz0123456", kOpenRW, STG_E_INVALIDNAME,
                             STG_E_INVALIDNAME}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

TEST_F(EngineTest, OpenNullArgumentsAndReservedValues) {
    ComPtr<IStream> stream;
    // Opening answers a null name with E_INVALIDARG, while creating answers it with
    // STG_E_INVALIDNAME.
    EXPECT_EQ(root_->OpenStream(nullptr, nullptr, kOpenRW, 0, stream.Out()), E_INVALIDARG);
    EXPECT_EQ(root_->OpenStream(u"x", nullptr, kOpenRW, 0, nullptr), STG_E_INVALIDPOINTER);
    // No element "x" exists, so these rows also show that arguments are checked before the name is
    // looked up.
    EXPECT_EQ(root_->OpenStream(u"x", nullptr, kOpenRW, 1, stream.Out()), STG_E_INVALIDPARAMETER);
    ComPtr<IStorage> storage;
    EXPECT_EQ(root_->OpenStorage(nullptr, nullptr, kOpenRW, nullptr, 0, storage.Out()), E_INVALIDARG);
    // The second argument is the priority storage, which must be null here even though root_ is a
    // valid storage.
    EXPECT_EQ(root_->OpenStorage(u"x", root_.get(), kOpenRW, nullptr, 0, storage.Out()), STG_E_INVALIDPARAMETER);
    // An exclusion list holding just its terminator excludes nothing, yet it is refused: the
    // pointer itself has to be null.
    OLECHAR* names[] = {nullptr};
    EXPECT_EQ(root_->OpenStorage(u"x", nullptr, kOpenRW, names, 0, storage.Out()), STG_E_INVALIDPARAMETER);
}

TEST_F(EngineTest, AnElementAlreadyOpenCannotBeOpenedAgainUntilReleased) {
    ComPtr<IStream> first = MakeStream(root_.get(), u"Data");
    ComPtr<IStream> second;
    // Opening for reading is refused as well, so the rule is one open at a time and not one
    // writer.
    for (DWORD mode : {kOpenRW, kChildRead})
        EXPECT_EQ(root_->OpenStream(u"Data", nullptr, mode, 0, second.Out()), STG_E_ACCESSDENIED);
    ComPtr<IStream> clone;
    // The clone is a second object on the same stream. The element counts as open until both are
    // released, in whichever order.
    ASSERT_EQ(first->Clone(clone.Out()), S_OK);
    first.Reset();
    EXPECT_EQ(root_->OpenStream(u"Data", nullptr, kOpenRW, 0, second.Out()), STG_E_ACCESSDENIED)
        << "a clone keeps the stream open";
    clone.Reset();
    EXPECT_EQ(root_->OpenStream(u"Data", nullptr, kOpenRW, 0, second.Out()), S_OK);

    ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
    ComPtr<IEnumSTATSTG> items;
    // Storages follow the same rule: the enumerator stands in for box after box is released, and
    // the name opens again once the enumerator is gone.
    ASSERT_EQ(box->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    box.Reset();
    ComPtr<IStorage> again;
    EXPECT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, again.Out()), STG_E_ACCESSDENIED)
        << "an enumerator keeps its storage open";
    items.Reset();
    EXPECT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, again.Out()), S_OK);
}

TEST_F(EngineTest, ReleasedParentLeavesChildrenWorkingAndTheFileOpen) {
    ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
    ComPtr<IStream> data = MakeStream(box.get(), u"Data");
    // Both parents are released while the stream is in use. The stream has to keep alive what it
    // needs of them, or the write below would fail.
    box.Reset();
    root_.Reset();
    const std::vector<std::uint8_t> bytes = storage_test::Pattern(5000, 3);
    ULONG written = 0;
    EXPECT_EQ(data->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    ComPtr<IStorage> second;
    // The file is still held through the stream alone, so a new open is refused until data is
    // released.
    EXPECT_EQ(storage::OpenCompoundFile(fs_, kPath, kOpenRW, second.Out()), STG_E_SHAREVIOLATION);
    data.Reset();
    ASSERT_EQ(storage::OpenCompoundFile(fs_, kPath, kOpenRW, root_.Out()), S_OK);
    ComPtr<IStorage> reopened;
    ASSERT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, reopened.Out()), S_OK);
    // Read through a new open, so the bytes written after the parents had gone did reach the file.
    EXPECT_EQ(StreamBytes(reopened.get(), u"Data"), bytes);
}

TEST_F(EngineTest, DestroyingElementsRevertsEverythingOpenedBelowThem) {
    ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
    ComPtr<IStorage> inner = MakeStorage(box.get(), u"Inner");
    // The chain is box, inner, deep, with a clone and an enumerator further on, so that objects at
    // each depth and of each kind are open when box is destroyed.
    ComPtr<IStream> deep = MakeStream(inner.get(), u"Deep", storage_test::Pattern(10000, 1));
    ComPtr<IStream> clone;
    ASSERT_EQ(deep->Clone(clone.Out()), S_OK);
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(inner->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    ComPtr<IStream> survivor = MakeStream(root_.get(), u"Survivor", storage_test::Pattern(100, 2));

    // The lower-case name matches "Box". Being open does not protect an element from being
    // destroyed, unlike renaming, which is refused.
    EXPECT_EQ(root_->DestroyElement(u"box"), S_OK);

    std::uint8_t byte;
    ULONG n;
    STATSTG stat;
    // Objects below the destroyed storage stay valid to call and to release, but their methods
    // answer STG_E_REVERTED.
    EXPECT_EQ(deep->Read(&byte, 1, &n), STG_E_REVERTED);
    EXPECT_EQ(deep->Write(&byte, 1, &n), STG_E_REVERTED);
    EXPECT_EQ(clone->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), STG_E_REVERTED);
    EXPECT_EQ(deep->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    EXPECT_EQ(inner->SetStateBits(1, 1), STG_E_REVERTED);
    EXPECT_EQ(box->CreateStream(u"x", kCreateRW, 0, 0, survivor.Out()), STG_E_REVERTED);
    EXPECT_EQ(items->Reset(), STG_E_REVERTED);
    EXPECT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, box.Out()), STG_E_FILENOTFOUND);
    // The name is free after the first destroy, so a second one finds nothing.
    EXPECT_EQ(root_->DestroyElement(u"Box"), STG_E_FILENOTFOUND);
    // A sibling outside the destroyed storage keeps its bytes, which shows that freeing the old
    // sectors did not touch its own.
    EXPECT_EQ(StreamBytes(root_.get(), u"Survivor"), storage_test::Pattern(100, 2));
    EXPECT_TRUE(Problems().empty());
}

TEST_F(EngineTest, CreateWithCreateFlagRevertsTheReplacedElement) {
    ComPtr<IStream> old = MakeStream(root_.get(), u"Data", storage_test::Pattern(300, 1));
    // The fixture creates this over the name that old still has open. The new stream takes the
    // name, and old is cut off from it.
    ComPtr<IStream> replacement = MakeStream(root_.get(), u"Data");
    ULONG n;
    std::uint8_t byte;
    EXPECT_EQ(old->Read(&byte, 1, &n), STG_E_REVERTED);
    STATSTG stat;
    ASSERT_EQ(replacement->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The replacement starts empty; the 300 bytes of the old stream are not carried over.
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
}

TEST_F(EngineTest, RenameElementCodes) {
    MakeStream(root_.get(), u"Alpha", storage_test::Pattern(70, 1));
    MakeStream(root_.get(), u"Beta");
    {
        ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
        MakeStream(box.get(), u"Inside", storage_test::Pattern(9000, 4));
    }
    EXPECT_EQ(root_->RenameElement(u"Missing", u"Other"), STG_E_FILENOTFOUND);
    // "beta" collides with "Beta", since names are compared without regard to case.
    EXPECT_EQ(root_->RenameElement(u"Alpha", u"beta"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root_->RenameElement(u"Alpha", u"bad/name"), STG_E_INVALIDNAME);
    EXPECT_EQ(root_->RenameElement(u"Alpha", nullptr), STG_E_INVALIDPOINTER);
    // The new name matches the element itself, which does not count as a collision, so the
    // spelling can be changed.
    EXPECT_EQ(root_->RenameElement(u"Alpha", u"ALPHA"), S_OK) << "a change of case only";
    // The element is now stored as "ALPHA" and is still found as "alpha".
    EXPECT_EQ(root_->RenameElement(u"alpha", u"Gamma"), S_OK);
    EXPECT_EQ(StreamBytes(root_.get(), u"Gamma"), storage_test::Pattern(70, 1));
    ComPtr<IStream> gone;
    EXPECT_EQ(root_->OpenStream(u"ALPHA", nullptr, kOpenRW, 0, gone.Out()), STG_E_FILENOTFOUND);
    {
        ComPtr<IStream> open;
        ASSERT_EQ(root_->OpenStream(u"Gamma", nullptr, kOpenRW, 0, open.Out()), S_OK);
        // An open stream cannot be renamed; the surrounding block releases it so that it does not
        // affect the steps below.
        EXPECT_EQ(root_->RenameElement(u"Gamma", u"Delta"), STG_E_ACCESSDENIED);
    }
    // A storage whose child is open can be renamed; the child keeps working.
    ComPtr<IStorage> box;
    ASSERT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, box.Out()), S_OK);
    ComPtr<IStream> inside;
    ASSERT_EQ(box->OpenStream(u"Inside", nullptr, kOpenRW, 0, inside.Out()), S_OK);
    // box is open itself, so the rename is refused. After its release only the child inside is
    // open, and that does not stand in the way.
    EXPECT_EQ(root_->RenameElement(u"Box", u"Crate"), STG_E_ACCESSDENIED);
    box.Reset();
    EXPECT_EQ(root_->RenameElement(u"Box", u"Crate"), S_OK);
    // inside was opened under the old path "Box/Inside" and must still read its 9000 bytes after
    // the parent's name has changed.
    EXPECT_EQ(storage_test::ReadAll(inside.get()), storage_test::Pattern(9000, 4));
    // Released before Reopen, because a stream in use would keep the file open.
    inside.Reset();
    Reopen();
    ComPtr<IStorage> crate;
    ASSERT_EQ(root_->OpenStorage(u"Crate", nullptr, kOpenRW, nullptr, 0, crate.Out()), S_OK);
    EXPECT_EQ(StreamBytes(crate.get(), u"Inside"), storage_test::Pattern(9000, 4));
    EXPECT_TRUE(Problems().empty());
}

TEST_F(EngineTest, ReadOnlyRootRefusesChanges) {
    MakeStream(root_.get(), u"Data", storage_test::Pattern(10, 1));
    MakeStorage(root_.get(), u"Box");
    // The elements are made while the file is writable; from here on the root is read-only.
    Reopen(kOpenRead);
    ComPtr<IStream> stream;
    ComPtr<IStorage> storage;
    EXPECT_EQ(root_->CreateStream(u"New", kCreateRW, 0, 0, stream.Out()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root_->CreateStorage(u"New", kCreateRW, 0, 0, storage.Out()), STG_E_ACCESSDENIED);
    // A taken name is reported as existing, even with STGM_CREATE, while the free name "New" above
    // gets STG_E_ACCESSDENIED.
    EXPECT_EQ(root_->CreateStorage(u"Box", kCreateRW, 0, 0, storage.Out()), STG_E_FILEALREADYEXISTS);
    // Asking for more access than the parent has gives different codes: an invalid flag for a
    // stream, access denied for a storage.
    EXPECT_EQ(root_->OpenStream(u"Data", nullptr, kOpenRW, 0, stream.Out()), STG_E_INVALIDFLAG);
    EXPECT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, storage.Out()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root_->DestroyElement(u"Data"), STG_E_ACCESSDENIED);
    // Access is checked before the name, so a missing element gives the same answer as an existing
    // one.
    EXPECT_EQ(root_->DestroyElement(u"Missing"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root_->RenameElement(u"Data", u"Other"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root_->SetClass(CLSID{1, 2, 3, {}}), STG_E_ACCESSDENIED);
    ASSERT_EQ(root_->OpenStream(u"Data", nullptr, kChildRead, 0, stream.Out()), S_OK);
    std::uint8_t byte = 0;
    // The stream opened for reading, so the refusal now comes from the stream's own methods.
    EXPECT_EQ(stream->Write(&byte, 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), STG_E_ACCESSDENIED);
}

TEST_F(EngineTest, ClassStateBitsAndTimesPersist) {
    const CLSID clsid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    {
        ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
        ASSERT_EQ(box->SetClass(clsid), S_OK);
        ASSERT_EQ(box->SetStateBits(0xF0F0, 0xFFFF), S_OK);
        // The second argument is a mask: bits inside it are replaced, the others kept. 0xF0F0
        // keeps its upper byte, 0xF000, and takes 0x0F in the lower one, which gives the 0xF00F
        // expected after the reopen.
        ASSERT_EQ(box->SetStateBits(0x000F, 0x00FF), S_OK);
        MakeStream(root_.get(), u"Data");
    }
    const FILETIME created{0x11111111, 0x01D00000};
    const FILETIME modified{0x22222222, 0x01D10000};
    // The null access time is left alone; as none was ever set, Stat reports it as zero below.
    ASSERT_EQ(root_->SetElementTimes(u"Box", &created, nullptr, &modified), S_OK);
    // Setting times on a stream succeeds but stores nothing, as the zero creation time further
    // down shows.
    ASSERT_EQ(root_->SetElementTimes(u"Data", &created, &created, &created), S_OK);
    EXPECT_EQ(root_->SetElementTimes(u"Missing", &created, nullptr, nullptr), STG_E_FILENOTFOUND);
    ASSERT_EQ(root_->SetClass(clsid), S_OK);
    // From here on the values come from the file, so a class or time kept only in memory would be
    // missing.
    Reopen();
    STATSTG stat;
    ASSERT_EQ(root_->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.clsid, clsid);
    ComPtr<IStorage> box;
    ASSERT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, box.Out()), S_OK);
    ASSERT_EQ(box->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.clsid, clsid);
    EXPECT_EQ(stat.grfStateBits, 0xF00Fu);
    EXPECT_EQ(stat.ctime.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(stat.ctime.dwHighDateTime, created.dwHighDateTime);
    EXPECT_EQ(stat.mtime.dwLowDateTime, modified.dwLowDateTime);
    EXPECT_EQ(stat.atime.dwLowDateTime, 0u);
    ComPtr<IStream> data;
    ASSERT_EQ(root_->OpenStream(u"Data", nullptr, kOpenRW, 0, data.Out()), S_OK);
    ASSERT_EQ(data->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.ctime.dwLowDateTime, 0u) << "streams keep no times";
    // A stream has no class either; its Stat reports CLSID_NULL.
    EXPECT_EQ(stat.clsid, CLSID_NULL);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(EngineTest, StatReportsModeNameAndType) {
    STATSTG stat;
    EXPECT_EQ(root_->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    ASSERT_EQ(root_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    // The root reports the path of its file as its name.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(stat.pwcsName)), u"/test.cfb");
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    EXPECT_EQ(stat.grfMode, kOpenRW) << "the root's mode without STGM_CREATE";
    EXPECT_EQ(stat.grfLocksSupported, 0u);
    ComPtr<IStorage> box;
    // No access bits are given, and STGM_READ is zero, so the storage is created for reading. Stat
    // then reports just the share flag, with STGM_CREATE dropped as it is for the root.
    ASSERT_EQ(root_->CreateStorage(u"Box", STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, box.Out()), S_OK);
    ASSERT_EQ(box->Stat(&stat, STATFLAG_NONAME), S_OK);
    // With STATFLAG_NONAME the pointer is null, so there is no string to free.
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.grfMode, static_cast<DWORD>(STGM_SHARE_EXCLUSIVE));
    EXPECT_EQ(stat.clsid, CLSID_NULL);
    EXPECT_EQ(stat.grfStateBits, 0u);
}

TEST_F(EngineTest, QueryInterfaceAnswersTheStorageInterfaces) {
    // Root and child answer differently for IID_IRootStorage alone: switching to another file
    // makes sense for a whole file and not for a storage inside it.
    struct Case {
        const IID* iid;
        bool root;
        bool child;
    } cases[] = {{&IID_IUnknown, true, true},
                 {&IID_IStorage, true, true},
                 {&IID_IRootStorage, true, false},
                 {&IID_IStream, false, false},
                 {&IID_IPersistStream, false, false}};
    ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
    for (const Case& c : cases) {
        for (IStorage* storage : {root_.get(), box.get()}) {
            void* p = nullptr;
            bool expected = storage == root_.get() ? c.root : c.child;
            EXPECT_EQ(storage->QueryInterface(*c.iid, &p), expected ? S_OK : E_NOINTERFACE);
            // A successful QueryInterface adds a reference, which has to be given back, or the
            // storage would stay open after the test.
            if (p != nullptr) static_cast<IUnknown*>(p)->Release();
        }
    }
}

TEST_F(EngineTest, MoveElementToCodesAndEffects) {
    MakeStream(root_.get(), u"Data", storage_test::Pattern(5000, 9));
    {
        ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
        ComPtr<IStorage> inner = MakeStorage(box.get(), u"Inner");
        MakeStream(inner.get(), u"Deep", storage_test::Pattern(50, 1));
        // A class on the storage shows later that a move carries its properties along with its
        // content.
        ASSERT_EQ(box->SetClass(CLSID{7, 7, 7, {}}), S_OK);
    }
    ComPtr<IStorage> box;
    ASSERT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, box.Out()), S_OK);
    // The source and the target are the same element, which is refused even for a copy.
    EXPECT_EQ(root_->MoveElementTo(u"Data", root_.get(), u"Data", STGMOVE_COPY), STG_E_ACCESSDENIED);
    EXPECT_EQ(root_->MoveElementTo(u"Missing", root_.get(), u"Other", STGMOVE_COPY), STG_E_FILENOTFOUND);
    // An existing target is not replaced, here a storage in the way of a stream.
    EXPECT_EQ(root_->MoveElementTo(u"Data", root_.get(), u"Box", STGMOVE_COPY), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root_->MoveElementTo(u"Data", root_.get(), u"a:b", STGMOVE_COPY), STG_E_INVALIDNAME);
    // Only the full copy and the move are accepted in this test; the shallow copy flag is refused.
    EXPECT_EQ(root_->MoveElementTo(u"Data", root_.get(), u"Other", STGMOVE_SHALLOWCOPY), STG_E_INVALIDFLAG);
    EXPECT_EQ(root_->MoveElementTo(u"Data", nullptr, u"Other", STGMOVE_COPY), STG_E_INVALIDPOINTER);
    EXPECT_EQ(root_->MoveElementTo(u"Box", box.get(), u"Again", STGMOVE_COPY), STG_E_ACCESSDENIED)
        << "into its own subtree (and open)";
    // A moved element must be closed, so the handle that made the previous check fail is released
    // first.
    box.Reset();

    // The copy leaves "Data" in place, which the last move below relies on.
    ASSERT_EQ(root_->MoveElementTo(u"Data", root_.get(), u"Copy", STGMOVE_COPY), S_OK);
    ASSERT_EQ(root_->MoveElementTo(u"Box", root_.get(), u"Crate", STGMOVE_MOVE), S_OK);
    {
        ComPtr<IStorage> crate;
        ASSERT_EQ(root_->OpenStorage(u"Crate", nullptr, kOpenRW, nullptr, 0, crate.Out()), S_OK);
        // Moves into another storage while that storage is open; just the moved element itself has
        // to be closed.
        ASSERT_EQ(root_->MoveElementTo(u"Data", crate.get(), u"Moved", STGMOVE_MOVE), S_OK);
    }
    Reopen();
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &tree), S_OK);
    // "Copy", "Crate/Moved" and "Crate/Inner/Deep". A fourth stream would mean that a move had
    // left its source behind.
    EXPECT_EQ(tree.streams.size(), 3u);
    EXPECT_EQ(tree.streams["Copy"], storage_test::Pattern(5000, 9));
    EXPECT_EQ(tree.streams["Crate/Moved"], storage_test::Pattern(5000, 9));
    EXPECT_EQ(tree.streams["Crate/Inner/Deep"], storage_test::Pattern(50, 1));
    ComPtr<IStorage> crate;
    ASSERT_EQ(root_->OpenStorage(u"Crate", nullptr, kOpenRW, nullptr, 0, crate.Out()), S_OK);
    STATSTG stat;
    ASSERT_EQ(crate->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.clsid, (CLSID{7, 7, 7, {}}));
    EXPECT_TRUE(Problems().empty());
}

TEST_F(EngineTest, MoveElementToAnotherFile) {
    storage::MemoryFileSystem other_fs;
    ComPtr<IStorage> other;
    ASSERT_EQ(storage::CreateCompoundFile(other_fs, "/other.cfb", kCreateRW, 4, other.Out()), S_OK);
    {
        ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
        // The two sizes lie on either side of 4096 bytes, where the format switches from the mini
        // stream to regular sectors, so both ways of storing a stream cross between the files.
        MakeStream(box.get(), u"A", storage_test::Pattern(4097, 1));
        MakeStream(box.get(), u"B", storage_test::Pattern(4095, 2));
    }
    // Source and target are in different files, so the content has to be written to the target
    // before the source goes; the checks below look at both ends.
    ASSERT_EQ(root_->MoveElementTo(u"Box", other.get(), u"Box", STGMOVE_MOVE), S_OK);
    ComPtr<IStorage> gone;
    EXPECT_EQ(root_->OpenStorage(u"Box", nullptr, kOpenRW, nullptr, 0, gone.Out()), STG_E_FILENOTFOUND);
    // The target is closed and opened again, so the copied tree is read from its file and not from
    // memory.
    other.Reset();
    ASSERT_EQ(storage::OpenCompoundFile(other_fs, "/other.cfb", kOpenRead, other.Out()), S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(other.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams["Box/A"], storage_test::Pattern(4097, 1));
    EXPECT_EQ(tree.streams["Box/B"], storage_test::Pattern(4095, 2));
    EXPECT_TRUE(storage::CheckCompoundFile(other_fs, "/other.cfb").empty());
}

struct CopyCase {
    const char* label;
    // Interface identifiers in the sense of CopyTo: IID_IStorage leaves out substorages,
    // IID_IStream leaves out streams. An empty list excludes nothing.
    std::vector<IID> exclude_iids;
    bool exclude_top_name;  // leave out "Top" (a top-level stream) and "Sub" deeper
    // Names the streams in the destination afterwards, including those that were there before, in
    // the order in which the tree lists them.
    std::vector<std::string> expected_streams;
    std::vector<std::string> expected_storages;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

class CopyToTest : public EngineTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyToTest, CopiesTheTreeWithItsExclusions) {
    const CopyCase& c = GetParam();
    ComPtr<IStorage> source = MakeStorage(root_.get(), u"Source");
    ASSERT_EQ(source->SetClass(CLSID{9, 9, 9, {}}), S_OK);
    MakeStream(source.get(), u"Top", storage_test::Pattern(10, 1));
    MakeStream(source.get(), u"Shared", storage_test::Pattern(5000, 2));
    {
        ComPtr<IStorage> sub = MakeStorage(source.get(), u"Sub");
        // Has the same name as the top-level stream but other bytes, to tell whether a name
        // exclusion reaches below the top level.
        MakeStream(sub.get(), u"Top", storage_test::Pattern(20, 3));
    }
    ComPtr<IStorage> dest = MakeStorage(root_.get(), u"Dest");
    MakeStream(dest.get(), u"Shared", storage_test::Pattern(7, 4));  // replaced
    MakeStream(dest.get(), u"Keep", storage_test::Pattern(8, 5));    // untouched
    {
        ComPtr<IStorage> sub = MakeStorage(dest.get(), u"Sub");  // merged into
        MakeStream(sub.get(), u"Old", storage_test::Pattern(9, 6));
    }
    // The exclusion list takes pointers to writable characters, so the name sits in an array and
    // not in a literal. A null entry ends the list.
    OLECHAR top[] = u"Top";
    OLECHAR* names[] = {top, nullptr};
    ASSERT_EQ(source->CopyTo(static_cast<DWORD>(c.exclude_iids.size()), c.exclude_iids.data(),
                             c.exclude_top_name ? names : nullptr, dest.get()),
              S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(dest.get(), &tree), S_OK);
    std::vector<std::string> streams;
    for (const auto& [name, bytes] : tree.streams) streams.push_back(name);
    EXPECT_EQ(streams, c.expected_streams);
    EXPECT_EQ(tree.storages, c.expected_storages);
    // The stream exclusion is the one that leaves "Shared" uncopied: the destination then keeps
    // its own 7 bytes instead of the source's 5000.
    const bool streams_copied = c.exclude_iids.empty() || !(c.exclude_iids[0] == IID_IStream);
    EXPECT_EQ(tree.streams["Shared"], streams_copied ? storage_test::Pattern(5000, 2) : storage_test::Pattern(7, 4));
    STATSTG stat;
    ASSERT_EQ(dest->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The class is copied in each case, since the exclusions concern elements and not the
    // storage's own properties.
    EXPECT_EQ(stat.clsid, (CLSID{9, 9, 9, {}}));
}

// "Sub" appears in each row because the destination already has it. A name exclusion works on the
// top level alone, so "Sub/Top" arrives while "Top" does not. Excluding storages keeps the copy
// out of "Sub", which is left with just "Old". Excluding streams works at depth as well: "Sub" is
// entered, but "Sub/Top" is not copied.
INSTANTIATE_TEST_SUITE_P(
    Exclusions, CopyToTest,
    testing::Values(CopyCase{"Everything", {}, false, {"Keep", "Shared", "Sub/Old", "Sub/Top", "Top"}, {"Sub"}},
                    CopyCase{"TopLevelNameExcluded", {}, true, {"Keep", "Shared", "Sub/Old", "Sub/Top"}, {"Sub"}},
                    CopyCase{"StoragesExcluded", {IID_IStorage}, false, {"Keep", "Shared", "Sub/Old", "Top"}, {"Sub"}},
                    CopyCase{"StreamsExcluded", {IID_IStream}, false, {"Keep", "Shared", "Sub/Old"}, {"Sub"}}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.label); });

TEST_F(EngineTest, CopyToItsOwnSubtreeIsRefused) {
    ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
    ComPtr<IStorage> inner = MakeStorage(box.get(), u"Inner");
    MakeStream(box.get(), u"Data", storage_test::Pattern(10, 1));
    // inner lies inside box, so a deep copy would keep meeting its own output. The storage itself
    // as destination is refused in the same way.
    EXPECT_EQ(box->CopyTo(0, nullptr, nullptr, inner.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(box->CopyTo(0, nullptr, nullptr, box.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(box->CopyTo(0, nullptr, nullptr, nullptr), STG_E_INVALIDPOINTER);
    // With substorages left out, the copy does not descend to the destination, so the same pair of
    // storages is accepted.
    const IID storages[] = {IID_IStorage};
    EXPECT_EQ(box->CopyTo(1, storages, nullptr, inner.get()), S_OK);
    EXPECT_EQ(StreamBytes(inner.get(), u"Data"), storage_test::Pattern(10, 1));
}

// A copy the disk cannot hold fails whole: the destination keeps what it
// held, in memory and in the file, even after later changes are flushed.
class CopyToDiskFullTest : public EngineTest, public testing::WithParamInterface<bool> {};

TEST_P(CopyToDiskFullTest, LeavesTheDestinationAsItWas) {
    const bool other_file = GetParam();
    ComPtr<IStorage> source = MakeStorage(root_.get(), u"Source");
    // The small stream fits within the space, so the copy may already have replaced the
    // destination's "Keep" when a later stream fails; that replacement has to be undone too.
    MakeStream(source.get(), u"Keep", storage_test::Pattern(100, 1));
    MakeStream(source.get(), u"Big", storage_test::Pattern(300000, 2));
    {
        ComPtr<IStorage> sub = MakeStorage(source.get(), u"Sub");
        MakeStream(sub.get(), u"More", storage_test::Pattern(300000, 3));
    }
    ComPtr<IStorage> other_root;
    if (other_file) {
        ASSERT_EQ(storage::CreateCompoundFile(fs_, "/other.cfb", kCreateRW, 3, other_root.Out()), S_OK);
    }
    IStorage* dest_parent = other_file ? other_root.get() : root_.get();
    ComPtr<IStorage> dest = MakeStorage(dest_parent, u"Dest");
    MakeStream(dest.get(), u"Keep", storage_test::Pattern(10, 4));
    // The storage is released at once, so that the copy finds an existing, closed "Sub" to merge
    // into.
    MakeStorage(dest.get(), u"Sub").Reset();
    storage_test::Tree before;
    ASSERT_EQ(storage_test::ReadTree(dest.get(), &before), S_OK);
    // The limit is the destination file's present size plus 200000 bytes. One of the 300000-byte
    // streams alone exceeds that, so the copy has to fail.
    fs_.SetCapacity(fs_.Bytes(other_file ? "/other.cfb" : kPath).size() + 200000);

    EXPECT_EQ(source->CopyTo(0, nullptr, nullptr, dest.get()), STG_E_MEDIUMFULL);
    storage_test::Tree after;
    ASSERT_EQ(storage_test::ReadTree(dest.get(), &after), S_OK);
    // "Keep" still has its 10 old bytes, and neither "Big" nor "Sub/More" has appeared.
    EXPECT_EQ(after.streams, before.streams);
    EXPECT_EQ(after.storages, before.storages);

    // A later change flushes the file, in the space the copy freed: still
    // nothing of the copy.
    MakeStream(dest_parent, u"Later", storage_test::Pattern(10, 5));
    // The file closes once its last object goes, so the elements and both roots are released
    // before the file is checked and opened by path.
    dest.Reset();
    source.Reset();
    other_root.Reset();
    root_.Reset();
    const std::string path = other_file ? "/other.cfb" : kPath;
    EXPECT_EQ(storage::CheckCompoundFile(fs_, path), std::vector<std::string>());
    ComPtr<IStorage> reopened;
    ASSERT_EQ(storage::OpenCompoundFile(fs_, path, kOpenRW, reopened.Out()), S_OK);
    ASSERT_EQ(reopened->OpenStorage(u"Dest", nullptr, kOpenRW, nullptr, 0, dest.Out()), S_OK);
    storage_test::Tree reread;
    ASSERT_EQ(storage_test::ReadTree(dest.get(), &reread), S_OK);
    // The same comparison as before, now on the reopened file: a half-made copy that had been
    // hidden in memory but written out would show here.
    EXPECT_EQ(reread.streams, before.streams);
    EXPECT_EQ(reread.storages, before.storages);
}

// false copies within one file and true into a second one, where undoing the copy concerns a file
// other than the source's.
INSTANTIATE_TEST_SUITE_P(Destinations, CopyToDiskFullTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InAnotherFile" : "InTheSameFile");
                         });

TEST_F(EngineTest, CommitAndRevertInDirectMode) {
    ComPtr<IStream> data = MakeStream(root_.get(), u"Data", storage_test::Pattern(10, 1));
    EXPECT_EQ(root_->Commit(STGC_DEFAULT), S_OK);
    // The flags ask for overwriting and for a check that the file is current; direct mode accepts
    // them and succeeds.
    EXPECT_EQ(root_->Commit(STGC_OVERWRITE | STGC_ONLYIFCURRENT), S_OK);
    // Changes in direct mode are not held back, so there is nothing to undo, and Revert succeeds
    // without cutting off open children as destroying would.
    EXPECT_EQ(root_->Revert(), S_OK);
    STATSTG stat;
    EXPECT_EQ(data->Stat(&stat, STATFLAG_NONAME), S_OK) << "revert keeps open children valid";
}

TEST_F(EngineTest, SwitchToFileGoesOnInTheCopy) {
    MakeStream(root_.get(), u"Before", storage_test::Pattern(3000, 1));
    ComPtr<IRootStorage> switcher;
    // The second interface holds its own reference to the root, which counts when the file is to
    // be closed at the end.
    ASSERT_EQ(root_->QueryInterface(IID_IRootStorage, reinterpret_cast<void**>(switcher.Out())), S_OK);
    MakeStream(root_.get(), u"Blocker");
    // Three bytes that are no compound file. An existing target is refused whatever it holds, and
    // root_ stays usable for the second attempt.
    fs_.SetBytes("/taken.cfb", {1, 2, 3});
    // SwitchToFile takes a pointer to writable characters, so the names are held in strings and
    // passed by data().
    std::u16string taken = u"/taken.cfb";
    EXPECT_EQ(switcher->SwitchToFile(taken.data()), STG_E_FILEALREADYEXISTS);
    std::u16string target = u"/switched.cfb";
    ASSERT_EQ(switcher->SwitchToFile(target.data()), S_OK);
    // Written after the switch, this must land in the new file alone; that is what separates the
    // two trees read below.
    MakeStream(root_.get(), u"After", storage_test::Pattern(10, 2));
    STATSTG stat;
    ASSERT_EQ(root_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(stat.pwcsName)), target);
    CoTaskMemFree(stat.pwcsName);
    // Both references have to go before the new file is closed and can be opened again by its
    // path.
    switcher.Reset();
    root_.Reset();
    ComPtr<IStorage> original;
    ASSERT_EQ(storage::OpenCompoundFile(fs_, kPath, kOpenRead, original.Out()), S_OK);
    storage_test::Tree before;
    ASSERT_EQ(storage_test::ReadTree(original.get(), &before), S_OK);
    // count is used because indexing would add the missing name to the tree.
    EXPECT_EQ(before.streams.count("After"), 0u);
    EXPECT_EQ(before.streams["Before"], storage_test::Pattern(3000, 1));
    ComPtr<IStorage> copy;
    ASSERT_EQ(storage::OpenCompoundFile(fs_, "/switched.cfb", kOpenRead, copy.Out()), S_OK);
    storage_test::Tree after;
    ASSERT_EQ(storage_test::ReadTree(copy.get(), &after), S_OK);
    // The stream made before the switch is in both files: it was copied to the new one and left in
    // the old one.
    EXPECT_EQ(after.streams["Before"], storage_test::Pattern(3000, 1));
    EXPECT_EQ(after.streams["After"], storage_test::Pattern(10, 2));
}

}  // namespace
