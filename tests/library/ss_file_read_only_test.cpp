// ISSFile2: OpenReadOnly and ReadOnly. A file opened that way is shared with
// other readers, reads as a read-write one does, refuses every change at
// once with the same code and text, leaves every byte and time of the file
// as it was, and goes on writable after SwitchToFile.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/storage/storage.h"
#include "tests/library/library_fixture.h"

namespace {

// The refusal text that ChangeRefusedTest compares exactly, whether the file, a storage or a
// stream refuses. A change of wording in the library has to be made here as well.
constexpr char16_t kReadOnlyText[] = u"The file is open read-only.";

// The tests here share one pattern: make a file, let go of it, take Evidence of its bytes and
// times, work on it through a read-only open, then compare. MakeSample gives known contents,
// OpenReadOnly gives an object that holds the file, and Take with ExpectUnchanged frames the work
// in between.
class ReadOnlyTest : public LibraryTest {
protected:
    // Asks the SSFile class for ISSFile2, which adds OpenReadOnly and ReadOnly to ISSFile. The
    // object holds no file yet, so get_ReadOnly fails with E_FAIL until an open succeeds.
    static ComPtr<ISSFile2> NewFile2() { return Create<ISSFile2>(CLSID_SSFile, IID_ISSFile2); }

    // A compound file with streams "Count" (long 7) and "Title" (string),
    // and a storage "Sub" holding a stream "Inner" (double 2.5).
    void MakeSample(const std::string& name) {
        // VARIANT_TRUE forces a new file, so the sample does not depend on what was there. The
        // pointers are locals: the file is closed when this function returns, and a caller can
        // then open it read-only. An ASSERT that fails here leaves only this function, not the
        // calling test.
        ComPtr<ISSFile> file = OpenFile(name, VARIANT_TRUE);
        ComPtr<ISSStorage> root;
        ASSERT_EQ(file->get_Root(root.Out()), S_OK);
        ASSERT_EQ(root->WriteLong(Bstr(u"Count").get(), 7), S_OK);
        ASSERT_EQ(root->WriteString(Bstr(u"Title").get(), Bstr(u"Evidence").get()), S_OK);
        ComPtr<ISSStorage> sub;
        ASSERT_EQ(root->CreateStorage(Bstr(u"Sub").get(), sub.Out()), S_OK);
        ASSERT_EQ(sub->WriteDouble(Bstr(u"Inner").get(), 2.5), S_OK);
    }

    // Uses EXPECT because a fatal ASSERT is allowed only in functions returning void. After a
    // failed open the object still comes back, but without a file, so a caller's next ASSERT on
    // get_Root stops the test.
    ComPtr<ISSFile2> OpenReadOnly(const std::string& name) {
        ComPtr<ISSFile2> file = NewFile2();
        EXPECT_EQ(file->OpenReadOnly(Bstr(WidePath(name)).get()), S_OK);
        return file;
    }

    // What stat says of the file, and its bytes.
    struct Evidence {
        std::string bytes;
        // The word struct is needed because stat names both a type and a function; the braces zero
        // the fields, so a failed stat leaves no random values.
        struct stat st {};
    };
    Evidence Take(const std::string& name) const {
        Evidence e;
        // The times are taken before the bytes are read, so this function's own reading cannot
        // show in them.
        EXPECT_EQ(stat(FilePath(name).c_str(), &e.st), 0);
        e.bytes = ReadFile(name);
        return e;
    }
    // Compares content, modification time and status change time. The access time is left out,
    // since reading may move it and Take itself reads the file. The status change time matters
    // because putting the modification time back after a write would still advance it.
    void ExpectUnchanged(const Evidence& before, const std::string& name) const {
        const Evidence after = Take(name);
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec);
        // Compared apart from the seconds: a write within the same second as the sample's creation
        // differs only here.
        EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec);
        EXPECT_EQ(after.st.st_ctim.tv_sec, before.st.st_ctim.tv_sec);
        EXPECT_EQ(after.st.st_ctim.tv_nsec, before.st.st_ctim.tv_nsec);
    }
};

