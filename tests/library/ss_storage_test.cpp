// The wrapping frame of SSStorage and SSStream: StoragePtr / StreamPtr,
// Initialize, Attach and Detach, and the type library's description of every
// member of both interfaces.
#include "platform/storage/storage.h"
#include "tests/library/library_fixture.h"

namespace {

// A platform storage with one stream in it, held outside the wrapper under test, so a test can
// compare the pointer a wrapper hands out with a known address and follow its reference count.
class StorageFrameTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(StgCreateDocfile(WidePath("frame.cfb").c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                   0, platform_storage_.Out()),
                  S_OK);
        ASSERT_EQ(platform_storage_->CreateStream(u"s", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                  platform_stream_.Out()),
                  S_OK);
    }
    void TearDown() override {
        // The members live on after TearDown, so without these resets the storage would keep its
        // file open while the base fixture cleans up.
        platform_stream_.Reset();
        platform_storage_.Reset();
        LibraryTest::TearDown();
    }

    ComPtr<IStorage> platform_storage_;
    ComPtr<IStream> platform_stream_;
};

// The reference count of `object` as AddRef and Release report it.
ULONG References(IUnknown* object) {
    // The pair cancels out, and Release returns the count after its own decrement, so the result
    // excludes the temporary reference: a count of 2 goes to 3 and back to 2. The tests compare
    // such results and expect no absolute number.
    object->AddRef();
    return object->Release();
}

TEST_F(StorageFrameTest, InitializeAddsAReferenceAndStoragePtrHandsOneOut) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    const ULONG before = References(platform_storage_.get());
    ASSERT_EQ(storage->Initialize(platform_storage_.get()), S_OK);
    EXPECT_EQ(References(platform_storage_.get()), before + 1);
    ComPtr<IUnknown> held;
    ASSERT_EQ(storage->get_StoragePtr(held.Out()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IUnknown*>(platform_storage_.get()));
    // Two extra references exist here, one in the property's result and one in the wrapper; both
    // must go before the count is back at the baseline.
    held.Reset();
    storage.Reset();
    EXPECT_EQ(References(platform_storage_.get()), before);
}

TEST_F(StorageFrameTest, AttachTakesOverTheCallersReferenceAndDetachGivesItBack) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    const ULONG before = References(platform_storage_.get());
    // This is the reference Attach consumes. Without it the wrapper would end up releasing the one
    // that belongs to platform_storage_.
    platform_storage_->AddRef();
    ASSERT_EQ(storage->Attach(platform_storage_.get()), S_OK);
    // One above the baseline is the reference added by hand before the call; an Attach that also
    // added its own would give before + 2.
    EXPECT_EQ(References(platform_storage_.get()), before + 1);
    ComPtr<IUnknown> detached;
    ASSERT_EQ(storage->Detach(detached.Out()), S_OK);
    EXPECT_EQ(detached.get(), static_cast<IUnknown*>(platform_storage_.get()));
    detached.Reset();
    EXPECT_EQ(References(platform_storage_.get()), before);
    // Detaching an empty wrapper succeeds with a null pointer, whereas get_StoragePtr on an empty
    // wrapper fails with E_POINTER.
    ASSERT_EQ(storage->Detach(detached.Out()), S_OK);
    EXPECT_EQ(detached.get(), nullptr);
}

TEST_F(StorageFrameTest, ANotInitialisedStorageHasNoPointer) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    // A non-null starting value proves that the failing call clears the out parameter itself. The
    // pointer is raw because a ComPtr would try to release address 1 if the call left it there.
    IUnknown* held = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(storage->get_StoragePtr(&held), E_POINTER);
    EXPECT_EQ(held, nullptr);
    const PostedError error = TakeError();
    EXPECT_EQ(error.source, u"Tarvix.SSStorage.1");
    EXPECT_EQ(error.guid, GUID_NULL);
    EXPECT_EQ(storage->get_StoragePtr(nullptr), E_POINTER);
    EXPECT_EQ(storage->Initialize(nullptr), E_POINTER);
    EXPECT_EQ(storage->Detach(nullptr), E_POINTER);
}

TEST_F(StorageFrameTest, InitializeWithALibraryObjectInsteadOfAStorageIsRefused) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    ASSERT_EQ(storage->Initialize(platform_storage_.get()), S_OK);
    ComPtr<ISSStorage> other = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    EXPECT_EQ(storage->Initialize(other.get()), E_NOINTERFACE);
    // No AddRef comes first, unlike in the Attach test above: a refused Attach must not consume a
    // reference, since platform_stream_ still needs its own for TearDown.
    EXPECT_EQ(storage->Attach(platform_stream_.get()), E_NOINTERFACE);
    EXPECT_FALSE(TakeError().present);
    ComPtr<IUnknown> held;
    // The storage from the first Initialize must survive both refusals, so a new pointer has to be
    // checked before the old one is let go.
    ASSERT_EQ(storage->get_StoragePtr(held.Out()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IUnknown*>(platform_storage_.get()));
}

