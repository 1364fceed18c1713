// What the storage component library relies on from the compound-file
// engine, call by call, with the modes and arguments the library passes:
// files created with replace (0x1012) and opened read-write exclusive
// (0x12), elements likewise, Next one element at a time, 32-bit seek
// offsets sign-extended, names freed with CoTaskMemFree; and the class-id
// helpers over the engine's own storages and streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/storage/storage.h"
#include "tests/platform/storage/persist/test_support.h"

namespace {

constexpr DWORD kOpen = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreate = STGM_CREATE | kOpen;
constexpr CLSID kClass{0x7E57C1A5, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};

// Widens through the signed 64-bit member, so Offset(-4) is -4 and not 0xFFFFFFFC, which would
// seek far forward.
LARGE_INTEGER Offset(LONG value) {
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

class LibraryRelianceTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's in place, so the pattern must be a writable array and afterwards
    // holds the directory's name. root_ stays open into the test body; a test that opens the file
    // by path again has to release it first, because the share mode is exclusive.
    void SetUp() override {
        char pattern[] = "/tmp/library_reliance.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = Wide(dir_ / "file.cfb");
        ASSERT_EQ(StgCreateDocfile(file_.c_str(), kCreate, 0, root_.Out()), S_OK);
    }
    // root_ may still hold the file here, since members are released only when the fixture is
    // destroyed. POSIX allows an open file to be unlinked.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Turns each byte into one UTF-16 unit, which is right only for ASCII paths such as the ones
    // made here.
    static std::u16string Wide(const std::filesystem::path& path) {
        const std::string text = path.string();
        return std::u16string(text.begin(), text.end());
    }

    // Hands the caller the owning reference, or null after a recorded failure. The position is
    // left behind the written content, so a direct Read needs a Seek first, while ContentOf
    // rewinds by itself.
    IStream* NewStream(IStorage* parent, const char16_t* name, const std::string& content) {
        IStream* stream = nullptr;
        EXPECT_EQ(parent->CreateStream(name, kCreate, 0, 0, &stream), S_OK);
        if (stream != nullptr) {
            EXPECT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), nullptr), S_OK);
        }
        return stream;
    }

    std::filesystem::path dir_;
    std::u16string file_;
    ComPtr<IStorage> root_;
};

TEST_F(LibraryRelianceTest, CreateWithReplaceGivesAnEmptyFileOverAnOldOne) {
    // The temporary releases the stream at the end of this statement. With root_ reset next,
    // nothing holds the exclusive file when it is created again.
    ComPtr<IStream>(NewStream(root_.get(), u"Old", "content"));
    root_.Reset();
    ComPtr<IStorage> fresh;
    ASSERT_EQ(StgCreateDocfile(file_.c_str(), kCreate, 0, fresh.Out()), S_OK);
    ComPtr<IStream> stream;
    EXPECT_EQ(fresh->OpenStream(u"Old", nullptr, kOpen, 0, stream.Out()), STG_E_FILENOTFOUND);
}

TEST_F(LibraryRelianceTest, IsStorageFileSaysOkOnlyForCompoundFiles) {
    EXPECT_EQ(StgIsStorageFile(file_.c_str()), S_OK);
    // The temporary ofstream is flushed and closed at the semicolon, before the path is examined.
    std::ofstream(dir_ / "text.txt") << "plain text";
    const std::u16string text = Wide(dir_ / "text.txt");
    // S_FALSE is a success code, so SUCCEEDED cannot tell a text file from a compound file; the
    // result has to be compared with S_OK.
    EXPECT_EQ(StgIsStorageFile(text.c_str()), S_FALSE);
    ComPtr<IStorage> refused;
    EXPECT_EQ(StgOpenStorage(text.c_str(), nullptr, kOpen, nullptr, 0, refused.Out()), STG_E_FILEALREADYEXISTS);
    const std::u16string missing = Wide(dir_ / "missing.cfb");
    EXPECT_TRUE(FAILED(StgIsStorageFile(missing.c_str())));
}

