// Groups of changes: every changing call is one change of the file, and a
// client makes several calls one with ISSFile2's BeginChanges, EndChanges
// and AbandonChanges, through the method table and by name. What the file
// holds on disk is read by olefile, which the file's lock does not keep out.
#include "tests/library/stream_test_support.h"

namespace {

// Each test starts with "groups.cfb" open and two streams in its root, "Count" holding 1 and
// "Title" holding a string of 34 characters. Both are written outside a group, so they are already
// on disk when a test begins its own. file_ and file2_ are two interfaces of one object.
class ChangeGroupTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        file_ = OpenFile("groups.cfb");
        ASSERT_EQ(file_->QueryInterface(IID_ISSFile2, file2_.OutVoid()), S_OK);
        ASSERT_EQ(file_->get_Root(root_.Out()), S_OK);
        ASSERT_EQ(root_->WriteLong(Name(u"Count"), 1), S_OK);
        ASSERT_EQ(root_->WriteString(Name(u"Title"), Name(u"Old title, longer than the new one")), S_OK);
    }
    void TearDown() override {
        // Lets go of the storage and the file before the base fixture takes down its part. Tests
        // that have already reset these pointers pass through here as well.
        root_.Reset();
        file2_.Reset();
        file_.Reset();
        LibraryTest::TearDown();
    }

    // Keeps each string in names_ until the fixture ends, so the bare BSTR stays valid through the
    // call it is passed to, even when one call takes two of them.
    BSTR Name(const char16_t* text) { return names_.emplace_back(Bstr(text)).get(); }
    LONG Long(const char16_t* name) {
        // No test stores -1, so a read that gives nothing cannot pass for a real value.
        LONG value = -1;
        EXPECT_EQ(root_->ReadLong(Name(name), -1, &value), S_OK);
        return value;
    }
    // Gives the bytes as upper-case hex with spaces. A Long is four bytes, lowest first, so 10
    // reads "0A 00 00 00".
    std::string OnDisk(const std::string& stream) { return OlefileStreamHex(FilePath("groups.cfb"), stream); }

    ComPtr<ISSFile> file_;
    ComPtr<ISSFile2> file2_;
    ComPtr<ISSStorage> root_;
    std::vector<OwnedBstr> names_;
};

TEST_F(ChangeGroupTest, AGroupOfCallsReachesTheDiskOnlyAtTheOutermostEnd) {
    ASSERT_EQ(file2_->BeginChanges(), S_OK);
    // Groups nest: this second begin needs an end of its own, and the first EndChanges below
    // closes only the inner level.
    ASSERT_EQ(file2_->BeginChanges(), S_OK);
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 2), S_OK);
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root_->CreateStorage(Name(u"Sub"), sub.Out()), S_OK);
    ASSERT_EQ(sub->WriteLong(Name(u"Inner"), 3), S_OK);
    ASSERT_EQ(file2_->EndChanges(), S_OK);
    EXPECT_EQ(Long(u"Count"), 2) << "the calls see the group's changes";
    EXPECT_EQ(OnDisk("Count"), "01 00 00 00") << "only the outermost end writes";
    ASSERT_EQ(file2_->EndChanges(), S_OK);
    EXPECT_EQ(OnDisk("Count"), "02 00 00 00");
    EXPECT_EQ(OnDisk("Sub/Inner"), "03 00 00 00");
}

TEST_F(ChangeGroupTest, AnAbandonedGroupLeavesTheFileAsBeforeAndEndSaysSo) {
    ComPtr<ISSStream> title;
    ASSERT_EQ(root_->OpenStream(Name(u"Title"), title.Out()), S_OK);
    LONG position = -1;
    // Position 4 lies just behind the length that a written string starts with. Any place other
    // than the start would do, so that a position reset to 0 is told from one put back.
    ASSERT_EQ(title->Seek(4, eskpBeginning, &position), S_OK);
    ASSERT_EQ(file2_->BeginChanges(), S_OK);
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 2), S_OK);
    ASSERT_EQ(title->WriteString(Name(u"moved the position")), S_OK);
    ComPtr<ISSStream> made;
    ASSERT_EQ(root_->CreateStream(Name(u"Made"), made.Out()), S_OK);
    ASSERT_EQ(file2_->AbandonChanges(), S_OK);
    EXPECT_EQ(Long(u"Count"), 1);
    EXPECT_EQ(title->Seek(0, eskpCurrent, &position), S_OK);
    EXPECT_EQ(position, 4) << "the position is back where it was at the begin";
    EXPECT_EQ(made->WriteLong(5), STG_E_REVERTED) << "an element the group made is gone";
    // Clears the error posted by the failed write, so that the one examined below can only come
    // from EndChanges.
    TakeError();
    // AbandonChanges undoes the changes but does not close the group. The matching EndChanges is
    // still due, and its E_ABORT tells the caller that nothing was kept.
    EXPECT_EQ(file2_->EndChanges(), E_ABORT);
    const PostedError posted = TakeError();
    EXPECT_EQ(posted.guid, IID_ISSFile2);
    EXPECT_EQ(posted.source, u"Tarvix.SSFile.1");
    EXPECT_FALSE(posted.description.empty());
    // The file goes on at the state before the group.
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 7), S_OK);
    title.Reset();
    made.Reset();
    root_.Reset();
    file2_.Reset();
    file_.Reset();
    EXPECT_EQ(OnDisk("Count"), "07 00 00 00");
    // The first four bytes are the length of the old title, 34 or 0x22; the text written in the
    // group has only 18 characters. Eleven characters of hex text cover these four bytes.
    EXPECT_EQ(OlefileStreamHex(FilePath("groups.cfb"), "Title").substr(0, 11), "22 00 00 00");
}