TEST_F(StorageFrameTest, TheStreamFrameWrapsAndUnwrapsAStream) {
    ComPtr<ISSStream> stream = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    EXPECT_EQ(stream->Initialize(platform_storage_.get()), E_NOINTERFACE);
    ASSERT_EQ(stream->Initialize(platform_stream_.get()), S_OK);
    ComPtr<IUnknown> held;
    ASSERT_EQ(stream->get_StreamPtr(held.Out()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IUnknown*>(platform_stream_.get()));
    ASSERT_EQ(stream->Detach(held.Out()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IUnknown*>(platform_stream_.get()));
    EXPECT_EQ(stream->get_StreamPtr(held.Out()), E_POINTER);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStream.1");
}

TEST_F(StorageFrameTest, InitializeThroughDispatchWrapsTheStorage) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    VARIANT arg{};
    arg.vt = VT_UNKNOWN;
    // A plain VARIANT runs no destructor, so the pointer is only borrowed from platform_storage_
    // for the call and needs no AddRef.
    arg.punkVal = platform_storage_.get();
    OwnedVariant result;
    ASSERT_EQ(DispatchByName(storage.get(), u"Initialize", DISPATCH_METHOD, {arg}, {}, result.Out()), S_OK);
    ASSERT_EQ(DispatchByName(storage.get(), u"StoragePtr", DISPATCH_PROPERTYGET, {}, {}, result.Out()), S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    EXPECT_EQ(result.punkVal, static_cast<IUnknown*>(platform_storage_.get()));
}

// Every member of the two method tables is known to dispatch by its name,
// with its DISPID (its place in the table).
struct MemberCase {
    const char* name;
    const CLSID* clsid;
    std::vector<const char16_t*> members;  // in DISPID order from 1
};

// googletest finds this by argument-dependent lookup and prints the case's name in a failure
// message instead of its raw bytes.
void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

class DispatchMemberTest : public LibraryTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(DispatchMemberTest, EveryMemberHasItsDispid) {
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(*GetParam().clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid()), S_OK);
    // The number follows the list position, so StoragePtr is 1, Initialize 2 and Attach 3; a
    // member missing or out of order shifts the expectations after it.
    DISPID expected = 1;
    for (const char16_t* name : GetParam().members) {
        // GetIDsOfNames takes writable strings, so the literal is copied into a local that lives
        // through the call.
        std::u16string member(name);
        LPOLESTR names[] = {member.data()};
        // Expected numbers start at 1, so an id left at 0 by a failed lookup fails the comparison
        // too.
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << Utf16ToUtf8(member);
        EXPECT_EQ(id, expected) << Utf16ToUtf8(member);
        ++expected;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Members, DispatchMemberTest,
    ::testing::Values(
        MemberCase{"ISSStorage",
                   &CLSID_SSStorage,
                   {u"StoragePtr",   u"Initialize",     u"Attach",          u"Detach",        u"CreateStorage",
                    u"CreateStream", u"OpenStorage",    u"OpenStream",      u"GetStorage",    u"GetStream",
                    u"CopyTo",       u"MoveElementTo",  u"Commit",          u"EnumElements",  u"DestroyElement",
                    u"RenameElement", u"SetElementTimes", u"SetClass",      u"SetStateBits",  u"Stat",
                    u"Clear",        u"IsElement",      u"ReadString",      u"ReadDouble",    u"ReadLong",
                    u"ReadBool",     u"WriteString",    u"WriteDouble",     u"WriteLong",     u"WriteBool",
                    u"Revert",       u"ReadVariant",    u"WriteVariant"}},
        MemberCase{"ISSStream",
                   &CLSID_SSStream,
                   {u"StreamPtr",   u"Initialize",  u"Attach",     u"Detach",       u"CreateMemoryStream",
                    u"Stat",        u"Clone",       u"CopyTo",     u"SetSize",      u"Seek",
                    u"Read",        u"Write",       u"Commit",     u"Revert",       u"LockRegion",
                    u"UnlockRegion", u"ReadString", u"ReadDouble", u"ReadLong",     u"ReadBool",
                    u"WriteString", u"WriteDouble", u"WriteLong",  u"WriteBool",    u"ReadVariant",
                    u"WriteVariant"}}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return std::string(info.param.name); });

}  // namespace