struct OpenCase {
    const char* name;
    const char16_t* element;
    bool as_storage;
    HRESULT expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class LibraryRelianceOpenTest : public LibraryRelianceTest, public ::testing::WithParamInterface<OpenCase> {};

// The file holds the stream "S" (held open) and the storage "D".
TEST_P(LibraryRelianceOpenTest, OpenResults) {
    const OpenCase& c = GetParam();
    // Held to the end of the test, which is what makes the StreamAlreadyOpen case fail with access
    // denied. "D" is released again below, so its cases meet a closed storage.
    ComPtr<IStream> held(NewStream(root_.get(), u"S", "abc"));
    ComPtr<IStorage> storage;
    ASSERT_EQ(root_->CreateStorage(u"D", kCreate, 0, 0, storage.Out()), S_OK);
    storage.Reset();
    if (c.as_storage) {
        EXPECT_EQ(root_->OpenStorage(c.element, nullptr, kOpen, nullptr, 0, storage.Out()), c.expected);
        // The output must be null exactly when the expected result is a failure. The storage
        // pointer was reset above, so nothing is left over from the creation.
        EXPECT_EQ(storage.get() == nullptr, FAILED(c.expected));
    } else {
        ComPtr<IStream> stream;
        EXPECT_EQ(root_->OpenStream(c.element, nullptr, kOpen, 0, stream.Out()), c.expected);
        EXPECT_EQ(stream.get() == nullptr, FAILED(c.expected));
    }
}

// An element of the wrong kind is reported as not found, just like a missing name. The last case
// shows that lookup ignores case: "d" opens "D".
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryRelianceOpenTest,
    ::testing::Values(OpenCase{"MissingStream", u"X", false, STG_E_FILENOTFOUND},
                      OpenCase{"MissingStorage", u"X", true, STG_E_FILENOTFOUND},
                      OpenCase{"StorageAsStream", u"D", false, STG_E_FILENOTFOUND},
                      OpenCase{"StreamAsStorage", u"S", true, STG_E_FILENOTFOUND},
                      OpenCase{"StreamAlreadyOpen", u"S", false, STG_E_ACCESSDENIED},
                      OpenCase{"StorageByOtherCase", u"d", true, S_OK}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryRelianceTest, CreateWithReplaceSwapsTheElementKind) {
    ComPtr<IStream> stream(NewStream(root_.get(), u"E", "stream first"));
    ComPtr<IStorage> storage;
    // Replaces the stream although its pointer is still held. The old pointer remains callable but
    // answers STG_E_REVERTED, and the name now belongs to a storage.
    ASSERT_EQ(root_->CreateStorage(u"E", kCreate, 0, 0, storage.Out()), S_OK);
    char byte;
    EXPECT_EQ(stream->Read(&byte, 1, nullptr), STG_E_REVERTED);
    STATSTG stat{};
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"E");
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    CoTaskMemFree(stat.pwcsName);
}

