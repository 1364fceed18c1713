// The storage object's methods: children by name, typed values in named
// streams (which never destroy an element of the other kind), the element
// list with its errors, whole-storage operations, and every member of both
// interfaces called by name through IDispatch.
#include <algorithm>
#include <map>

#include "platform/text/date_time.h"
#include "tests/library/stream_test_support.h"

namespace {

// A file whose root holds a storage "Sub" (with a stream "inner" of 4
// bytes) and a stream "Data" of 10 bytes.
class StorageMethodTest : public LibraryTest {
protected:
    // Builds the state that the listings in these tests count on. The local wrappers go out of
    // scope when this returns, so Sub, inner and Data are closed again and a test can open them by
    // name; root_ and file_ stay open.
    void SetUp() override {
        LibraryTest::SetUp();
        file_ = OpenFile("storage.cfb");
        ASSERT_EQ(file_->get_Root(root_.Out()), S_OK);
        ComPtr<ISSStorage> sub;
        ASSERT_EQ(root_->CreateStorage(Name(u"Sub"), sub.Out()), S_OK);
        ComPtr<ISSStream> inner;
        ASSERT_EQ(sub->CreateStream(Name(u"inner"), inner.Out()), S_OK);
        // Four bytes, which is the size in "inner:4" once the content of Sub has been copied
        // elsewhere.
        ASSERT_EQ(inner->WriteLong(0x44332211), S_OK);
        ComPtr<ISSStream> data;
        ASSERT_EQ(root_->CreateStream(Name(u"Data"), data.Out()), S_OK);
        // Eight bytes for the double and one for each of the two booleans make the 10 bytes that
        // the listings show as "Data:10". The first four bytes of 1.0 are zero, so a real ReadLong
        // here would give 0.
        ASSERT_EQ(data->WriteDouble(1.0), S_OK);
        ASSERT_EQ(data->WriteBool(VARIANT_TRUE), S_OK);
        ASSERT_EQ(data->WriteBool(VARIANT_TRUE), S_OK);
    }
    // Runs even when an ASSERT in SetUp failed, so each pointer may still be null here. The root
    // goes before the file it came from, and both go before the base class takes down its own
    // state.
    void TearDown() override {
        root_.Reset();
        file_.Reset();
        names_.clear();
        LibraryTest::TearDown();
    }

    // A BSTR that lives as long as the test.
    BSTR Name(const char16_t* text) {
        // The list owns the string and the caller only borrows it, so it must not be freed or kept
        // beyond TearDown. Keeping every string also lets one call use Name twice, as
        // RenameElement does: the second push_back may grow the vector, but the first string is
        // still owned.
        names_.push_back(Bstr(text));
        return names_.back().get();
    }
    // The names and sizes of the children as EnumElements lists them:
    // "Data:10 Sub:0".
    static std::string Listing(ISSStorage* storage) {
        // Reads the array through the SAFEARRAY functions and asks each element for its record
        // interface. The checks in here are not fatal, so a failed enumeration is reported and the
        // text returned then fails the caller's comparison too.
        OwnedVariant list;
        EXPECT_EQ(storage->EnumElements(list.Out()), S_OK);
        // Stops before parray is used when the call gave something else; "no array" matches no
        // expected listing.
        if (list.vt != (VT_ARRAY | VT_VARIANT)) return "no array";
        LONG upper = 0;
        // The upper bound is inclusive. For an empty array it is -1, so the loop does not run and
        // the result is an empty string.
        SafeArrayGetUBound(list.parray, 1, &upper);
        std::vector<std::string> entries;
        for (LONG i = 0; i <= upper; ++i) {
            OwnedVariant element;
            // SafeArrayGetElement hands out a copy with its own reference, which the OwnedVariant
            // must release; the array keeps its own.
            SafeArrayGetElement(list.parray, &i, element.Out());
            ComPtr<ISSElementInfo> record;
            element.pdispVal->QueryInterface(IID_ISSElementInfo, record.OutVoid());
            OwnedBstr name;
            record->get_Name(name.Out());
            LONG size = 0;
            record->get_Size(&size);
            entries.push_back(Utf16ToUtf8(name.View()) + ":" + std::to_string(size));
        }
        // Makes the text independent of the order in which the platform enumerates. The comparison
        // is by bytes, so capitals come before small letters: "Moved:10" stands before "inner:4".
        std::sort(entries.begin(), entries.end());
        std::string text;
        for (const std::string& e : entries) text += (text.empty() ? "" : " ") + e;
        return text;
    }

    ComPtr<ISSFile> file_;
    ComPtr<ISSStorage> root_;
    std::vector<OwnedBstr> names_;
};

// The six child methods on an existing name, a missing one and a name held
// by the other kind.
struct ChildCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    // One signature for all methods, so that the table can hold them as plain function pointers.
    // The typed writes produce no child and leave out untouched.
    HRESULT (*call)(ISSStorage* root, BSTR name, IUnknown** out);
    const char16_t* child;
    HRESULT hr;
    const char* listing;  // the root's children after the call
};

// GoogleTest finds this by argument lookup and prints the case name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

// The cast lets a single ComPtr<IUnknown> receive either kind of child. It relies on the COM rule
// that an interface pointer begins with the IUnknown methods, so releasing through IUnknown works
// for both.
HRESULT CreateStorage(ISSStorage* r, BSTR n, IUnknown** o) { return r->CreateStorage(n, reinterpret_cast<ISSStorage**>(o)); }
HRESULT CreateStream(ISSStorage* r, BSTR n, IUnknown** o) { return r->CreateStream(n, reinterpret_cast<ISSStream**>(o)); }
HRESULT OpenStorage(ISSStorage* r, BSTR n, IUnknown** o) { return r->OpenStorage(n, reinterpret_cast<ISSStorage**>(o)); }
HRESULT OpenStream(ISSStorage* r, BSTR n, IUnknown** o) { return r->OpenStream(n, reinterpret_cast<ISSStream**>(o)); }
HRESULT GetStorage(ISSStorage* r, BSTR n, IUnknown** o) { return r->GetStorage(n, reinterpret_cast<ISSStorage**>(o)); }
HRESULT GetStream(ISSStorage* r, BSTR n, IUnknown** o) { return r->GetStream(n, reinterpret_cast<ISSStream**>(o)); }
HRESULT WriteLongByName(ISSStorage* r, BSTR n, IUnknown**) { return r->WriteLong(n, 5); }
HRESULT WriteStringByName(ISSStorage* r, BSTR n, IUnknown**) {
    // Held in a local so that the string outlives the call that reads it.
    OwnedBstr value = Bstr(u"v");
    return r->WriteString(n, value.get());
}
HRESULT WriteVariantByName(ISSStorage* r, BSTR n, IUnknown**) { return r->WriteVariant(n, I4Arg(5)); }