TEST_F(ChangeGroupTest, ACallThatFailsInsideAGroupDoomsIt) {
    ASSERT_EQ(file2_->BeginChanges(), S_OK);
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 2), S_OK);
    // "Title" exists since SetUp, so the rename must fail. That one failure also takes back the
    // write of "Count" before it, though that call succeeded and nobody called AbandonChanges.
    EXPECT_TRUE(FAILED(root_->RenameElement(Name(u"Count"), Name(u"Title")))) << "the name is taken";
    TakeError();
    EXPECT_EQ(file2_->EndChanges(), E_ABORT);
    TakeError();
    EXPECT_EQ(Long(u"Count"), 1);
    EXPECT_EQ(OnDisk("Count"), "01 00 00 00");
}

TEST_F(ChangeGroupTest, EndAndAbandonOutsideAGroupAreRefusedWithTheirText) {
    // Both members have the same signature, so one loop over member pointers checks that they
    // refuse alike when no group is open.
    for (HRESULT (ISSFile2::*member)() : {&ISSFile2::EndChanges, &ISSFile2::AbandonChanges}) {
        EXPECT_EQ((file2_.get()->*member)(), E_UNEXPECTED);
        const PostedError posted = TakeError();
        EXPECT_EQ(posted.guid, IID_ISSFile2);
        EXPECT_NE(posted.description.find(u"BeginChanges"), std::u16string::npos);
    }
    ComPtr<ISSFile2> none;
    // A file object that was never initialized has nothing to group, so even BeginChanges fails,
    // with its own code and text.
    ASSERT_EQ(NewFile()->QueryInterface(IID_ISSFile2, none.OutVoid()), S_OK);
    EXPECT_EQ(none->BeginChanges(), E_FAIL);
    EXPECT_EQ(TakeError().description, u"Initialize method has not been called.  No storage file created.");
}

TEST_F(ChangeGroupTest, ReleasingTheFileObjectInsideAGroupAbandonsIt) {
    ASSERT_EQ(file2_->BeginChanges(), S_OK);
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 2), S_OK);
    // All three pointers must go: file2_ is a second reference to the object behind file_, and
    // while it is held the object lives on and the group stays open.
    root_.Reset();
    file2_.Reset();
    file_.Reset();
    EXPECT_EQ(OnDisk("Count"), "01 00 00 00");
    // Opening the file again shows that the library, and not only olefile, finds the value from
    // before the group.
    file_ = OpenFile("groups.cfb");
    ASSERT_EQ(file_->get_Root(root_.Out()), S_OK);
    EXPECT_EQ(Long(u"Count"), 1);
}

// The groups by name, as a script makes them.
TEST_F(ChangeGroupTest, GroupsWorkByNameThroughIDispatch) {
    OwnedVariant ignored;
    ASSERT_EQ(DispatchByName(file_.get(), u"BeginChanges", DISPATCH_METHOD, {}, {}, ignored.Out()), S_OK);
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 9), S_OK);
    ASSERT_EQ(DispatchByName(file_.get(), u"AbandonChanges", DISPATCH_METHOD, {}, {}, ignored.Out()), S_OK);
    // Through IDispatch the failure arrives as DISP_E_EXCEPTION, where the method table gives
    // E_ABORT.
    EXPECT_EQ(DispatchByName(file_.get(), u"EndChanges", DISPATCH_METHOD, {}, {}, ignored.Out()), DISP_E_EXCEPTION);
    TakeError();
    EXPECT_EQ(Long(u"Count"), 1);
    // The failed EndChanges did close the abandoned group. Were it still open, this begin would
    // only nest in it, and the last end could not bring 10 to the disk.
    ASSERT_EQ(DispatchByName(file_.get(), u"BeginChanges", DISPATCH_METHOD, {}, {}, ignored.Out()), S_OK);
    ASSERT_EQ(root_->WriteLong(Name(u"Count"), 10), S_OK);
    ASSERT_EQ(DispatchByName(file_.get(), u"EndChanges", DISPATCH_METHOD, {}, {}, ignored.Out()), S_OK);
    EXPECT_EQ(OnDisk("Count"), "0A 00 00 00");
}

// Elements of other implementations keep what each of their calls does: a
// memory stream is written as it always was.
TEST_F(ChangeGroupTest, AMemoryStreamIsWrittenAsBefore) {
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    ASSERT_EQ(memory->WriteString(Name(u"abc")), S_OK);
    LONG size = 0;
    ASSERT_EQ(memory->Seek(0, eskpEnd, &size), S_OK);
    // Four bytes of length and one for each of the three characters make 7.
    EXPECT_EQ(size, 7);
}

}  // namespace
