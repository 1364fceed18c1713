// The component frame: entry points, class factories, the interfaces every
// object answers, loading and unloading through the component runtime.
#include "platform/automation/typelib/typelib.h"
#include "tests/library/library_fixture.h"

namespace {

// One row for each class the tests create. `iid` is the published interface of the class, which
// for SSFile differs from the interface its type information describes.
struct LibraryClassCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    const char16_t* progid;
};

// googletest finds this overload through the argument's namespace and prints the class name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const LibraryClassCase& c, std::ostream* os) { *os << c.name; }

const LibraryClassCase kClasses[] = {
    {"SSFile", &CLSID_SSFile, &IID_ISSFile, u"Tarvix.SSFile.1"},
    {"SSStorage", &CLSID_SSStorage, &IID_ISSStorage, u"Tarvix.SSStorage.1"},
    {"SSStream", &CLSID_SSStream, &IID_ISSStream, u"Tarvix.SSStream.1"},
    {"SSElementInfo", &CLSID_SSElementInfo, &IID_ISSElementInfo, u"Tarvix.SSElementInfo.1"},
};

// The returned text becomes part of the test's name, so the names in the table must be unique and
// made of letters, digits or underscores.
std::string ClassName(const ::testing::TestParamInfo<LibraryClassCase>& info) { return info.param.name; }

class EveryClassTest : public LibraryTest, public ::testing::WithParamInterface<LibraryClassCase> {};

TEST_P(EveryClassTest, IsCreatedByProgIdAndByClsid) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(GetParam().progid, &clsid), S_OK);
    EXPECT_EQ(clsid, *GetParam().clsid);
    // Dropping the last two characters turns the versioned ProgID into the version-independent
    // one: "Tarvix.SSFile.1" has 15 characters and the first 13 give "Tarvix.SSFile". This holds
    // only while the version is a single digit.
    const std::u16string independent(GetParam().progid, std::u16string_view(GetParam().progid).size() - 2);
    ASSERT_EQ(CLSIDFromProgID(independent.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, *GetParam().clsid);
    ComPtr<IUnknown> object;
    // The CLSID used here is the one the version-independent ProgID resolved to, so creation is
    // checked along the whole path from name to object.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, *GetParam().iid, object.OutVoid()), S_OK);
}

TEST_P(EveryClassTest, AnswersItsInterfacesAndNoOther) {
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(*GetParam().clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()), S_OK);
    // These pointers are typed as IUnknown but hold whatever pointer was returned for the
    // requested IID. That is what makes the pointer comparison and the downcasts below meaningful.
    ComPtr<IUnknown> own;
    ComPtr<IUnknown> dispatch;
    ComPtr<IUnknown> support;
    ComPtr<IUnknown> storage;
    ASSERT_EQ(object.As(*GetParam().iid, &own), S_OK);
    ASSERT_EQ(object.As(IID_IDispatch, &dispatch), S_OK);
    // Equal addresses show that the class's own interface also serves as its IDispatch, so there
    // is no separate dispatch object.
    EXPECT_EQ(own.get(), dispatch.get());
    ASSERT_EQ(object.As(IID_ISupportErrorInfo, &support), S_OK);
    EXPECT_EQ(object.As(IID_IClassFactory, &storage), E_NOINTERFACE);
    // Picks an interface that belongs to a different class: SSFile is asked for ISSStorage, and
    // the other three classes are asked for ISSFile.
    const IID& other = *GetParam().iid == IID_ISSFile ? IID_ISSStorage : IID_ISSFile;
    EXPECT_EQ(object.As(other, &storage), E_NOINTERFACE);

    // The cast is valid because `support` was filled by a query for exactly IID_ISupportErrorInfo.
    auto* info = static_cast<ISupportErrorInfo*>(support.get());
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(*GetParam().iid), S_OK);
    // The object does answer IDispatch, yet it claims rich error information only for its own
    // interfaces, so the expected result is S_FALSE and not S_OK.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(other), S_FALSE);

    auto* as_dispatch = static_cast<IDispatch*>(dispatch.get());
    UINT count = 0;
    EXPECT_EQ(as_dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> type_info;
    ASSERT_EQ(as_dispatch->GetTypeInfo(0, 0, type_info.Out()), S_OK);
    // The attribute block belongs to the type information and has to be handed back through
    // ReleaseTypeAttr while `type_info` is still held. The check in between is an EXPECT, so a
    // mismatch does not skip the release.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(type_info->GetTypeAttr(&attr), S_OK);
    // SSFile's default interface extends its published one.
    const IID& served = *GetParam().iid == IID_ISSFile ? IID_ISSFile2 : *GetParam().iid;
    EXPECT_EQ(attr->guid, served);
    type_info->ReleaseTypeAttr(attr);
    // For SSFile this asks about ISSFile2, after ISSFile was accepted above, so both interfaces
    // must be claimed. For the other classes it repeats the first question.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(served), S_OK);
}

