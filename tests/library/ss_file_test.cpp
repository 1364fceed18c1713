// SSFile through its method table and through IDispatch by name.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "library/TARVIXLib_TLB.h"
#include "platform/storage/storage.h"
#include "platform/text/ansi.h"
#include "platform/text/messages.h"
#include "tests/library/library_fixture.h"

namespace {

// Compared exactly, including the two spaces after the first sentence. Both the method table tests
// and the IDispatch test rely on it.
constexpr char16_t kNotInitialized[] = u"Initialize method has not been called.  No storage file created.";

// The eight bytes that the tests look for at the start of a compound file. Comparing only these
// tells whether the library wrote one, without tying the tests to the rest of the content.
const std::string kCompoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

class SSFileTest : public LibraryTest {};

TEST_F(SSFileTest, InitializeCreatesAMissingFileAndFileNameGivesTheNameBack) {
    ComPtr<ISSFile> file = OpenFile("new.cfb");
    // Read while the object still holds the file: the start of the new file must be on disk when
    // Initialize returns, not only after closing.
    EXPECT_EQ(ReadFile("new.cfb").substr(0, 8), kCompoundSignature);
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    EXPECT_EQ(name.View(), WidePath("new.cfb"));
}

TEST_F(SSFileTest, FileNameKeepsARelativeName) {
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so the old one is kept above and put back
    // at the end for the tests that follow.
    std::filesystem::current_path(FilePath(""));
    ComPtr<ISSFile> file = NewFile();
    OwnedBstr relative = Bstr(u"relative.cfb");
    ASSERT_EQ(file->Initialize(relative.get(), VARIANT_FALSE), S_OK);
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    // The name comes back as it was given, not completed to a full path.
    EXPECT_EQ(name.View(), u"relative.cfb");
    file.Reset();
    std::filesystem::current_path(before);
}

TEST_F(SSFileTest, NamesOutsideWindows1252PassUnchanged) {
    // Mixes two characters that Windows-1252 lacks with one it has (é). A detour through that code
    // page would lose the first two, and the name read back would differ.
    const std::u16string wide = WidePath("") + u"\u3800\u4840 \u00e9.cfb";
    ComPtr<ISSFile> file = NewFile();
    OwnedBstr path = Bstr(wide);
    ASSERT_EQ(file->Initialize(path.get(), VARIANT_FALSE), S_OK);
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    EXPECT_EQ(name.View(), wide);
    // Looks the file up by its UTF-8 name, so it checks what was created on disk and not only what
    // the object remembers.
    EXPECT_TRUE(std::filesystem::exists(Utf16ToUtf8(wide)));
}

TEST_F(SSFileTest, InitializeOpensAnExistingCompoundFile) {
    // The temporary creates the file and lets go of it at once, so that the next open finds an
    // existing file which nobody holds.
    OpenFile("kept.cfb").Reset();
    const std::string bytes = ReadFile("kept.cfb");
    ComPtr<ISSFile> file = OpenFile("kept.cfb");
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    file.Reset();
    root.Reset();
    // Both pointers are released first, as either would keep the file open. Only the size is
    // compared, so this test shows that the file was not emptied or replaced by one of another
    // length.
    EXPECT_EQ(ReadFile("kept.cfb").size(), bytes.size());
}

// A file that exists but is no compound file is refused without bForceNew
// and left as it was; with bForceNew it is replaced.
struct ForeignFileCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const ForeignFileCase& c, std::ostream* os) { *os << c.name; }

// Gives each kind of foreign content its own test in its own folder.
class ForeignFileTest : public LibraryTest, public ::testing::WithParamInterface<ForeignFileCase> {};