// SetUp runs anew for each case, so a case that replaces or adds a child has no effect on the next
// one.
class ChildTest : public StorageMethodTest, public ::testing::WithParamInterface<ChildCase> {};

TEST_P(ChildTest, OpensCreatesOrRefuses) {
    ComPtr<IUnknown> child;
    EXPECT_EQ(GetParam().call(root_.get(), Name(GetParam().child), child.Out()), GetParam().hr);
    // Closes the returned child first, so that the listing is taken with no child open. After a
    // refused call there is nothing to release.
    child.Reset();
    EXPECT_EQ(Listing(root_.get()), GetParam().listing);
}

// Create replaces whatever has the name, Open accepts only an existing element of its own kind,
// and Get opens or creates but refuses the other kind. A typed write behaves like Get: WriteLong
// on Data overwrites the first 4 of 10 bytes and the size stays 10. A storage is listed with size
// 0 just like an empty stream, so "Sub:0" alone does not tell which kind it is.
INSTANTIATE_TEST_SUITE_P(
    Children, ChildTest,
    ::testing::Values(
        ChildCase{"CreateStorageReplacesAStream", CreateStorage, u"Data", S_OK, "Data:0 Sub:0"},
        ChildCase{"CreateStreamReplacesAStreamWithAnEmptyOne", CreateStream, u"Data", S_OK, "Data:0 Sub:0"},
        ChildCase{"CreateStreamReplacesAStorage", CreateStream, u"Sub", S_OK, "Data:10 Sub:0"},
        ChildCase{"OpenStorageOfAMissingName", OpenStorage, u"None", STG_E_FILENOTFOUND, "Data:10 Sub:0"},
        ChildCase{"OpenStreamOfAMissingName", OpenStream, u"None", STG_E_FILENOTFOUND, "Data:10 Sub:0"},
        ChildCase{"OpenStreamOfAStorageName", OpenStream, u"Sub", STG_E_FILENOTFOUND, "Data:10 Sub:0"},
        ChildCase{"GetStreamOpensWithTheContent", GetStream, u"Data", S_OK, "Data:10 Sub:0"},
        ChildCase{"GetStreamCreatesAMissingStream", GetStream, u"New", S_OK, "Data:10 New:0 Sub:0"},
        ChildCase{"GetStorageCreatesAMissingStorage", GetStorage, u"New", S_OK, "Data:10 New:0 Sub:0"},
        ChildCase{"GetStreamKeepsAStorageOfThatName", GetStream, u"Sub", STG_E_FILEALREADYEXISTS, "Data:10 Sub:0"},
        ChildCase{"GetStorageKeepsAStreamOfThatName", GetStorage, u"Data", STG_E_FILEALREADYEXISTS,
                  "Data:10 Sub:0"},
        ChildCase{"WriteLongKeepsAStorageOfThatName", WriteLongByName, u"Sub", STG_E_FILEALREADYEXISTS,
                  "Data:10 Sub:0"},
        ChildCase{"WriteStringKeepsAStorageOfThatName", WriteStringByName, u"Sub", STG_E_FILEALREADYEXISTS,
                  "Data:10 Sub:0"},
        ChildCase{"WriteVariantKeepsAStorageOfThatName", WriteVariantByName, u"Sub", STG_E_FILEALREADYEXISTS,
                  "Data:10 Sub:0"},
        ChildCase{"WriteLongOverALongerStreamKeepsItsSize", WriteLongByName, u"Data", S_OK, "Data:10 Sub:0"},
        ChildCase{"AnEmptyNameIsRefusedByThePlatform", CreateStream, u"", STG_E_INVALIDNAME, "Data:10 Sub:0"}),
    [](const ::testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

// The listing shows a storage as size 0 whatever it contains, so this test opens Sub after the
// refused write and reads inner to see that the content survived as well.
TEST_F(StorageMethodTest, TheStorageKeptByATypedWriteStillHoldsItsChildren) {
    EXPECT_EQ(root_->WriteLong(Name(u"Sub"), 5), STG_E_FILEALREADYEXISTS);
    // Checked right after the failing call, because COM keeps one error object per thread and a
    // later call may replace it.
    EXPECT_FALSE(TakeError().description.empty());
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root_->OpenStorage(Name(u"Sub"), sub.Out()), S_OK);
    LONG value = 0;
    ASSERT_EQ(sub->ReadLong(Name(u"inner"), 0, &value), S_OK);
    EXPECT_EQ(value, 0x44332211);
}

// A typed read answers with the caller's default and S_OK when it can't reach the value, whereas a
// typed write reports its failure. The default 7 is chosen so that it can't be mistaken for stored
// data.
TEST_F(StorageMethodTest, TypedValuesByNameReadTheirDefaultsAndWriteFromTheStart) {
    LONG value = 0;
    ASSERT_EQ(root_->ReadLong(Name(u"Missing"), 7, &value), S_OK);
    EXPECT_EQ(value, 7);
    // This storage was never initialised. Reading from it still succeeds with the default,
    // although the other methods on such an object fail with E_POINTER.
    ComPtr<ISSStorage> empty = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    ASSERT_EQ(empty->ReadLong(Name(u"Data"), 7, &value), S_OK);
    EXPECT_EQ(value, 7);
    // While this wrapper holds Data, the read by name can't open the stream a second time and
    // falls back to 7. The stored bytes would have given 0, which shows that the default was used.
    ComPtr<ISSStream> open;
    ASSERT_EQ(root_->OpenStream(Name(u"Data"), open.Out()), S_OK);
    ASSERT_EQ(root_->ReadLong(Name(u"Data"), 7, &value), S_OK);
    EXPECT_EQ(value, 7);
    // Has to be released before the calls below, which open Data by name again.
    open.Reset();

    // Writes at the start of the stream, so Data now begins with the bytes 05 00 00 00 and keeps
    // the rest of its 10 bytes.
    ASSERT_EQ(root_->WriteLong(Name(u"Data"), 5), S_OK);
    ASSERT_EQ(root_->ReadLong(Name(u"Data"), 7, &value), S_OK);
    EXPECT_EQ(value, 5);
    VARIANT_BOOL flag = 0;
    // Reads the same start of the stream: the byte 05 is not zero, so the result is VARIANT_TRUE
    // and not the default VARIANT_FALSE.
    ASSERT_EQ(root_->ReadBool(Name(u"Data"), VARIANT_FALSE, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(root_->WriteString(Name(u"Text"), Name(u"caf\u00e9")), S_OK);
    OwnedBstr text;
    ASSERT_EQ(root_->ReadString(Name(u"Text"), nullptr, text.Out()), S_OK);
    EXPECT_EQ(text.View(), u"caf\u00e9");
    // An empty value is refused in the same way as the empty name on the next line, so a string
    // stream can't be emptied through WriteString.
    EXPECT_EQ(root_->WriteString(Name(u"Text"), Name(u"")), E_INVALIDARG);
    EXPECT_EQ(root_->WriteString(Name(u""), Name(u"x")), E_INVALIDARG);
    ASSERT_EQ(root_->WriteDouble(Name(u"Real"), 2.25), S_OK);
    double real = 0;
    ASSERT_EQ(root_->ReadDouble(Name(u"Real"), 0.0, &real), S_OK);
    EXPECT_EQ(real, 2.25);
    // Any value other than zero counts as true. The 2 written here comes back as VARIANT_TRUE,
    // which is -1, so the caller's number is not preserved.
    ASSERT_EQ(root_->WriteBool(Name(u"Flag"), 2), S_OK);
    ASSERT_EQ(root_->ReadBool(Name(u"Flag"), VARIANT_FALSE, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(root_->WriteVariant(Name(u"Var"), BstrArg(Name(u"ab"))), S_OK);
    OwnedVariant variant;
    ASSERT_EQ(root_->ReadVariant(Name(u"Var"), I4Arg(1), variant.Out()), S_OK);
    ASSERT_EQ(variant.vt, VT_BSTR);
    EXPECT_EQ(std::u16string_view(variant.bstrVal), u"ab");
    // The default comes back with its own type as well as its value: VT_I4 holding 9, not the BSTR
    // that the previous read left in this variant.
    ASSERT_EQ(root_->ReadVariant(Name(u"Missing"), I4Arg(9), variant.Out()), S_OK);
    EXPECT_EQ(variant.vt, VT_I4);
    EXPECT_EQ(variant.lVal, 9);
    // A null result pointer is answered with the bare code and no error object. An object without
    // a platform storage also returns E_POINTER, but describes the error.
    EXPECT_EQ(root_->ReadLong(Name(u"Data"), 0, nullptr), E_POINTER);
    EXPECT_FALSE(TakeError().present);
}

TEST_F(StorageMethodTest, EnumElementsOfAnEmptyStorageIsAnEmptyArray) {
    ComPtr<ISSStorage> empty;
    ASSERT_EQ(root_->CreateStorage(Name(u"Empty"), empty.Out()), S_OK);
    OwnedVariant list;
    ASSERT_EQ(empty->EnumElements(list.Out()), S_OK);
    ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
    // Both bounds start with values other than the expected ones, so a bound that was not written
    // would fail the checks. Bounds of 0 and -1 mean -1 - 0 + 1 = 0 elements.
    LONG lower = -1;
    LONG upper = 0;
    SafeArrayGetLBound(list.parray, 1, &lower);
    SafeArrayGetUBound(list.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(empty->EnumElements(nullptr), E_POINTER);
}

TEST_F(StorageMethodTest, EnumElementsListsRecordsWithTypesAndNamesOutsideWindows1252) {
    ComPtr<ISSStream> named;
    ASSERT_EQ(root_->CreateStream(Name(u"\u4840\u3800x"), named.Out()), S_OK);
    // The two characters U+4840 and U+3800 become the UTF-8 bytes E4 A1 80 and E3 A0 80. Bytes
    // compare as unsigned in std::string, so this name sorts after "Sub". A conversion through a
    // Windows-1252 code page would have lost both characters.
    EXPECT_EQ(Listing(root_.get()), "Data:10 Sub:0 \xe4\xa1\x80\xe3\xa0\x80x:0");
    OwnedVariant list;
    ASSERT_EQ(root_->EnumElements(list.Out()), S_OK);
    LONG upper = 0;
    SafeArrayGetUBound(list.parray, 1, &upper);
    int storages = 0;
    for (LONG i = 0; i <= upper; ++i) {
        OwnedVariant element;
        SafeArrayGetElement(list.parray, &i, element.Out());
        ASSERT_EQ(element.vt, VT_DISPATCH);
        ComPtr<ISSElementInfo> record;
        ASSERT_EQ(element.pdispVal->QueryInterface(IID_ISSElementInfo, record.OutVoid()), S_OK);
        // Starts as unknown, so a failed get_Type is not counted as a storage. Of the three
        // children only Sub should count.
        EnumSSElementType type = eetUnknown;
        record->get_Type(&type);
        if (type == eetStorage) ++storages;
    }
    EXPECT_EQ(storages, 1);
}

// The records of one listing share the class lookup and the text of a
// class identifier, but each record gets the text of its own element's class.
TEST_F(StorageMethodTest, EnumElementsGivesEachRecordTheClassOfItsOwnElement) {
    // Local to this test: a child to create and the class text expected back for it.
    struct Child {
        const char16_t* name;
        const char16_t* clsid;  // null: none set
    };
    // A1, A2 and D share a class, B has another and C has none. A text wrongly carried over from
    // one record to the next would therefore show up at B, at C or at the element that follows
    // them.
    const Child children[] = {
        {u"A1", u"{11111111-2222-3333-4444-555555555555}"},
        {u"A2", u"{11111111-2222-3333-4444-555555555555}"},
        {u"B", u"{0A0B0C0D-0E0F-1011-1213-141516171819}"},
        {u"C", nullptr},
        {u"D", u"{11111111-2222-3333-4444-555555555555}"},
    };
    ComPtr<ISSStorage> parent;
    ASSERT_EQ(root_->CreateStorage(Name(u"Classes"), parent.Out()), S_OK);
    for (const Child& child : children) {
        ComPtr<ISSStorage> storage;
        ASSERT_EQ(parent->CreateStorage(Name(child.name), storage.Out()), S_OK);
        if (child.clsid != nullptr) {
            ASSERT_EQ(storage->SetClass(Name(child.clsid)), S_OK);
        }
    }
    OwnedVariant list;
    ASSERT_EQ(parent->EnumElements(list.Out()), S_OK);
    LONG upper = -1;
    SafeArrayGetUBound(list.parray, 1, &upper);
    ASSERT_EQ(upper + 1, static_cast<LONG>(std::size(children)));
    // Keyed by name, because the order of the enumeration is not part of what is tested.
    std::map<std::u16string, std::u16string> classes;
    for (LONG i = 0; i <= upper; ++i) {
        OwnedVariant element;
        SafeArrayGetElement(list.parray, &i, element.Out());
        ComPtr<ISSElementInfo> record;
        ASSERT_EQ(element.pdispVal->QueryInterface(IID_ISSElementInfo, record.OutVoid()), S_OK);
        OwnedBstr name;
        OwnedBstr clsid;
        ASSERT_EQ(record->get_Name(name.Out()), S_OK);
        ASSERT_EQ(record->get_CLSID(clsid.Out()), S_OK);
        classes[std::u16string(name.View())] = std::u16string(clsid.View());
    }
    for (const Child& child : children) {
        SCOPED_TRACE(Utf16ToUtf8(child.name));
        // A child without a class must report the null identifier in full text form, not an empty
        // string. A name absent from the map yields an empty string, which matches neither
        // expectation.
        EXPECT_EQ(classes[child.name], child.clsid != nullptr ? child.clsid : u"{00000000-0000-0000-0000-000000000000}");
    }
}

// A listing looks its record class up when it starts: a registration removed
// before one listing fails it (an empty listing makes no record and still
// succeeds), and the registration restored counts for the next listing.
TEST_F(StorageMethodTest, EachListingSeesTheRecordClassAsRegisteredWhenItStarts) {
    // Created inside the root, so it also appears in the last listing of this test as "Empty:0".
    ComPtr<ISSStorage> empty;
    ASSERT_EQ(root_->CreateStorage(Name(u"Empty"), empty.Out()), S_OK);
    // Takes away only the class of the records. The storage objects already exist, so the lookup
    // inside EnumElements is what fails.
    ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidText(CLSID_SSElementInfo)).c_str()), ERROR_SUCCESS);
    OwnedVariant list;
    EXPECT_EQ(root_->EnumElements(list.Out()), REGDB_E_CLASSNOTREG);
    // A failed listing leaves the result empty and hands out no partial array.
    EXPECT_EQ(list.vt, VT_EMPTY);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStorage.1");
    OwnedVariant none;
    EXPECT_EQ(empty->EnumElements(none.Out()), S_OK);
    // Puts the registration back within the same process. The same root_ then lists its children
    // again, so the earlier failure was not remembered.
    ASSERT_EQ(CallLibraryEntry("DllRegisterServer"), S_OK);
    EXPECT_EQ(Listing(root_.get()), "Data:10 Empty:0 Sub:0");
}

// Lookup ignores case for ASCII letters: "sub" finds "Sub". Clear succeeds although Sub still has
// a child of its own, so its caller need not empty nested storages first.
TEST_F(StorageMethodTest, IsElementFoldsAsciiLettersAndClearRemovesEverythingBelow) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    ASSERT_EQ(root_->IsElement(Name(u"sub"), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    ASSERT_EQ(root_->IsElement(Name(u"data"), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    ASSERT_EQ(root_->IsElement(Name(u"Nothing"), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_FALSE);
    EXPECT_EQ(root_->IsElement(Name(u""), &exists), E_INVALIDARG);
    EXPECT_EQ(root_->IsElement(Name(u"Sub"), nullptr), E_POINTER);
    ASSERT_EQ(root_->Clear(), S_OK);
    EXPECT_EQ(Listing(root_.get()), "");
    ASSERT_EQ(root_->IsElement(Name(u"Sub"), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_FALSE);
}

// A failing enumeration is reported, never taken for the end of the list.
struct EnumFailureCase {
    const char* name;
    // Must leave VARIANT_FALSE in exists, since the test checks that for each case. The cases that
    // have no boolean result set it themselves.
    HRESULT (*call)(ISSStorage* storage, VARIANT_BOOL* exists);
};

void PrintTo(const EnumFailureCase& c, std::ostream* os) { *os << c.name; }

class EnumFailureTest : public StorageMethodTest, public ::testing::WithParamInterface<EnumFailureCase> {};

// Wraps the platform storage of the root in one whose enumeration fails, and puts a second library
// object on top. root_ keeps using the real storage, so it can show afterwards whether anything
// was changed.
TEST_P(EnumFailureTest, IsReportedAndChangesNothingMore) {
    ComPtr<IUnknown> platform;
    ASSERT_EQ(root_->get_StoragePtr(platform.Out()), S_OK);
    ComPtr<IStorage> inner;
    ASSERT_EQ(platform.As(IID_IStorage, &inner), S_OK);
    // The enumeration yields one child and then fails with STG_E_REVERTED. With two children in
    // the root, the failure comes in the middle of the list.
    ComPtr<IStorage> failing(new FailingEnumStorage(inner, 1, STG_E_REVERTED));
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    ASSERT_EQ(storage->Initialize(failing.get()), S_OK);
    // Starts as true, so the later check for VARIANT_FALSE proves that the value was written.
    VARIANT_BOOL exists = VARIANT_TRUE;
    EXPECT_EQ(GetParam().call(storage.get(), &exists), STG_E_REVERTED);
    EXPECT_EQ(exists, VARIANT_FALSE);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStorage.1");
    EXPECT_EQ(Listing(root_.get()), "Data:10 Sub:0");
}

INSTANTIATE_TEST_SUITE_P(
    Enumeration, EnumFailureTest,
    ::testing::Values(EnumFailureCase{"EnumElements",
                                      [](ISSStorage* s, VARIANT_BOOL* exists) {
                                          *exists = VARIANT_FALSE;
                                          // Only the HRESULT matters here; whatever the call left
                                          // in the list is released on return.
                                          OwnedVariant list;
                                          return s->EnumElements(list.Out());
                                      }},
                      EnumFailureCase{"IsElementOfTheSecondChild",
                                      [](ISSStorage* s, VARIANT_BOOL* exists) {
                                          // The order of the two children is not assumed. If Sub
                                          // comes first it is found before the failure, and the
                                          // search for Data then runs into it; if Data comes
                                          // first, the search for Sub already fails. Either way
                                          // the last call returns the error with exists set to
                                          // false.
                                          OwnedBstr name = Bstr(u"Sub");
                                          HRESULT hr = s->IsElement(name.get(), exists);
                                          if (*exists == VARIANT_TRUE) {
                                              name = Bstr(u"Data");
                                              hr = s->IsElement(name.get(), exists);
                                          }
                                          return hr;
                                      }},
                      EnumFailureCase{"ClearDestroysNothing",
                                      [](ISSStorage* s, VARIANT_BOOL* exists) {
                                          *exists = VARIANT_FALSE;
                                          // One child has already been delivered when the
                                          // enumeration fails, yet the listing must still show
                                          // both. Clear therefore has to finish reading the list
                                          // before it destroys the first element.
                                          return s->Clear();
                                      }}),
    [](const ::testing::TestParamInfo<EnumFailureCase>& info) { return std::string(info.param.name); });

// Null and empty names are rejected alike with E_INVALIDARG and without an error object. A
// well-formed name that does not exist gets the platform's STG_E_FILENOTFOUND instead.
TEST_F(StorageMethodTest, ElementOperationsCheckTheirNames) {
    EXPECT_EQ(root_->DestroyElement(nullptr), E_INVALIDARG);
    EXPECT_EQ(root_->RenameElement(Name(u"Data"), Name(u"")), E_INVALIDARG);
    EXPECT_EQ(root_->RenameElement(nullptr, Name(u"x")), E_INVALIDARG);
    EXPECT_EQ(root_->SetElementTimes(Name(u""), nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(root_->SetClass(Name(u"")), E_INVALIDARG);
    EXPECT_FALSE(TakeError().present);
    ASSERT_EQ(root_->RenameElement(Name(u"Data"), Name(u"Renamed")), S_OK);
    // Data was renamed just before, so the old name must no longer reach the element, while the
    // new name does.
    EXPECT_EQ(root_->DestroyElement(Name(u"Data")), STG_E_FILENOTFOUND);
    EXPECT_EQ(TakeError().guid, GUID_NULL);
    ASSERT_EQ(root_->DestroyElement(Name(u"Renamed")), S_OK);
    EXPECT_EQ(Listing(root_.get()), "Sub:0");
}

TEST_F(StorageMethodTest, SetElementTimesChangesOnlyTheGivenTimes) {
    // A DATE counts days, with the time of day as the fraction, so .5 is noon.
    DATE noon = 36526.5;
    ASSERT_EQ(root_->SetElementTimes(Name(u"Sub"), nullptr, nullptr, &noon), S_OK);
    // A null pointer means that the time is left alone. With three of them the call succeeds and
    // must not disturb the modification time set just before.
    ASSERT_EQ(root_->SetElementTimes(Name(u"Sub"), nullptr, nullptr, nullptr), S_OK);
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root_->OpenStorage(Name(u"Sub"), sub.Out()), S_OK);
    ComPtr<ISSElementInfo> record;
    ASSERT_EQ(sub->Stat(record.Out()), S_OK);
    DATE modification = 0;
    DATE creation = 0;
    record->get_ModificationTime(&modification);
    record->get_CreationTime(&creation);
    // The expected value takes the same way through FILETIME and back. FILETIME counts steps of
    // 100 nanoseconds, so comparing with the original double directly could fail on rounding
    // alone.
    FILETIME utc_noon = DateToFileTime(36526.5);
    EXPECT_EQ(modification, FileTimeToDate(utc_noon));
    // The creation time was passed as null both times, so it must not have taken on the given
    // noon.
    EXPECT_NE(creation, modification);
}

TEST_F(StorageMethodTest, SetClassAndStateBitsShowInStat) {
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root_->OpenStorage(Name(u"Sub"), sub.Out()), S_OK);
    ASSERT_EQ(sub->SetClass(Name(u"{FFDCB081-799B-11D3-866E-1E8256000000}")), S_OK);
    // The second argument is the mask of bits to change. Within 0xF the bits become 0x5, which is
    // the value Stat reports below.
    ASSERT_EQ(sub->SetStateBits(0x5, 0xF), S_OK);
    // Text that can't be parsed as a class fails before anything is stored: Stat still reports the
    // class set two lines earlier.
    EXPECT_EQ(sub->SetClass(Name(u"not a class")), CO_E_CLASSSTRING);
    EXPECT_EQ(TakeError().guid, GUID_NULL);
    ComPtr<ISSElementInfo> record;
    ASSERT_EQ(sub->Stat(record.Out()), S_OK);
    OwnedBstr clsid;
    ASSERT_EQ(record->get_CLSID(clsid.Out()), S_OK);
    EXPECT_EQ(clsid.View(), u"{FFDCB081-799B-11D3-866E-1E8256000000}");
    ULONG bits = 0;
    record->get_StateBits(&bits);
    EXPECT_EQ(bits, 0x5u);
    OwnedBstr name;
    record->get_Name(name.Out());
    EXPECT_EQ(name.View(), u"Sub");
    EXPECT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(sub->Revert(), S_OK);
}

TEST_F(StorageMethodTest, CopyToAndMoveElementToNeedThePlatformStorageOfTheDestination) {
    ComPtr<ISSStorage> target;
    ASSERT_EQ(root_->CreateStorage(Name(u"Target"), target.Out()), S_OK);
    ComPtr<ISSStorage> sub;
    ASSERT_EQ(root_->OpenStorage(Name(u"Sub"), sub.Out()), S_OK);
    // Passing the library's own object as the destination fails. Only the failure is checked and
    // not a particular code; the platform storage from StoragePtr is what works.
    EXPECT_NE(sub->CopyTo(target.get()), S_OK);
    EXPECT_TRUE(TakeError().present);
    EXPECT_EQ(sub->CopyTo(nullptr), E_POINTER);
    ComPtr<IUnknown> target_storage;
    ASSERT_EQ(target->get_StoragePtr(target_storage.Out()), S_OK);
    // Copies the content of Sub, not Sub itself, so "inner" lands directly in Target.
    ASSERT_EQ(sub->CopyTo(target_storage.get()), S_OK);
    EXPECT_EQ(Listing(target.get()), "inner:4");
    // The refused move must leave Data in place, since the next two calls still need it.
    EXPECT_NE(root_->MoveElementTo(Name(u"Data"), target.get(), Name(u"Moved"), VARIANT_FALSE), S_OK);
    // VARIANT_TRUE copies and leaves the source, which is why Data can be moved right afterwards.
    // VARIANT_FALSE then removes it, and the root is left with Sub and Target.
    ASSERT_EQ(root_->MoveElementTo(Name(u"Data"), target_storage.get(), Name(u"Copied"), VARIANT_TRUE), S_OK);
    ASSERT_EQ(root_->MoveElementTo(Name(u"Data"), target_storage.get(), Name(u"Moved"), VARIANT_FALSE), S_OK);
    EXPECT_EQ(Listing(target.get()), "Copied:10 Moved:10 inner:4");
    EXPECT_EQ(Listing(root_.get()), "Sub:0 Target:0");
    EXPECT_EQ(root_->MoveElementTo(Name(u"Sub"), nullptr, Name(u"x"), VARIANT_FALSE), E_POINTER);
}

// Without a platform storage these methods return E_POINTER. IsElement still resets its result to
// false, and the last call, Commit, must leave an error object with a description.
TEST_F(StorageMethodTest, ANotInitialisedStorageFailsWithEPointer) {
    ComPtr<ISSStorage> empty = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    ComPtr<ISSStorage> child;
    ComPtr<ISSStream> stream;
    OwnedVariant list;
    VARIANT_BOOL exists = VARIANT_TRUE;
    EXPECT_EQ(empty->CreateStorage(Name(u"a"), child.Out()), E_POINTER);
    EXPECT_EQ(empty->GetStream(Name(u"a"), stream.Out()), E_POINTER);
    EXPECT_EQ(empty->EnumElements(list.Out()), E_POINTER);
    EXPECT_EQ(empty->IsElement(Name(u"a"), &exists), E_POINTER);
    EXPECT_EQ(exists, VARIANT_FALSE);
    EXPECT_EQ(empty->Clear(), E_POINTER);
    EXPECT_EQ(empty->WriteLong(Name(u"a"), 1), E_POINTER);
    EXPECT_EQ(empty->Commit(0), E_POINTER);
    EXPECT_EQ(TakeError().description, u"A required pointer is null or not valid.");
}

// Every member of ISSStorage and ISSStream called by name, as a script would.
TEST_F(StorageMethodTest, EveryMemberWorksByNameThroughDispatch) {
    // Shortens the calls to the member name and its arguments. The VARIANTs in args are plain
    // structs that free nothing, so the strings and objects they refer to must be owned elsewhere:
    // by names_ or by an OwnedVariant of the test.
    auto call = [](IDispatch* object, const char16_t* member, std::vector<VARIANT> args, VARIANT* result,
                   WORD flags = DISPATCH_METHOD) {
        return DispatchByName(object, member, flags, std::move(args), {}, result);
    };
    OwnedVariant r;
    OwnedVariant platform;
    ASSERT_EQ(call(root_.get(), u"StoragePtr", {}, platform.Out(), DISPATCH_PROPERTYGET), S_OK);
    ComPtr<ISSStorage> other = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    ASSERT_EQ(call(other.get(), u"Initialize", {platform}, r.Out()), S_OK);
    ASSERT_EQ(call(other.get(), u"Attach", {platform}, r.Out()), S_OK);
    ASSERT_EQ(call(other.get(), u"Detach", {}, r.Out()), S_OK);
    // Detach gives back the very pointer that was attached, so the two addresses are equal.
    EXPECT_EQ(r.punkVal, platform.punkVal);
    OwnedVariant made;
    ASSERT_EQ(call(root_.get(), u"CreateStorage", {BstrArg(Name(u"S1"))}, made.Out()), S_OK);
    ASSERT_EQ(made.vt, VT_DISPATCH);
    ASSERT_EQ(call(root_.get(), u"CreateStream", {BstrArg(Name(u"T1"))}, r.Out()), S_OK);
    // Drops the stream T1 held in r. An element must be closed before it can be opened by name
    // again, which happens two lines below.
    r.Out();
    ASSERT_EQ(call(root_.get(), u"OpenStorage", {BstrArg(Name(u"Sub"))}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"OpenStream", {BstrArg(Name(u"T1"))}, r.Out()), S_OK);
    r.Out();
    ASSERT_EQ(call(root_.get(), u"GetStorage", {BstrArg(Name(u"S2"))}, r.Out()), S_OK);
    r.Out();
    // Holds Data open until the end of the test, so the calls by name in between use other
    // elements.
    OwnedVariant stream;
    ASSERT_EQ(call(root_.get(), u"GetStream", {BstrArg(Name(u"Data"))}, stream.Out()), S_OK);
    ASSERT_EQ(stream.vt, VT_DISPATCH);
    OwnedVariant sub;
    ASSERT_EQ(call(root_.get(), u"OpenStorage", {BstrArg(Name(u"Sub"))}, sub.Out()), S_OK);
    OwnedVariant s1_platform;
    ASSERT_EQ(call(made.pdispVal, u"StoragePtr", {}, s1_platform.Out(), DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(call(sub.pdispVal, u"CopyTo", {s1_platform}, r.Out()), S_OK);
    // Leaves out the last argument, so that its default is used. T1 is closed by now, and the
    // destination is again a platform storage.
    ASSERT_EQ(call(root_.get(), u"MoveElementTo", {BstrArg(Name(u"T1")), s1_platform, BstrArg(Name(u"T2"))},
                   r.Out()),
              S_OK);
    ASSERT_EQ(call(root_.get(), u"Commit", {I4Arg(0)}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"EnumElements", {}, r.Out()), S_OK);
    EXPECT_EQ(r.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(call(root_.get(), u"RenameElement", {BstrArg(Name(u"S2")), BstrArg(Name(u"S3"))}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"DestroyElement", {BstrArg(Name(u"S3"))}, r.Out()), S_OK);
    DATE when = 36526.5;
    // A zeroed VARIANT is VT_EMPTY and stands for a time that is not given.
    VARIANT none{};
    ASSERT_EQ(call(root_.get(), u"SetElementTimes", {BstrArg(Name(u"Sub")), none, none, DateRefArg(&when)}, r.Out()),
              S_OK);
    ASSERT_EQ(call(sub.pdispVal, u"SetClass", {BstrArg(Name(u"{FFDCB081-799B-11D3-866E-1E8256000000}"))}, r.Out()),
              S_OK);
    ASSERT_EQ(call(sub.pdispVal, u"SetStateBits", {I4Arg(1), I4Arg(1)}, r.Out()), S_OK);
    ASSERT_EQ(call(sub.pdispVal, u"Stat", {}, r.Out()), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    ASSERT_EQ(call(root_.get(), u"IsElement", {BstrArg(Name(u"sub"))}, r.Out()), S_OK);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    // V is reused for four types in turn. Each write begins at the start of the stream and each
    // read follows its own write, so whatever is left behind the new value does not matter. The
    // reads leave out the default argument.
    ASSERT_EQ(call(root_.get(), u"WriteString", {BstrArg(Name(u"V")), BstrArg(Name(u"abc"))}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"ReadString", {BstrArg(Name(u"V"))}, r.Out()), S_OK);
    EXPECT_EQ(std::u16string_view(r.bstrVal), u"abc");
    VARIANT half{};
    half.vt = VT_R8;
    half.dblVal = 0.5;
    ASSERT_EQ(call(root_.get(), u"WriteDouble", {BstrArg(Name(u"V")), half}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"ReadDouble", {BstrArg(Name(u"V"))}, r.Out()), S_OK);
    EXPECT_EQ(r.dblVal, 0.5);
    ASSERT_EQ(call(root_.get(), u"WriteLong", {BstrArg(Name(u"V")), I4Arg(-2)}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"ReadLong", {BstrArg(Name(u"V"))}, r.Out()), S_OK);
    EXPECT_EQ(r.lVal, -2);
    ASSERT_EQ(call(root_.get(), u"WriteBool", {BstrArg(Name(u"V")), BoolArg(VARIANT_TRUE)}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"ReadBool", {BstrArg(Name(u"V"))}, r.Out()), S_OK);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    ASSERT_EQ(call(root_.get(), u"WriteVariant", {BstrArg(Name(u"W")), I4Arg(12)}, r.Out()), S_OK);
    ASSERT_EQ(call(root_.get(), u"ReadVariant", {BstrArg(Name(u"W")), I4Arg(0)}, r.Out()), S_OK);
    EXPECT_EQ(r.lVal, 12);
    ASSERT_EQ(call(root_.get(), u"Revert", {}, r.Out()), S_OK);
    ASSERT_EQ(call(made.pdispVal, u"Clear", {}, r.Out()), S_OK);

    // Borrowed from the variant stream, which must stay alive for the calls below.
    IDispatch* s = stream.pdispVal;
    OwnedVariant stream_platform;
    ASSERT_EQ(call(s, u"StreamPtr", {}, stream_platform.Out(), DISPATCH_PROPERTYGET), S_OK);
    ComPtr<ISSStream> wrapper = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(call(wrapper.get(), u"Initialize", {stream_platform}, r.Out()), S_OK);
    ASSERT_EQ(call(wrapper.get(), u"Attach", {stream_platform}, r.Out()), S_OK);
    ASSERT_EQ(call(wrapper.get(), u"Detach", {}, r.Out()), S_OK);
    EXPECT_EQ(r.punkVal, stream_platform.punkVal);
    // Detach left the wrapper without a stream, so the same object can now take a new one in
    // memory. It serves as the target of CopyTo below.
    ASSERT_EQ(call(wrapper.get(), u"CreateMemoryStream", {}, r.Out()), S_OK);
    OwnedVariant memory_platform;
    ASSERT_EQ(call(wrapper.get(), u"StreamPtr", {}, memory_platform.Out(), DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(call(s, u"Stat", {}, r.Out()), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    ASSERT_EQ(call(s, u"Clone", {}, r.Out()), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    ASSERT_EQ(call(s, u"Seek", {I4Arg(0)}, r.Out()), S_OK);
    // A count of -1 copies everything up to the end. The position was set to 0 just before, so all
    // 10 bytes of Data are copied and the call returns 10.
    ASSERT_EQ(call(s, u"CopyTo", {memory_platform, I4Arg(-1)}, r.Out()), S_OK);
    EXPECT_EQ(r.lVal, 10);
    ASSERT_EQ(call(s, u"SetSize", {I4Arg(0)}, r.Out()), S_OK);
    // With the size cut to 0, the end is position 0, which shows that SetSize took effect.
    ASSERT_EQ(call(s, u"Seek", {I4Arg(0), I4Arg(eskpEnd)}, r.Out()), S_OK);
    EXPECT_EQ(r.lVal, 0);
    OwnedVariant bytes;
    // Type and array are set by hand, so from here on the OwnedVariant owns the array and frees it
    // with itself. The three bytes are zero, as SafeArrayCreateVector clears them.
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    ASSERT_EQ(call(s, u"Write", {bytes}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"Seek", {I4Arg(0)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"Read", {I4Arg(3)}, r.Out()), S_OK);
    EXPECT_EQ(r.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(call(s, u"Commit", {I4Arg(0)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"Revert", {}, r.Out()), S_OK);
    OwnedVariant lock;
    // Whether the platform supports region locks is left open. The test asks only that locking and
    // unlocking give the same answer.
    const HRESULT locked = call(s, u"LockRegion", {I4Arg(0), I4Arg(1), I4Arg(LOCK_WRITE)}, lock.Out());
    EXPECT_EQ(call(s, u"UnlockRegion", {I4Arg(0), I4Arg(1), I4Arg(LOCK_WRITE)}, lock.Out()), locked);
    // Five values are written one after another from the start and then read back in the same
    // order. Each read must stop exactly where its value ends, or the following ones would come
    // out wrong.
    ASSERT_EQ(call(s, u"Seek", {I4Arg(0)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"WriteString", {BstrArg(Name(u"xy"))}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"WriteDouble", {half}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"WriteLong", {I4Arg(3)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"WriteBool", {BoolArg(VARIANT_TRUE)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"WriteVariant", {I4Arg(4)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"Seek", {I4Arg(0)}, r.Out()), S_OK);
    ASSERT_EQ(call(s, u"ReadString", {}, r.Out()), S_OK);
    EXPECT_EQ(std::u16string_view(r.bstrVal), u"xy");
    ASSERT_EQ(call(s, u"ReadDouble", {}, r.Out()), S_OK);
    EXPECT_EQ(r.dblVal, 0.5);
    ASSERT_EQ(call(s, u"ReadLong", {}, r.Out()), S_OK);
    EXPECT_EQ(r.lVal, 3);
    ASSERT_EQ(call(s, u"ReadBool", {}, r.Out()), S_OK);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    ASSERT_EQ(call(s, u"ReadVariant", {I4Arg(0)}, r.Out()), S_OK);
    EXPECT_EQ(r.lVal, 4);
}

// Names that other writers leave holding an unpaired surrogate: each is
// listed unit for unit and reaches its element again by the listed name,
// through the method table and by name through IDispatch.
TEST_F(LibraryTest, NamesWithAnUnpairedSurrogateAreListedWholeAndOpenTheirElementAgain) {
    // A high unit between letters, a low unit alone, a high unit at the end, and a low unit
    // followed by a high one. The last has both halves in the wrong order, so they don't form a
    // pair either.
    const std::u16string names[] = {
        {u'A', char16_t(0xD800), u'B'},
        {char16_t(0xDC01)},
        {u'x', char16_t(0xDBFF)},
        {char16_t(0xDE00), char16_t(0xD83D)},
    };
    {
        // Uses the platform directly, so the library has no part in writing the names. The file is
        // opened for exclusive use, so the block must close root before OpenFile opens the same
        // file.
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(WidePath("lone.cfb").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE,
                                   0, root.Out()),
                  S_OK);
        for (LONG i = 0; i < static_cast<LONG>(std::size(names)); ++i) {
            ComPtr<IStream> stream;
            ASSERT_EQ(root->CreateStream(names[i].c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Out()),
                      S_OK);
            // Each stream holds its index in names as four bytes, which identifies the element
            // later whatever the order of the listing.
            ASSERT_EQ(stream->Write(&i, sizeof i, nullptr), S_OK);
        }
    }
    ComPtr<ISSFile> file = OpenFile("lone.cfb");
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    OwnedVariant list;
    ASSERT_EQ(DispatchByName(root.get(), u"EnumElements", DISPATCH_METHOD, {}, {}, list.Out()), S_OK);
    LONG upper = -1;
    SafeArrayGetUBound(list.parray, 1, &upper);
    ASSERT_EQ(upper + 1, static_cast<LONG>(std::size(names)));
    std::map<std::u16string, LONG> found;
    for (LONG i = 0; i <= upper; ++i) {
        OwnedVariant element;
        ASSERT_EQ(SafeArrayGetElement(list.parray, &i, element.Out()), S_OK);
        OwnedVariant name;
        ASSERT_EQ(DispatchByName(element.pdispVal, u"Name", DISPATCH_PROPERTYGET, {}, {}, name.Out()), S_OK);
        // Built from the stored length of the BSTR, unit by unit, without a conversion that could
        // replace a lone surrogate.
        const std::u16string listed(name.bstrVal, SysStringLen(name.bstrVal));
        // By the listed name: through the method table ...
        ComPtr<ISSStream> stream;
        ASSERT_EQ(root->OpenStream(name.bstrVal, stream.Out()), S_OK);
        LONG value = -1;
        ASSERT_EQ(stream->ReadLong(-1, &value), S_OK);
        // Must be closed before the read by name, which opens the stream itself and would
        // otherwise return its default.
        stream.Reset();
        // ... and through IDispatch.
        OwnedVariant by_name;
        // The default differs from the -1 used above. If neither way reached the element, the
        // results would be -1 and -2 and the comparison would fail.
        ASSERT_EQ(DispatchByName(root.get(), u"ReadLong", DISPATCH_METHOD, {BstrArg(name.bstrVal), I4Arg(-2)}, {},
                                 by_name.Out()),
                  S_OK);
        EXPECT_EQ(by_name.lVal, value);
        OwnedVariant exists;
        ASSERT_EQ(DispatchByName(root.get(), u"IsElement", DISPATCH_METHOD, {BstrArg(name.bstrVal)}, {},
                                 exists.Out()),
                  S_OK);
        EXPECT_EQ(exists.boolVal, VARIANT_TRUE);
        found[listed] = value;
    }
    for (LONG i = 0; i < static_cast<LONG>(std::size(names)); ++i) EXPECT_EQ(found[names[i]], i) << "name " << i;
    // Renamed to another such name and back, by the names the library gives.
    OwnedBstr from = Bstr(names[0]);
    // The new name starts with a lone low unit, where the old one had a lone high unit in the
    // middle.
    OwnedBstr to = Bstr(std::u16string{char16_t(0xDFFF), u'z'});
    ASSERT_EQ(root->RenameElement(from.get(), to.get()), S_OK);
    LONG value = -1;
    ASSERT_EQ(root->ReadLong(to.get(), -1, &value), S_OK);
    // The stream of names[0] was written with index 0. The default is -1, so the 0 shows that the
    // renamed element itself was read.
    EXPECT_EQ(value, 0);
}

}  // namespace