TEST_P(EveryClassTest, TheFactoryRefusesAggregationForAnyInterfaceButIUnknown) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(*GetParam().clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.OutVoid()), S_OK);
    ComPtr<IUnknown> outer;
    // Any live object will do as the outer one here, because the request is expected to be refused
    // before aggregation takes place.
    ASSERT_EQ(CoCreateInstance(CLSID_SSElementInfo, nullptr, CLSCTX_ALL, IID_IUnknown, outer.OutVoid()), S_OK);
    ComPtr<IUnknown> object;
    // An aggregating caller must ask for IUnknown, since it needs the inner object's own unknown
    // to control its lifetime. Any other interface is refused even when the class supports it.
    EXPECT_EQ(factory->CreateInstance(outer.get(), *GetParam().iid, object.OutVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, object.OutVoid()), E_NOINTERFACE);
    // Neither failed call that was given `object` may leave a pointer in it; otherwise the smart
    // pointer would release something it never owned.
    EXPECT_EQ(object.get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryClassTest, ::testing::ValuesIn(kClasses), ClassName);

// An outer object that keeps the aggregated object's inner unknown and
// counts its own references.
class Outer final : public IUnknown {
public:
    // Answers IUnknown with itself, so the pair has one identity, and passes other requests to the
    // inner unknown. An interface obtained that way counts its references on this object, not on
    // the inner one.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner_ != nullptr ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    // Reaching zero deletes nothing, because the test keeps this object on the stack.
    ULONG Release() override { return --references_; }

    // Holds the inner object's own reference as a raw pointer, which the test must release itself.
    IUnknown* inner_ = nullptr;
    ULONG references_ = 1;
};

TEST_F(LibraryTest, AnAggregatedObjectDelegatesToItsOuterObject) {
    Outer outer;
    ASSERT_EQ(CoCreateInstance(CLSID_SSElementInfo, &outer, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner_)),
              S_OK);
    ComPtr<ISSElementInfo> info;
    ASSERT_EQ(outer.QueryInterface(IID_ISSElementInfo, info.OutVoid()), S_OK);
    // One reference is the outer object's initial one and the second is `info`, which shows that
    // the inner object's interface delegates AddRef.
    EXPECT_EQ(outer.references_, 2u);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
    EXPECT_EQ(identity.get(), &outer);
    identity.Reset();
    EXPECT_EQ(info->put_Size(5), S_OK);
    info.Reset();
    EXPECT_EQ(outer.references_, 1u);
    // Gives up the inner object itself, after every interface that delegates to `outer` has been
    // released and while `outer` still exists.
    outer.inner_->Release();
}