// One object tries both ways in turn. After the refusal it must hold no file and the content must
// be as written; the second Initialize then succeeds on the same object, so a refusal does not
// spoil it.
TEST_P(ForeignFileTest, IsRefusedWithoutForceNewAndReplacedWithIt) {
    WriteFile("foreign", GetParam().bytes);
    ComPtr<ISSFile> file = NewFile();
    OwnedBstr path = Bstr(WidePath("foreign"));
    EXPECT_EQ(file->Initialize(path.get(), VARIANT_FALSE), STG_E_FILEALREADYEXISTS);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, WidePath("foreign") + u": not a compound file");
    EXPECT_EQ(ReadFile("foreign"), GetParam().bytes);
    OwnedBstr name;
    // E_FAIL is the answer of an object without a file: the refused name must not be remembered.
    EXPECT_EQ(file->get_FileName(name.Out()), E_FAIL);

    EXPECT_EQ(file->Initialize(path.get(), VARIANT_TRUE), S_OK);
    EXPECT_EQ(ReadFile("foreign").substr(0, 8), kCompoundSignature);
}

// The spreadsheet bytes need the explicit length 8, because the literal contains NULs and would
// otherwise end after its first five bytes. ShortSignature holds five of the eight signature
// bytes, so a check that compares only what is there would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(ForeignFileCase{"Text", "a text file\nwith two lines\n"},
                      ForeignFileCase{"Empty", ""},
                      ForeignFileCase{"Spreadsheet", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "xl/workbook"},
                      ForeignFileCase{"ShortSignature", kCompoundSignature.substr(0, 5)}),
    [](const ::testing::TestParamInfo<ForeignFileCase>& info) { return std::string(info.param.name); });

// Puts a stream into the file, closes it, then opens it again with VARIANT_TRUE and expects the
// stream to be gone.
TEST_F(SSFileTest, ForceNewReplacesACompoundFileWithAnEmptyOne) {
    {
        // The block ends the life of every pointer taken in it, down to the stream. One left alive
        // would keep the file open and make the second open fail.
        ComPtr<ISSFile> file = OpenFile("full.cfb");
        ComPtr<ISSStorage> root;
        ASSERT_EQ(file->get_Root(root.Out()), S_OK);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(root->get_StoragePtr(unknown.Out()), S_OK);
        ComPtr<IStorage> storage;
        // Goes through the platform's own IStorage, so the test does not lean on the library's
        // writing methods.
        ASSERT_EQ(unknown.As(IID_IStorage, &storage), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(storage->CreateStream(u"data", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                        stream.Out()),
                  S_OK);
    }
    ComPtr<ISSFile> file = OpenFile("full.cfb", VARIANT_TRUE);
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(root->get_StoragePtr(unknown.Out()), S_OK);
    ComPtr<IStorage> storage;
    ASSERT_EQ(unknown.As(IID_IStorage, &storage), S_OK);
    ComPtr<IStream> stream;
    // Opening with the same name must find nothing. A success here would mean that the old content
    // had survived.
    EXPECT_EQ(storage->OpenStream(u"data", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream.Out()),
              STG_E_FILENOTFOUND);
}

// Root, FileName, SetTimes and SwitchToFile need a file.
struct NotInitializedCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    HRESULT (*call)(ISSFile*);
};

void PrintTo(const NotInitializedCase& c, std::ostream* os) { *os << c.name; }

// Each row calls one member on an object on which Initialize was not called.
class NotInitializedTest : public LibraryTest, public ::testing::WithParamInterface<NotInitializedCase> {};

TEST_P(NotInitializedTest, FailsWithTheNotInitialisedText) {
    ComPtr<ISSFile> file = NewFile();
    EXPECT_EQ(GetParam().call(file.get()), E_FAIL);
    const PostedError error = TakeError();
    // Fatal, because without a record the comparisons below would only repeat the same failure
    // three times.
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, kNotInitialized);
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
    // These failures name ISSFile as their interface. Failures that come from opening a file carry
    // GUID_NULL instead, as the sharing test shows.
    EXPECT_EQ(error.guid, IID_ISSFile);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, NotInitializedTest,
    ::testing::Values(NotInitializedCase{"Root",
                                         [](ISSFile* f) {
                                             ComPtr<ISSStorage> root;
                                             return f->get_Root(root.Out());
                                         }},
                      NotInitializedCase{"FileName",
                                         [](ISSFile* f) {
                                             OwnedBstr name;
                                             return f->get_FileName(name.Out());
                                         }},
                      NotInitializedCase{"SetTimes",
                                         [](ISSFile* f) { return f->SetTimes(nullptr, nullptr, nullptr); }},
                      NotInitializedCase{"SwitchToFile",
                                         [](ISSFile* f) {
                                             // A valid name on purpose: a null one would be caught
                                             // earlier as E_INVALIDARG and the missing file would
                                             // not be noticed.
                                             OwnedBstr name = Bstr(u"elsewhere.cfb");
                                             return f->SwitchToFile(name.get());
                                         }}),
    [](const ::testing::TestParamInfo<NotInitializedCase>& info) { return std::string(info.param.name); });