TEST_F(LibraryRelianceTest, ReadPastEndGivesFewerBytesAndSeeksAreSignExtended) {
    ComPtr<IStream> stream(NewStream(root_.get(), u"S", "0123456789"));
    ULARGE_INTEGER position{};
    // Four back from the end of ten bytes is position 6. The 16-byte read then returns the four
    // bytes left and still succeeds, and the next one succeeds with zero bytes, so the end shows
    // only in the count. Eleven back from the end would be position -1, which is refused.
    ASSERT_EQ(stream->Seek(Offset(-4), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    char buffer[16];
    ULONG read = 0;
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "6789");
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(FAILED(stream->Seek(Offset(-11), STREAM_SEEK_END, nullptr)));
}

TEST_F(LibraryRelianceTest, EnumerationOneAtATimeEndsWithFalseAndNamesAreTaskMemory) {
    // The stream is released at the end of each pass, so only root_ is open during the
    // enumeration.
    for (const char16_t* name : {u"b", u"aa", u"C"}) ComPtr<IStream> stream(NewStream(root_.get(), name, "x"));
    ComPtr<IEnumSTATSTG> entries;
    ASSERT_EQ(root_->EnumElements(0, nullptr, 0, entries.Out()), S_OK);
    std::u16string names;
    STATSTG stat{};
    ULONG fetched = 0;
    // At the end Next returns something other than S_OK and sets the count to 0, which the check
    // after the loop relies on. Each fetched name is a separate allocation and is freed before the
    // next call overwrites the pointer.
    while (entries->Next(1, &stat, &fetched) == S_OK) {
        EXPECT_EQ(fetched, 1u);
        names += stat.pwcsName;
        names += u',';
        CoTaskMemFree(stat.pwcsName);
    }
    EXPECT_EQ(fetched, 0u);
    // The order is not that of creation (b, aa, C): shorter names come first, and names of equal
    // length compare without case, so "C" follows "b" and "aa" is last.
    EXPECT_EQ(names, u"b,C,aa,");
    ASSERT_EQ(entries->Reset(), S_OK);
    EXPECT_EQ(entries->Next(1, &stat, &fetched), S_OK);
    CoTaskMemFree(stat.pwcsName);
}

TEST_F(LibraryRelianceTest, ClassIdHelpersOnEngineElements) {
    ComPtr<IStorage> storage;
    ASSERT_EQ(root_->CreateStorage(u"D", kCreate, 0, 0, storage.Out()), S_OK);
    // Starts from a non-null id, so the null id read from a new storage must have been written by
    // the call.
    CLSID clsid = kClass;
    ASSERT_EQ(ReadClassStg(storage.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NULL);
    ASSERT_EQ(WriteClassStg(storage.get(), kClass), S_OK);
    ASSERT_EQ(ReadClassStg(storage.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kClass);
    EXPECT_EQ(ReadClassStg(storage.get(), nullptr), E_INVALIDARG);

    ComPtr<IStream> stream(NewStream(root_.get(), u"S", ""));
    ASSERT_EQ(WriteClassStm(stream.get(), kClass), S_OK);
    // The write left the position at 16; without going back the read would find nothing.
    ASSERT_EQ(stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    clsid = CLSID_NULL;
    ASSERT_EQ(ReadClassStm(stream.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kClass);
    // This read starts at the end, gets no bytes, and has to clear the id that the previous read
    // stored.
    EXPECT_EQ(ReadClassStm(stream.get(), &clsid), STG_E_READFAULT);
    EXPECT_EQ(clsid, CLSID_NULL);
}

TEST_F(LibraryRelianceTest, BlankObjectSavedIntoAnEngineStreamLoadsAsNotRegistered) {
    ComPtr<IStream> stream(NewStream(root_.get(), u"S", ""));
    // The blank save reports an error code yet still writes a null class id. The load reads that
    // id back and finds no class registered for it.
    EXPECT_EQ(OleSaveToStream(nullptr, stream.get()), OLE_E_BLANK);
    ASSERT_EQ(stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    // A non-null marker makes it visible that the failing load clears the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoadFromStream(stream.get(), IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(LibraryRelianceTest, FileStaysOpenAndExclusiveWhileAnElementIsHeld) {
    ComPtr<IStream> stream(NewStream(root_.get(), u"S", "kept"));
    // Dropping the root does not close the file while the stream lives. The second open is refused
    // until stream.Reset() below gives up the last reference.
    root_.Reset();
    ComPtr<IStorage> second;
    EXPECT_EQ(StgOpenStorage(file_.c_str(), nullptr, kOpen, nullptr, 0, second.Out()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(ContentOf(stream.get()), "kept");
    stream.Reset();
    ASSERT_EQ(StgOpenStorage(file_.c_str(), nullptr, kOpen, nullptr, 0, second.Out()), S_OK);
    ComPtr<IStream> reopened;
    ASSERT_EQ(second->OpenStream(u"S", nullptr, kOpen, 0, reopened.Out()), S_OK);
    EXPECT_EQ(ContentOf(reopened.get()), "kept");
}

TEST_F(LibraryRelianceTest, MoveElementToCopiesOrMoves) {
    ComPtr<IStream>(NewStream(root_.get(), u"S", "moved bytes"));
    ComPtr<IStorage> dest;
    ASSERT_EQ(root_->CreateStorage(u"D", kCreate, 0, 0, dest.Out()), S_OK);
    // The copy has to come first: it leaves "S" in place for the move, while a move first would
    // leave nothing to copy.
    ASSERT_EQ(root_->MoveElementTo(u"S", dest.get(), u"Copy", STGMOVE_COPY), S_OK);
    ASSERT_EQ(root_->MoveElementTo(u"S", dest.get(), u"Moved", STGMOVE_MOVE), S_OK);
    ComPtr<IStream> stream;
    EXPECT_EQ(root_->OpenStream(u"S", nullptr, kOpen, 0, stream.Out()), STG_E_FILENOTFOUND);
    for (const char16_t* name : {u"Copy", u"Moved"}) {
        ComPtr<IStream> copy;
        ASSERT_EQ(dest->OpenStream(name, nullptr, kOpen, 0, copy.Out()), S_OK);
        EXPECT_EQ(ContentOf(copy.get()), "moved bytes");
    }
}

}  // namespace