// DllGetClassObject and DllCanUnloadNow called on the loaded module.
template <typename Function>
Function LoadedEntry(const char* name) {
    // RTLD_NOLOAD yields a handle only if the module is already in the process, so this never
    // loads a second or fresh copy. The dlclose below drops just the reference taken here, and the
    // returned address stays valid only as long as something else keeps the module loaded.
    void* module = dlopen(kTarvixPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    auto entry = reinterpret_cast<Function>(dlsym(module, name));
    dlclose(module);
    return entry;
}

TEST_F(LibraryTest, DllGetClassObjectRefusesOtherClassesAndNullResults) {
    // A live object keeps the module loaded, which both the lookup and the later calls through
    // `get` depend on.
    ComPtr<ISSFile> keep_loaded = NewFile();
    auto get = LoadedEntry<DllGetClassObjectFunc>("DllGetClassObject");
    ASSERT_NE(get, nullptr);
    // Starts as a non-null marker so that the null check below proves that the refusal cleared the
    // result.
    void* out = reinterpret_cast<void*>(1);
    // An interface's IID stands in for a class the library does not have; the expected code is
    // CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(get(IID_ISSFile, IID_IClassFactory, &out), static_cast<HRESULT>(0x80040111));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(get(CLSID_SSFile, IID_IClassFactory, nullptr), E_POINTER);
    ComPtr<IClassFactory> first;
    ComPtr<IClassFactory> second;
    ASSERT_EQ(get(CLSID_SSFile, IID_IClassFactory, first.OutVoid()), S_OK);
    ASSERT_EQ(get(CLSID_SSFile, IID_IClassFactory, second.OutVoid()), S_OK);
    // Both references are held at once, so equal addresses mean one shared factory and not a
    // reused allocation.
    EXPECT_EQ(first.get(), second.get());
}

TEST_F(LibraryTest, LockServerHoldsTheLibrary) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_SSFile, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.OutVoid()), S_OK);
    // A factory reference alone does not keep the library in use; the explicit lock taken next
    // does.
    EXPECT_EQ(LoadedCanUnloadNow(), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(LoadedCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(LoadedCanUnloadNow(), S_OK);
}

TEST_F(LibraryTest, DllCanUnloadNowWaitsForARecordThatOutlivesItsFile) {
    ComPtr<ISSFile> file = OpenFile("records.cfb");
    // The record is created on its own, not obtained from the file, and is released last so that
    // each remaining object is seen to hold the library.
    ComPtr<ISSElementInfo> record = Create<ISSElementInfo>(CLSID_SSElementInfo, IID_ISSElementInfo);
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    file.Reset();
    EXPECT_EQ(LoadedCanUnloadNow(), S_FALSE);
    root.Reset();
    EXPECT_EQ(LoadedCanUnloadNow(), S_FALSE);
    record.Reset();
    EXPECT_EQ(LoadedCanUnloadNow(), S_OK);
}

TEST_F(LibraryTest, TheLibraryLoadsOnCreationAndUnloadsWhenIdle) {
    // Clears out a module left idle by earlier work, so that the load observed below is caused by
    // NewFile.
    CoFreeUnusedLibraries();
    ASSERT_FALSE(LibraryLoaded());
    ComPtr<ISSFile> file = NewFile();
    EXPECT_TRUE(LibraryLoaded());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(LibraryLoaded());
    file.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(LibraryLoaded());
    // Creating again after the unload checks that the library can start afresh in the same
    // process.
    file = NewFile();
    EXPECT_TRUE(LibraryLoaded());
}

TEST_F(LibraryTest, ObjectsThatHandOutObjectsNeedTheRegistration) {
    ComPtr<ISSFile> file = OpenFile("unregistered.cfb");
    // The file is opened before the key goes, since creating it needs the registration. Only
    // SSStorage's key is removed, so SSFile's own entries remain for the error source checked
    // below.
    ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidText(CLSID_SSStorage)).c_str()), ERROR_SUCCESS);
    ComPtr<ISSStorage> root;
    EXPECT_EQ(file->get_Root(root.Out()), REGDB_E_CLASSNOTREG);
    const PostedError error = TakeError();
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
    EXPECT_EQ(error.guid, GUID_NULL);
}

}  // namespace