// Argument checks return at once and post nothing (a record already posted
// stays).
struct ArgumentCase {
    const char* name;
    HRESULT expected;
    // The object passed in holds no file, so each row also shows that arguments are checked before
    // the state.
    HRESULT (*call)(ISSFile*);
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentCheckTest : public LibraryTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Posts a record of its own first and looks for it after the call. That catches both a member that
// posts something and one that clears what was there; a check for an empty record would miss the
// second.
TEST_P(ArgumentCheckTest, ReturnsAtOnceAndPostsNothing) {
    ComPtr<ISSFile> file = NewFile();
    ComPtr<ICreateErrorInfo> marker;
    ASSERT_EQ(CreateErrorInfo(marker.Out()), S_OK);
    OwnedBstr marker_text = Bstr(u"earlier");
    marker->SetDescription(marker_text.get());
    ComPtr<IErrorInfo> marker_info;
    // SetErrorInfo takes the reading interface of the same object, so the marker is written
    // through ICreateErrorInfo and then asked for IErrorInfo.
    ASSERT_EQ(marker.As(IID_IErrorInfo, &marker_info), S_OK);
    SetErrorInfo(0, marker_info.get());

    EXPECT_EQ(GetParam().call(file.get()), GetParam().expected);
    EXPECT_EQ(TakeError().description, u"earlier");
}

// Fixes bForceNew to false, so the rows for a null and an empty name differ only in the name.
HRESULT InitializeWith(ISSFile* f, BSTR name) { return f->Initialize(name, VARIANT_FALSE); }

INSTANTIATE_TEST_SUITE_P(
    Methods, ArgumentCheckTest,
    ::testing::Values(
        ArgumentCase{"RootNullResult", E_POINTER, [](ISSFile* f) { return f->get_Root(nullptr); }},
        ArgumentCase{"FileNameNullResult", E_POINTER, [](ISSFile* f) { return f->get_FileName(nullptr); }},
        ArgumentCase{"InitializeNullName", E_INVALIDARG, [](ISSFile* f) { return InitializeWith(f, nullptr); }},
        ArgumentCase{"InitializeEmptyName", E_INVALIDARG,
                     [](ISSFile* f) {
                         OwnedBstr empty = Bstr(u"");
                         return InitializeWith(f, empty.get());
                     }},
        ArgumentCase{"SwitchToFileNullName", E_INVALIDARG, [](ISSFile* f) { return f->SwitchToFile(nullptr); }},
        ArgumentCase{"IsStorageFileNullName", E_INVALIDARG,
                     [](ISSFile* f) {
                         VARIANT_BOOL result = 0;
                         return f->IsStorageFile(nullptr, &result);
                     }},
        ArgumentCase{"IsStorageFileNullResult", E_POINTER,
                     [](ISSFile* f) {
                         OwnedBstr name = Bstr(u"x");
                         return f->IsStorageFile(name.get(), nullptr);
                     }}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// A BSTR carries its own length, so this name has four characters and passes the check for an
// empty one. Read up to its first NUL it is empty, and the open fails with STG_E_FILENOTFOUND, not
// E_INVALIDARG.
TEST_F(SSFileTest, InitializeWithALeadingNulFailsWithFileNotFound) {
    ComPtr<ISSFile> file = NewFile();
    OwnedBstr name = Bstr(std::u16string(u"\0abc", 4));
    EXPECT_EQ(file->Initialize(name.get(), VARIANT_FALSE), STG_E_FILENOTFOUND);
    const PostedError error = TakeError();
    // The text here is the general message for the code, without the path in front that the
    // sharing failure has.
    EXPECT_EQ(error.description, AnsiToWide(HResultMessage(STG_E_FILENOTFOUND)));
    EXPECT_EQ(error.guid, GUID_NULL);
}

// Two objects in one process compete for one file. The second must fail with a description that
// names the file, and the first must go on working.
TEST_F(SSFileTest, ASecondOpenerGetsTheSharingViolationWithItsErrorInformation) {
    ComPtr<ISSFile> first = OpenFile("shared.cfb");
    ComPtr<ISSFile> second = NewFile();
    OwnedBstr path = Bstr(WidePath("shared.cfb"));
    const HRESULT hr = second->Initialize(path.get(), VARIANT_FALSE);
    // Either code is accepted, since a clash may show as a sharing or as a locking failure; the
    // description must be the same for both.
    EXPECT_TRUE(hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION) << std::hex << hr;
    const PostedError error = TakeError();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, WidePath("shared.cfb") + u": is open in another program");
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
    EXPECT_EQ(error.guid, GUID_NULL);
    // The first file is untouched and the second object still has none.
    OwnedBstr name;
    EXPECT_EQ(second->get_FileName(name.Out()), E_FAIL);
    EXPECT_EQ(first->get_FileName(name.Out()), S_OK);
}

// The new file is opened while the old one is still held, so an object that names its own file
// runs into itself. The failure must not cost it the file it has.
TEST_F(SSFileTest, InitializeWithTheFileItHoldsFailsAndKeepsIt) {
    ComPtr<ISSFile> file = OpenFile("same.cfb");
    OwnedBstr path = Bstr(WidePath("same.cfb"));
    EXPECT_TRUE(FAILED(file->Initialize(path.get(), VARIANT_FALSE)));
    ComPtr<ISSStorage> root;
    EXPECT_EQ(file->get_Root(root.Out()), S_OK);
}

TEST_F(SSFileTest, InitializeMovesToAnotherFileAndReleasesTheFirst) {
    ComPtr<ISSFile> file = OpenFile("one.cfb");
    OwnedBstr two = Bstr(WidePath("two.cfb"));
    ASSERT_EQ(file->Initialize(two.get(), VARIANT_FALSE), S_OK);
    // Succeeds only if the first file was let go when the object moved on; otherwise it would meet
    // the sharing failure.
    ComPtr<ISSFile> other = OpenFile("one.cfb");
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    EXPECT_EQ(name.View(), WidePath("two.cfb"));
}

TEST_F(SSFileTest, RootGivesANewStorageObjectOverTheSameRootEachTime) {
    ComPtr<ISSFile> file = OpenFile("root.cfb");
    ComPtr<ISSStorage> first;
    ComPtr<ISSStorage> second;
    ASSERT_EQ(file->get_Root(first.Out()), S_OK);
    ASSERT_EQ(file->get_Root(second.Out()), S_OK);
    // The wrappers differ, but the storage below them is one. Comparing IUnknown pointers is the
    // COM test for whether two interfaces belong to the same object.
    EXPECT_NE(first.get(), second.get());
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    ASSERT_EQ(first->get_StoragePtr(a.Out()), S_OK);
    ASSERT_EQ(second->get_StoragePtr(b.Out()), S_OK);
    EXPECT_EQ(a.get(), b.get());
}

// Releasing the file object alone does not close the file, because the root storage keeps it open.
// Callers must let go of their storages too before anyone else can open it.
TEST_F(SSFileTest, TheFileStaysOpenWhileItsRootStorageLives) {
    ComPtr<ISSFile> file = OpenFile("held.cfb");
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    file.Reset();
    ComPtr<ISSFile> again = NewFile();
    OwnedBstr path = Bstr(WidePath("held.cfb"));
    EXPECT_TRUE(FAILED(again->Initialize(path.get(), VARIANT_FALSE)));
    root.Reset();
    // The same object and the same name as in the failed try; only the release of the root lies
    // between them.
    EXPECT_EQ(again->Initialize(path.get(), VARIANT_FALSE), S_OK);
}

// IsStorageFile answers for any name, with or without a file.
struct StorageFileCase {
    const char* name;
    // Only whether this is null counts. The test writes every file under the name "probe",
    // whatever stands here.
    const char* file;         // created in the folder unless null
    std::string bytes;        // its content
    bool compound;            // make it with SSFile instead
    VARIANT_BOOL expected;
};

void PrintTo(const StorageFileCase& c, std::ostream* os) { *os << c.name; }

class IsStorageFileTest : public LibraryTest, public ::testing::WithParamInterface<StorageFileCase> {};

// Asks the same question twice, before and after the object gets a file of its own, and expects
// the same answer. The file asked about is not the one the object holds.
TEST_P(IsStorageFileTest, AnswersBeforeAndAfterInitialize) {
    const StorageFileCase& c = GetParam();
    if (c.compound) {
        OpenFile("probe").Reset();
    } else if (c.file != nullptr) {
        WriteFile("probe", c.bytes);
    }
    OwnedBstr path = Bstr(WidePath("probe"));
    ComPtr<ISSFile> file = NewFile();
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that leaves the result unset
    // cannot pass.
    VARIANT_BOOL result = 7;
    EXPECT_EQ(file->IsStorageFile(path.get(), &result), S_OK);
    EXPECT_EQ(result, c.expected);
    // "No" is an answer and not a failure: even for a missing file the call returns S_OK and posts
    // nothing.
    EXPECT_FALSE(TakeError().present);

    OwnedBstr other = Bstr(WidePath("other.cfb"));
    ASSERT_EQ(file->Initialize(other.get(), VARIANT_FALSE), S_OK);
    result = 7;
    EXPECT_EQ(file->IsStorageFile(path.get(), &result), S_OK);
    EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IsStorageFileTest,
    ::testing::Values(StorageFileCase{"Missing", nullptr, "", false, VARIANT_FALSE},
                      StorageFileCase{"Empty", "probe", "", false, VARIANT_FALSE},
                      StorageFileCase{"Text", "probe", "plain text, not a compound file\n", false, VARIANT_FALSE},
                      StorageFileCase{"Compound", "probe", "", true, VARIANT_TRUE}),
    [](const ::testing::TestParamInfo<StorageFileCase>& info) { return std::string(info.param.name); });

// After the switch the object must report the new name, and the new file must already begin as a
// compound file while it is open.
TEST_F(SSFileTest, SwitchToFileContinuesUnderTheNewName) {
    ComPtr<ISSFile> file = OpenFile("before.cfb");
    OwnedBstr after = Bstr(WidePath("after.cfb"));
    ASSERT_EQ(file->SwitchToFile(after.get()), S_OK);
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    EXPECT_EQ(name.View(), WidePath("after.cfb"));
    EXPECT_EQ(ReadFile("after.cfb").substr(0, 8), kCompoundSignature);
    VARIANT_BOOL compound = 0;
    // The object itself holds this file open, and the question must still be answered with yes.
    ASSERT_EQ(file->IsStorageFile(after.get(), &compound), S_OK);
    EXPECT_EQ(compound, VARIANT_TRUE);
}

// The copy is written under a temporary name and renamed: nothing is left
// beside the two files, and an existing file is never replaced.
TEST_F(SSFileTest, SwitchToFileLeavesNoTemporaryFileAndReplacesNothing) {
    ComPtr<ISSFile> file = OpenFile("first.cfb");
    WriteFile("taken.cfb", "someone else's file");
    OwnedBstr taken = Bstr(WidePath("taken.cfb"));
    // The refused switch must leave the object usable: the same object switches successfully a few
    // lines further on.
    EXPECT_EQ(file->SwitchToFile(taken.get()), STG_E_FILEALREADYEXISTS);
    TakeError();
    EXPECT_EQ(ReadFile("taken.cfb"), "someone else's file");
    OwnedBstr after = Bstr(WidePath("second.cfb"));
    ASSERT_EQ(file->SwitchToFile(after.get()), S_OK);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FilePath("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The list is exact, so a leftover temporary file would appear as a fourth name. It is sorted
    // first because folder order is not defined.
    EXPECT_EQ(names, (std::vector<std::string>{"first.cfb", "second.cfb", "taken.cfb"}));
}

TEST_F(SSFileTest, AFailedSwitchToFileKeepsTheName) {
    ComPtr<ISSFile> file = OpenFile("stay.cfb");
    // The folder does not exist, so the copy cannot even be started.
    OwnedBstr nowhere = Bstr(WidePath("missing-folder/after.cfb"));
    const HRESULT hr = file->SwitchToFile(nowhere.get());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(TakeError().description, AnsiToWide(HResultMessage(hr)));
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    // A name set before the copy had succeeded would show here as the missing path.
    EXPECT_EQ(name.View(), WidePath("stay.cfb"));
}

// SetTimes sets the given times of the file, leaving the others; DATEs are
// taken as UTC.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

// A DATE counts days from 1899-12-30, with the time of day as the fraction: 36526 is 2000-01-01
// and .5 is noon.
constexpr DATE kNoon2000 = 36526.5;           // 2000-01-01 12:00:00
// 36526 less 25569, the DATE of 1970-01-01, is 10957 days; times 86400 that is 946684800, and noon
// adds 43200.
constexpr std::time_t kNoon2000Unix = 946728000;  // the same instant, UTC
// Ten years later, 3653 days with three leap days, and .25 for six in the morning. The two
// instants differ in day and hour, so mixing them up cannot go unnoticed.
constexpr DATE kMorning2010 = 40179.25;       // 2010-01-01 06:00:00
constexpr std::time_t kMorning2010Unix = 1262325600;

// Sets a known modification time first, then the access time alone. Had the second call touched
// the modification time, it would no longer be the 2010 value.
TEST_F(SSFileTest, SetTimesWithOnlyTheAccessTimeChangesTheAccessTimeAlone) {
    ComPtr<ISSFile> file = OpenFile("times.cfb");
    DATE modification = kMorning2010;
    ASSERT_EQ(file->SetTimes(nullptr, nullptr, &modification), S_OK);
    DATE access = kNoon2000;
    ASSERT_EQ(file->SetTimes(nullptr, &access, nullptr), S_OK);
    struct stat info = StatOf(FilePath("times.cfb"));
    EXPECT_EQ(info.st_atime, kNoon2000Unix);
    EXPECT_EQ(info.st_mtime, kMorning2010Unix);
}

TEST_F(SSFileTest, SetTimesWithAllTimesNullChangesNothing) {
    ComPtr<ISSFile> file = OpenFile("still.cfb");
    DATE both = kNoon2000;
    ASSERT_EQ(file->SetTimes(nullptr, &both, &both), S_OK);
    // Three null pointers are a valid call that does nothing, not an argument error.
    ASSERT_EQ(file->SetTimes(nullptr, nullptr, nullptr), S_OK);
    struct stat info = StatOf(FilePath("still.cfb"));
    EXPECT_EQ(info.st_atime, kNoon2000Unix);
    EXPECT_EQ(info.st_mtime, kNoon2000Unix);
}

// stat has no field for the creation time, so only the other two are checked. Access differs from
// the other two values, so a mix-up of the arguments would show.
TEST_F(SSFileTest, SetTimesWithAllThreeSetsAccessAndModification) {
    ComPtr<ISSFile> file = OpenFile("all.cfb");
    DATE creation = kNoon2000;
    DATE access = kMorning2010;
    DATE modification = kNoon2000;
    ASSERT_EQ(file->SetTimes(&creation, &access, &modification), S_OK);
    struct stat info = StatOf(FilePath("all.cfb"));
    EXPECT_EQ(info.st_atime, kMorning2010Unix);
    EXPECT_EQ(info.st_mtime, kNoon2000Unix);
}

TEST_F(SSFileTest, SetTimesOnAFileRemovedMeanwhileReportsTheServiceFailure) {
    ComPtr<ISSFile> file = OpenFile("gone.cfb");
    ASSERT_EQ(file->SwitchToFile(Bstr(WidePath("moved.cfb")).get()), S_OK);
    // The file can be removed while it is open. The SetTimes below must then fail, and for the new
    // name, since the object has moved away from gone.cfb.
    std::filesystem::remove(FilePath("moved.cfb"));
    DATE access = kNoon2000;
    const HRESULT hr = file->SetTimes(nullptr, &access, nullptr);
    EXPECT_TRUE(FAILED(hr));
    const PostedError error = TakeError();
    // The expected text is built from the code returned, so the test does not depend on which
    // failure the system reports.
    EXPECT_EQ(error.description, AnsiToWide(HResultMessage(hr)));
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
}

// Through IDispatch by name, with positional, named and omitted arguments.
TEST_F(SSFileTest, DispatchByNameWithPositionalNamedAndOmittedArguments) {
    WriteFile("text.txt", "not compound");
    ComPtr<ISSFile> file = NewFile();
    OwnedBstr text = Bstr(WidePath("text.txt"));
    OwnedVariant result;

    // bForceNew omitted: the text file is refused.
    EXPECT_EQ(DispatchByName(file.get(), u"Initialize", DISPATCH_METHOD, {BstrArg(text.get())}, {}, result.Out()),
              DISP_E_EXCEPTION);
    // bForceNew named.
    EXPECT_EQ(DispatchByName(file.get(), u"Initialize", DISPATCH_METHOD,
                             {BstrArg(text.get()), BoolArg(VARIANT_TRUE)}, {u"bForceNew"}, result.Out()),
              S_OK);
    // Positional.
    OwnedBstr created = Bstr(WidePath("created.cfb"));
    EXPECT_EQ(DispatchByName(file.get(), u"Initialize", DISPATCH_METHOD,
                             {BstrArg(created.get()), BoolArg(VARIANT_FALSE)}, {}, result.Out()),
              S_OK);

    ASSERT_EQ(DispatchByName(file.get(), u"FileName", DISPATCH_PROPERTYGET, {}, {}, result.Out()), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string_view(result.bstrVal, SysStringLen(result.bstrVal)), WidePath("created.cfb"));

    ASSERT_EQ(DispatchByName(file.get(), u"IsStorageFile", DISPATCH_METHOD, {BstrArg(text.get())}, {},
                             result.Out()),
              S_OK);
    ASSERT_EQ(result.vt, VT_BOOL);
    // The text file now counts as a compound file, because the call with bForceNew replaced it
    // above.
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    DATE creation = kNoon2000;
    DATE access = kNoon2000;
    DATE modification = kMorning2010;
    // One positional value and two named ones, given in the opposite order to the declaration:
    // modification before access. Matching by place and not by name would swap the two times
    // checked below.
    EXPECT_EQ(DispatchByName(file.get(), u"SetTimes", DISPATCH_METHOD,
                             {DateRefArg(&creation), DateRefArg(&modification), DateRefArg(&access)},
                             {u"pMdTime", u"pAcTime"}, result.Out()),
              S_OK);
    EXPECT_EQ(StatOf(FilePath("created.cfb")).st_atime, kNoon2000Unix);
    EXPECT_EQ(StatOf(FilePath("created.cfb")).st_mtime, kMorning2010Unix);

    ASSERT_EQ(DispatchByName(file.get(), u"Root", DISPATCH_PROPERTYGET, {}, {}, result.Out()), S_OK);
    // The property returns an object as VT_DISPATCH, so scripts can call on it directly;
    // early-bound code asks it for ISSStorage.
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ComPtr<ISSStorage> root;
    EXPECT_EQ(result.pdispVal->QueryInterface(IID_ISSStorage, root.OutVoid()), S_OK);
}

// Calls Invoke directly, to see the EXCEPINFO that carries the real failure.
TEST_F(SSFileTest, DispatchReportsTheFailureThroughExcepInfo) {
    ComPtr<ISSFile> file = NewFile();
    // A local array and not a literal, because GetIDsOfNames takes a pointer to writable
    // characters.
    OLECHAR name[] = u"FileName";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(file->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // Clients may keep this number and skip the lookup, so it must not change.
    EXPECT_EQ(id, 3);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    OwnedVariant result;
    EXCEPINFO excep{};
    EXPECT_EQ(file->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Out(), &excep, nullptr),
              DISP_E_EXCEPTION);
    // The member's own code travels in scode, while Invoke itself returns only DISP_E_EXCEPTION.
    EXPECT_EQ(excep.scode, E_FAIL);
    EXPECT_EQ(std::u16string_view(excep.bstrDescription, SysStringLen(excep.bstrDescription)), kNotInitialized);
    // The caller owns the three strings of an EXCEPINFO. SysFreeString accepts null, so those that
    // were not filled in need no check.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

}  // namespace