TEST_F(ReadOnlyTest, ReadersShareTheFileAndReadAsAReadWriteOpenDoes) {
    MakeSample("s.cfb");
    ComPtr<ISSFile2> first = OpenReadOnly("s.cfb");
    // Opened while the first reader is still alive, so this succeeds only if the two share the
    // file.
    ComPtr<ISSFile2> second = OpenReadOnly("s.cfb");
    VARIANT_BOOL read_only = VARIANT_FALSE;
    ASSERT_EQ(first->get_ReadOnly(&read_only), S_OK);
    EXPECT_EQ(read_only, VARIANT_TRUE);

    ComPtr<ISSFile> writer = NewFile();
    // Readers keep writers out: a read-write open fails as long as either reader holds the file.
    // The description is the full path followed by the reason.
    EXPECT_EQ(writer->Initialize(Bstr(WidePath("s.cfb")).get(), VARIANT_FALSE), STG_E_SHAREVIOLATION);
    EXPECT_EQ(TakeError().description, WidePath("s.cfb") + u": is open in another program");

    ComPtr<ISSStorage> root;
    // The reading goes through the second object, so it also shows that the later opener got a
    // usable file and not only a success code.
    ASSERT_EQ(second->get_Root(root.Out()), S_OK);
    LONG count = 0;
    EXPECT_EQ(root->ReadLong(Bstr(u"Count").get(), 0, &count), S_OK);
    EXPECT_EQ(count, 7);
    OwnedBstr title;
    EXPECT_EQ(root->ReadString(Bstr(u"Title").get(), nullptr, title.Out()), S_OK);
    EXPECT_EQ(title.View(), u"Evidence");
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root->OpenStorage(Bstr(u"Sub").get(), sub.Out()), S_OK);
    ComPtr<ISSStream> inner;
    // GetStream opens a stream or creates it when missing. For an existing name nothing has to
    // change, so it must succeed here; the case GetStreamOfANewName covers the refusal.
    ASSERT_EQ(sub->GetStream(Bstr(u"Inner").get(), inner.Out()), S_OK) << "an existing element only opens";
    double value = 0;
    EXPECT_EQ(inner->ReadDouble(0.0, &value), S_OK);
    EXPECT_EQ(value, 2.5);
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(root->IsElement(Bstr(u"Sub").get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    OwnedVariant list;
    EXPECT_EQ(root->EnumElements(list.Out()), S_OK);
    ComPtr<ISSElementInfo> info;
    ASSERT_EQ(root->Stat(info.Out()), S_OK);
    ULONG mode = 0;
    ASSERT_EQ(info->get_Mode(&mode), S_OK);
    // STGM_READ is 0 and STGM_SHARE_DENY_WRITE is 0x20, so the mode is exactly 0x20. Any write
    // access bit added to it would fail the comparison.
    EXPECT_EQ(mode, static_cast<ULONG>(STGM_READ | STGM_SHARE_DENY_WRITE));
}

// Each failing open is tried on a fresh object and checked twice: for its code and text, and then
// for leaving the object without a file.
TEST_F(ReadOnlyTest, OpenReadOnlyNeverCreatesAndSaysWhyItFails) {
    WriteFile("notes.txt", "plain text\n");
    std::filesystem::create_directory(FilePath("folder"));
    struct Case {
        const char* name;
        HRESULT hr;
        const char16_t* reason;
    };
    // The three rows need different codes although each fails in the open. For the first, the
    // expected description is the path of missing.cfb followed by ": no such file".
    for (const Case& c : {Case{"missing.cfb", STG_E_FILENOTFOUND, u"no such file"},
                          Case{"notes.txt", STG_E_FILEALREADYEXISTS, u"not a compound file"},
                          Case{"folder", STG_E_ACCESSDENIED, u"is a folder"}}) {
        ComPtr<ISSFile2> file = NewFile2();
        EXPECT_EQ(file->OpenReadOnly(Bstr(WidePath(c.name)).get()), c.hr) << c.name;
        // Taken before get_ReadOnly is called, so that the record of the open and the one posted
        // by the property are not mixed up.
        const PostedError error = TakeError();
        EXPECT_EQ(error.description, WidePath(c.name) + u": " + c.reason);
        EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
        VARIANT_BOOL read_only = VARIANT_FALSE;
        EXPECT_EQ(file->get_ReadOnly(&read_only), E_FAIL) << "still no file";
        // ReadOnly belongs to ISSFile2, so its failure names that interface and not ISSFile.
        EXPECT_EQ(TakeError().guid, IID_ISSFile2);
    }
    // The difference from Initialize, which creates a file that is missing.
    EXPECT_FALSE(std::filesystem::exists(FilePath("missing.cfb")));
    EXPECT_EQ(ReadFile("notes.txt"), "plain text\n");
    ComPtr<ISSFile2> file = NewFile2();
    EXPECT_EQ(file->OpenReadOnly(nullptr), E_INVALIDARG);
    // The object has no file, yet the answer is E_POINTER and not E_FAIL: the argument is checked
    // before the state. Neither argument check posts an error record.
    EXPECT_EQ(file->get_ReadOnly(nullptr), E_POINTER);
    EXPECT_FALSE(TakeError().present);
}

// Every member that would change the file, each called on objects of one
// read-only open.
struct Objects {
    ComPtr<ISSFile2> file;
    ComPtr<ISSStorage> root;
    ComPtr<ISSStorage> sub;
    ComPtr<ISSStream> stream;     // "Count"
    // Stays writable so that a case can pair it with the read-only file, as source or as target. A
    // refusal in such a case can come only from the read-only side.
    ComPtr<ISSStorage> writable;  // root of another file, open read-write
    ComPtr<ISSStream> memory;     // a memory stream
};

struct ChangeCase {
    const char* label;
    // Takes the objects by reference and returns the code of the one call under test. Setup calls
    // inside a case do not check their own results, so only the last code counts.
    std::function<HRESULT(Objects&)> call;
    // The interface that declares the called member. SetTimes is called on an ISSFile2 pointer but
    // names IID_ISSFile, because it is a member of the older interface.
    const IID* iid;  // what the refusal posts
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// ChangeCase. Failures then show the label and not the raw bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

// Builds a VT_I4 variant. It owns no memory, so a temporary can be passed to WriteVariant without
// a VariantClear.
VARIANT Long(LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Joins the helpers of ReadOnlyTest with GetParam, so each ChangeCase runs as a test of its own on
// a newly made sample.
class ChangeRefusedTest : public ReadOnlyTest, public ::testing::WithParamInterface<ChangeCase> {};

// Opens the whole set of objects first, then makes the one call of the case and checks code, text
// and interface. Last it releases the objects and compares the file, so a change written on
// closing would be found too.
TEST_P(ChangeRefusedTest, FailsAtOnceWithTheReadOnlyTextAndChangesNothing) {
    MakeSample("s.cfb");
    Objects o;
    o.file = OpenReadOnly("s.cfb");
    ASSERT_EQ(o.file->get_Root(o.root.Out()), S_OK);
    ASSERT_EQ(o.root->OpenStorage(Bstr(u"Sub").get(), o.sub.Out()), S_OK);
    ASSERT_EQ(o.root->OpenStream(Bstr(u"Count").get(), o.stream.Out()), S_OK);
    ComPtr<ISSFile> other = OpenFile("other.cfb", VARIANT_TRUE);
    ASSERT_EQ(other->get_Root(o.writable.Out()), S_OK);
    // Gives the read-write file an element, so that copying out of it into the read-only file has
    // something to carry.
    ASSERT_EQ(o.writable->WriteLong(Bstr(u"Mine").get(), 1), S_OK);
    o.memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(o.memory->CreateMemoryStream(), S_OK);
    ASSERT_EQ(o.memory->WriteLong(9), S_OK);
    LONG position = -1;
    // Writing the long left the position behind it. Back at the start, the four bytes asked for by
    // StreamCopyToIntoIt are there to copy; from the end there would be nothing to write and
    // perhaps nothing to refuse.
    ASSERT_EQ(o.memory->Seek(0, eskpBeginning, &position), S_OK);
    // Taken after the read-only open and before the call, so the comparison at the end covers the
    // call and the closing.
    const Evidence before = Take("s.cfb");
    // Clears any record left by the setup, so the one read below can only come from the call under
    // test.
    SetErrorInfo(0, nullptr);

    EXPECT_EQ(GetParam().call(o), STG_E_ACCESSDENIED);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, kReadOnlyText);
    EXPECT_EQ(error.guid, *GetParam().iid);

    // The objects still read, and the file on disk is as it was.
    OwnedBstr title;
    ASSERT_EQ(o.root->ReadString(Bstr(u"Title").get(), nullptr, title.Out()), S_OK);
    EXPECT_EQ(title.View(), u"Evidence");
    // Assigning an empty set releases every pointer, and with them the read-only file. It has to
    // come before the comparison, or a write made while closing would be missed.
    o = Objects{};
    other.Reset();
    ExpectUnchanged(before, "s.cfb");
}

// The function at the end turns each label into part of the test name, so labels must be unique
// and hold only letters, digits and underscores. A new member that changes the file needs a row
// here with the interface it posts.
INSTANTIATE_TEST_SUITE_P(
    Members, ChangeRefusedTest,
    ::testing::Values(
        ChangeCase{"SetTimes",
                   [](Objects& o) {
                       // Noon on 2000-01-01: 36526 whole days after 1899-12-30, and half a day.
                       // Only the modification time is passed.
                       DATE when = 36526.5;
                       return o.file->SetTimes(nullptr, nullptr, &when);
                   },
                   &IID_ISSFile},
        ChangeCase{"CreateStorage",
                   [](Objects& o) {
                       ComPtr<ISSStorage> s;
                       return o.root->CreateStorage(Bstr(u"New").get(), s.Out());
                   },
                   &IID_ISSStorage},
        ChangeCase{"CreateStreamOverAnExistingOne",
                   [](Objects& o) {
                       ComPtr<ISSStream> s;
                       // "Title" exists in the sample, so a success here would have replaced its
                       // content; the test reads "Evidence" back afterwards.
                       return o.root->CreateStream(Bstr(u"Title").get(), s.Out());
                   },
                   &IID_ISSStorage},
        ChangeCase{"GetStorageOfANewName",
                   [](Objects& o) {
                       ComPtr<ISSStorage> s;
                       // No storage has this name, so GetStorage would have to create it. That
                       // makes it a change, unlike GetStorage on an existing name.
                       return o.root->GetStorage(Bstr(u"New").get(), s.Out());
                   },
                   &IID_ISSStorage},
        ChangeCase{"GetStreamOfANewName",
                   [](Objects& o) {
                       ComPtr<ISSStream> s;
                       // Called on the sub-storage, so the case also shows that the read-only
                       // state reaches objects below the root.
                       return o.sub->GetStream(Bstr(u"New").get(), s.Out());
                   },
                   &IID_ISSStorage},
        ChangeCase{"CopyToIntoIt",
                   [](Objects& o) {
                       ComPtr<IUnknown> into;
                       o.sub->get_StoragePtr(into.Out());
                       // The called object is writable; the target is the read-only one. The
                       // refusal has to come back through the source's CopyTo with the same code
                       // and text.
                       return o.writable->CopyTo(into.get());
                   }, &IID_ISSStorage},
        ChangeCase{"MoveElementToOutOfIt",
                   [](Objects& o) {
                       ComPtr<IUnknown> into;
                       o.writable->get_StoragePtr(into.Out());
                       // VARIANT_FALSE moves the element, which means deleting it from the
                       // read-only source. The target is writable, so only that removal can be the
                       // ground for refusing.
                       return o.root->MoveElementTo(Bstr(u"Title").get(), into.get(), Bstr(u"T").get(), VARIANT_FALSE);
                   },
                   &IID_ISSStorage},
        ChangeCase{"MoveElementToCopyingIntoIt",
                   [](Objects& o) {
                       ComPtr<IUnknown> into;
                       o.root->get_StoragePtr(into.Out());
                       // The reverse direction with VARIANT_TRUE, which copies: the source would
                       // stay whole, but the read-only target would gain an element.
                       return o.writable->MoveElementTo(Bstr(u"Mine").get(), into.get(), Bstr(u"Mine").get(),
                                                        VARIANT_TRUE);
                   },
                   &IID_ISSStorage},
        ChangeCase{"DestroyElement", [](Objects& o) { return o.root->DestroyElement(Bstr(u"Title").get()); },
                   &IID_ISSStorage},
        ChangeCase{"RenameElement",
                   [](Objects& o) { return o.root->RenameElement(Bstr(u"Title").get(), Bstr(u"Name").get()); },
                   &IID_ISSStorage},
        ChangeCase{"SetElementTimes",
                   [](Objects& o) {
                       DATE when = 36526.5;
                       return o.root->SetElementTimes(Bstr(u"Title").get(), nullptr, nullptr, &when);
                   },
                   &IID_ISSStorage},
        ChangeCase{"SetClass",
                   [](Objects& o) {
                       return o.root->SetClass(Bstr(u"{00020906-0000-0000-C000-000000000046}").get());
                   },
                   &IID_ISSStorage},
        ChangeCase{"SetStateBits", [](Objects& o) { return o.root->SetStateBits(1, 1); }, &IID_ISSStorage},
        ChangeCase{"Clear", [](Objects& o) { return o.sub->Clear(); }, &IID_ISSStorage},
        ChangeCase{"StorageWriteStringToAnExistingStream",
                   [](Objects& o) { return o.root->WriteString(Bstr(u"Title").get(), Bstr(u"x").get()); },
                   &IID_ISSStorage},
        ChangeCase{"StorageWriteLongToANewStream",
                   [](Objects& o) { return o.root->WriteLong(Bstr(u"Other").get(), 1); }, &IID_ISSStorage},
        ChangeCase{"StorageWriteDouble",
                   [](Objects& o) { return o.sub->WriteDouble(Bstr(u"Inner").get(), 1.0); }, &IID_ISSStorage},
        ChangeCase{"StorageWriteBool",
                   [](Objects& o) { return o.root->WriteBool(Bstr(u"Count").get(), VARIANT_TRUE); },
                   &IID_ISSStorage},
        ChangeCase{"StorageWriteVariant",
                   [](Objects& o) { return o.root->WriteVariant(Bstr(u"Count").get(), Long(3)); },
                   &IID_ISSStorage},
        ChangeCase{"StreamSetSize", [](Objects& o) { return o.stream->SetSize(0); }, &IID_ISSStream},
        ChangeCase{"StreamWrite",
                   [](Objects& o) {
                       OwnedVariant bytes;
                       bytes.vt = VT_ARRAY | VT_UI1;
                       // Two elements with lower bound 0. The array is not empty, so the write
                       // would really change the stream.
                       SAFEARRAYBOUND bound{2, 0};
                       bytes.parray = SafeArrayCreate(VT_UI1, 1, &bound);
                       return o.stream->Write(bytes);
                   },
                   &IID_ISSStream},
        ChangeCase{"StreamWriteString", [](Objects& o) { return o.stream->WriteString(Bstr(u"x").get()); },
                   &IID_ISSStream},
        ChangeCase{"StreamWriteLong", [](Objects& o) { return o.stream->WriteLong(1); }, &IID_ISSStream},
        ChangeCase{"StreamWriteDouble", [](Objects& o) { return o.stream->WriteDouble(1.0); }, &IID_ISSStream},
        ChangeCase{"StreamWriteBool", [](Objects& o) { return o.stream->WriteBool(VARIANT_TRUE); },
                   &IID_ISSStream},
        ChangeCase{"StreamWriteVariant", [](Objects& o) { return o.stream->WriteVariant(Long(3)); },
                   &IID_ISSStream},
        ChangeCase{"StreamCopyToIntoIt",
                   [](Objects& o) {
                       ComPtr<IUnknown> into;
                       o.stream->get_StreamPtr(into.Out());
                       LONG written = -1;
                       // Four bytes are the size of the long in the memory stream. The memory
                       // stream may be read freely; the write into the target stream is what must
                       // be refused.
                       return o.memory->CopyTo(into.get(), 4, &written);
                   },
                   &IID_ISSStream}),
    [](const auto& info) { return std::string(info.param.label); });

// Follows one set of objects across the switch: refused before it, writing to the copy after it.
// The original is compared and opened by another object while the copy is still in use, and the
// copy is reopened at the end to read what reached the disk.
TEST_F(ReadOnlyTest, SwitchToFileGoesOnWritableInTheCopyAndLetsGoOfTheOriginal) {
    MakeSample("s.cfb");
    const Evidence before = Take("s.cfb");
    ComPtr<ISSFile2> file = OpenReadOnly("s.cfb");
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    ComPtr<ISSStream> count;
    ASSERT_EQ(root->OpenStream(Bstr(u"Count").get(), count.Out()), S_OK);
    EXPECT_EQ(count->WriteLong(8), STG_E_ACCESSDENIED);
    // Drops the record of the expected refusal.
    TakeError();

    ASSERT_EQ(file->SwitchToFile(Bstr(WidePath("copy.cfb")).get()), S_OK);
    // Starts as the wrong answer, so a call that succeeds without setting it would be noticed.
    VARIANT_BOOL read_only = VARIANT_TRUE;
    ASSERT_EQ(file->get_ReadOnly(&read_only), S_OK);
    EXPECT_EQ(read_only, VARIANT_FALSE);
    OwnedBstr name;
    ASSERT_EQ(file->get_FileName(name.Out()), S_OK);
    EXPECT_EQ(name.View(), WidePath("copy.cfb"));
    // The objects opened before the switch write to the copy.
    LONG position = -1;
    // Sets the position explicitly, so the new long replaces the old one whatever position the
    // refused write and the switch left behind.
    EXPECT_EQ(count->Seek(0, eskpBeginning, &position), S_OK);
    EXPECT_EQ(count->WriteLong(8), S_OK);
    EXPECT_EQ(root->WriteString(Bstr(u"Added").get(), Bstr(u"new").get()), S_OK);
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root->OpenStorage(Bstr(u"Sub").get(), sub.Out()), S_OK);
    // Removing an element shows that more than stream writes are allowed now, and on a storage
    // opened only after the switch.
    EXPECT_EQ(sub->DestroyElement(Bstr(u"Inner").get()), S_OK);

    // The original is let go, as it was: another object may write it now.
    ExpectUnchanged(before, "s.cfb");
    ComPtr<ISSFile> writer = NewFile();
    // Would fail with a sharing violation if the switched object still held the original, as it
    // does for the writer in the first test.
    EXPECT_EQ(writer->Initialize(Bstr(WidePath("s.cfb")).get(), VARIANT_FALSE), S_OK);
    writer.Reset();

    // All the pointers have to go, not only the file: a live root storage keeps its file open.
    // Only then does the reopening below read the copy from disk.
    count.Reset();
    sub.Reset();
    root.Reset();
    file.Reset();
    ComPtr<ISSFile2> reopened = OpenReadOnly("copy.cfb");
    ASSERT_EQ(reopened->get_Root(root.Out()), S_OK);
    LONG value = 0;
    EXPECT_EQ(root->ReadLong(Bstr(u"Count").get(), 0, &value), S_OK);
    // The 8 written after the switch, not the 7 of the sample, which the original still holds.
    EXPECT_EQ(value, 8);
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(root->IsElement(Bstr(u"Added").get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
}

// A file of mode 444, opened by a user who may not write it.
TEST_F(ReadOnlyTest, AFileTheUserMayOnlyReadOpensReadOnlyAndItsWriteOpenSaysSo) {
    // Root passes over permission bits, so the refusal can be seen only as another user, and only
    // root can become one.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    MakeSample("s.cfb");
    // Search permission on the folder is needed to reach the file at all. Without it the opens
    // would fail for the folder and not for the file's mode 444.
    ASSERT_EQ(chmod(files_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(FilePath("s.cfb").c_str(), 0444), 0);
    // The other user reads the test's registry to find the classes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("TARVIX_REGISTRY_DIR")))
        std::filesystem::permissions(entry.path(),
                                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    // The iterator gives what is inside the folder but not the folder itself, so it is changed
    // separately. The add option keeps the permission bits already set.
    std::filesystem::permissions(std::getenv("TARVIX_REGISTRY_DIR"),
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    ComPtr<ISSFile> writer = NewFile();
    ComPtr<ISSFile2> reader = NewFile2();
    const std::u16string path = WidePath("s.cfb");
    // Giving up root cannot be undone within the process, so a child does it and the test process
    // keeps its rights. The child reports through its exit status, since a failed EXPECT there
    // would not reach the parent's results.
    pid_t child = fork();
    if (child == 0) {
        // The order matters: groups and group id are changed while the process is still root,
        // because after setuid it may no longer do so. Status 77 stands for a machine that refuses
        // this and turns into a skip.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        if (writer->Initialize(Bstr(path).get(), VARIANT_FALSE) != STG_E_ACCESSDENIED) _exit(1);
        // The description must also tell the user that a read-only open would work, which the next
        // step then does on the same file.
        if (TakeError().description != path + u": permission denied (it can be opened read-only)") _exit(2);
        if (reader->OpenReadOnly(Bstr(path).get()) != S_OK) _exit(3);
        ComPtr<ISSStorage> root;
        LONG count = 0;
        if (reader->get_Root(root.Out()) != S_OK || root->ReadLong(Bstr(u"Count").get(), 0, &count) != S_OK ||
            count != 7)
            _exit(4);
        // _exit ends the child without running the exit handlers and stream flushing inherited
        // from the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal killed the child; its exit status would then mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine does not let the test become user nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong code, 2: wrong description, 3/4: reading failed";
}

// Late binding: the new members by name, beside the old ones; early-bound
// ISSFile clients keep their method table.
TEST_F(ReadOnlyTest, TheNewMembersWorkByNameAndTheOldInterfaceStaysAsItWas) {
    MakeSample("s.cfb");
    ComPtr<ISSFile2> file = NewFile2();
    ComPtr<ISSFile> old;
    ASSERT_EQ(file->QueryInterface(IID_ISSFile, old.OutVoid()), S_OK);
    // ISSFile2 extends ISSFile, so both interfaces must share one pointer and one method table. A
    // separate table would give a different address here.
    EXPECT_EQ(static_cast<ISSFile*>(file.get()), old.get());
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(file->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISSFile), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISSFile2), S_OK);

    OwnedBstr path = Bstr(WidePath("s.cfb"));
    OwnedVariant result;
    // The name is in lower case on purpose: names are looked up without regard to case.
    EXPECT_EQ(DispatchByName(file.get(), u"openreadonly", DISPATCH_METHOD, {BstrArg(path.get())}, {}, result.Out()),
              S_OK);
    OwnedVariant read_only;
    EXPECT_EQ(DispatchByName(file.get(), u"ReadOnly", DISPATCH_PROPERTYGET, {}, {}, read_only.Out()), S_OK);
    EXPECT_EQ(read_only.vt, VT_BOOL);
    EXPECT_EQ(read_only.boolVal, VARIANT_TRUE);

    std::u16string names[] = {u"OpenReadOnly", u"ReadOnly", u"IsStorageFile"};
    DISPID ids[3] = {};
    // GetIDsOfNames takes pointers to writable characters, hence the strings in a local array and
    // not literals.
    for (int i = 0; i < 3; ++i) {
        LPOLESTR name = names[i].data();
        ASSERT_EQ(file->GetIDsOfNames(IID_NULL, &name, 1, 0, &ids[i]), S_OK);
    }
    // The new members continue after 6, the number of IsStorageFile. Clients may have stored these
    // numbers, so new members must take fresh ones and leave the old alone.
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 8);
    EXPECT_EQ(ids[2], 6);

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_TARVIXLib, 1, 0, 0, lib.Out()), S_OK);
    ComPtr<ITypeInfo> published;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ISSFile, published.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(published->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cFuncs, 6) << "ISSFile keeps its six members";
    // The TYPEATTR belongs to the type info that handed it out and has to go back to the same one.
    published->ReleaseTypeAttr(attr);
}

// The evidence guarantee through the method table and through IDispatch:
// opening a corpus file read-only, walking every storage, reading every
// stream and closing leave its bytes and times as they were.
void WalkByMethodTable(ISSStorage* storage, std::size_t* streams) {
    OwnedVariant list;
    ASSERT_EQ(storage->EnumElements(list.Out()), S_OK);
    SAFEARRAY* array = list.parray;
    ASSERT_NE(array, nullptr);
    LONG low = 0;
    // With high below low the loop does not run if the bounds cannot be read. The upper bound is
    // inclusive: bounds 0 and 2 mean three elements.
    LONG high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        OwnedVariant item;
        ASSERT_EQ(SafeArrayGetElement(array, &i, item.Out()), S_OK);
        ComPtr<ISSElementInfo> info;
        // The array holds plain IUnknown pointers, so each one is asked for the interface that
        // gives name, type and size.
        ASSERT_EQ(item.punkVal->QueryInterface(IID_ISSElementInfo, info.OutVoid()), S_OK);
        OwnedBstr name;
        EnumSSElementType type{};
        ASSERT_EQ(info->get_Name(name.Out()), S_OK);
        ASSERT_EQ(info->get_Type(&type), S_OK);
        if (type == eetStorage) {
            ComPtr<ISSStorage> child;
            ASSERT_EQ(storage->OpenStorage(name.get(), child.Out()), S_OK);
            WalkByMethodTable(child.get(), streams);
        } else if (type == eetStream) {
            ComPtr<ISSStream> child;
            ASSERT_EQ(storage->OpenStream(name.get(), child.Out()), S_OK);
            LONG size = 0;
            ASSERT_EQ(info->get_Size(&size), S_OK);
            OwnedVariant bytes;
            // Asks for the size given by the enumeration, so the stream's content is read through
            // to its end.
            ASSERT_EQ(child->Read(size, bytes.Out()), S_OK);
            ++*streams;
        }
    }
}

class EvidenceTest : public ReadOnlyTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(EvidenceTest, ReadingEverythingThroughTheLibraryChangesNoByteAndNoTime) {
    const std::string original = std::string(STORAGE_CORPUS_DIR) + "/real/" + GetParam();
    if (!std::filesystem::exists(original)) GTEST_SKIP() << "corpus not present: " << original;
    // Works on a copy in the test folder, so the corpus itself is not opened by the library.
    std::filesystem::copy_file(original, FilePath("evidence"));
    const Evidence before = Take("evidence");
    // Both rounds are measured against the same Evidence: first through the method table, then by
    // name. The objects are locals of the loop body, so each round closes the file before the next
    // begins.
    for (bool late_bound : {false, true}) {
        ComPtr<ISSFile2> file = NewFile2();
        OwnedBstr path = Bstr(WidePath("evidence"));
        ComPtr<ISSStorage> root;
        if (late_bound) {
            OwnedVariant ignored;
            ASSERT_EQ(DispatchByName(file.get(), u"OpenReadOnly", DISPATCH_METHOD, {BstrArg(path.get())}, {},
                                     ignored.Out()),
                      S_OK);
            OwnedVariant got;
            ASSERT_EQ(DispatchByName(file.get(), u"Root", DISPATCH_PROPERTYGET, {}, {}, got.Out()), S_OK);
            // By name, Root arrives as an IDispatch pointer; the walk needs ISSStorage.
            ASSERT_EQ(got.pdispVal->QueryInterface(IID_ISSStorage, root.OutVoid()), S_OK);
        } else {
            ASSERT_EQ(file->OpenReadOnly(path.get()), S_OK);
            ASSERT_EQ(file->get_Root(root.Out()), S_OK);
        }
        std::size_t streams = 0;
        WalkByMethodTable(root.get(), &streams);
        // Without this a walk that found nothing would pass as having changed nothing.
        EXPECT_GT(streams, 0u);
    }
    ExpectUnchanged(before, "evidence");
}

// Runs when GoogleTest sets up the parameters, before any test. The error code overload turns a
// missing corpus folder into an empty list, where the other overload would throw.
std::vector<std::string> RealCorpusFiles() {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(STORAGE_CORPUS_DIR) + "/real", ignored))
        if (entry.path().extension() != ".json") files.push_back(entry.path().filename().string());
    // The order of a folder listing is not defined; sorting keeps the order of the tests the same
    // from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Test names may hold only letters, digits and underscores, so "a-b.doc" becomes "a_b_doc". Two
// files whose names differ only in such characters would clash.
INSTANTIATE_TEST_SUITE_P(Corpus, EvidenceTest, ::testing::ValuesIn(RealCorpusFiles()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
