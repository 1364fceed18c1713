/*
 * Exercises creating objects from registered classes, from the registry entry through the loaded
 * module and its factory to the object. Most tests start from a fixture that lets the sample
 * component register itself in a temporary registry, then change one thing, such as the path, the
 * context or the requested interface, and check which error code comes back. Others follow the
 * life of the module, which may be unloaded only when no object or lock holds it. OleRun and the
 * text conversion behind module paths are tested at the end.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "platform/base/com_ptr.h"
#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"

namespace {

// Has no registry entry until a test writes one with RegisterServer, which lets the same class
// stand for several kinds of broken registration.
constexpr CLSID kUnregistered{0x5A3E1CFF, 0x2B7D, 0x4E55, {0x9A, 0x10, 0x51, 0xC0, 0x3E, 0x00, 0x00, 0xFF}};

class CreationTest : public ComTest {
protected:
    void SetUp() override {
        // The base must come first, since it enters the apartment for the test before the sample
        // is registered.
        ComTest::SetUp();
        RegisterSample();
    }
};

TEST_F(CreationTest, CreatesByClsidAndCallsThroughTheMethodTable) {
    ISample* sample = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_ISample,
                               reinterpret_cast<void**>(&sample)),
              S_OK);
    ASSERT_NE(sample, nullptr);
    LONG sum = 0;
    EXPECT_EQ(sample->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(sample->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // The addresses agree when ISample extends IDispatch, because one method table then serves
    // both interfaces.
    EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(sample));
    dispatch->Release();
    // Zero shows that creation and QueryInterface added one reference each, and that both have now
    // been given back.
    EXPECT_EQ(sample->Release(), 0u);
}

TEST_F(CreationTest, CreatesByProgID) {
    // Both names lead to the same class, while the way back from the class, checked below, gives
    // only the versioned name.
    for (const char16_t* progid : {kSampleProgID, kSampleVersionIndependentProgID}) {
        CLSID clsid = CLSID_NULL;
        ASSERT_EQ(CLSIDFromProgID(progid, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_Sample);
        IUnknown* object = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  S_OK);
        object->Release();
    }
    LPOLESTR progid = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Sample, &progid), S_OK);
    EXPECT_EQ(std::u16string(progid), kSampleProgID);
    // The returned text is task memory owned by the caller.
    CoTaskMemFree(progid);
}

TEST_F(CreationTest, WritesTheClassEntries) {
    const std::u16string key = u"CLSID\\" + GuidText(CLSID_Sample);
    std::u16string text;
    ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"Apartment");
    ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", nullptr, &text), ERROR_SUCCESS);
    // The sample is loaded through the path the build supplies but registers its canonical one, so
    // links and relative parts must be resolved before comparing.
    EXPECT_EQ(Utf16ToUtf8(text), std::filesystem::canonical(kSampleModulePath).string());
    ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", nullptr, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, kSampleVersionIndependentProgID);
    // CurVer leads from the version-independent name to the versioned one, the opposite direction
    // to the entry checked above.
    ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, std::u16string(kSampleVersionIndependentProgID) + u"\\CurVer", nullptr,
                          &text),
              ERROR_SUCCESS);
    EXPECT_EQ(text, kSampleProgID);
}

struct ContextCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    DWORD context;
    HRESULT expected;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the bytes
// of the structure.
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class CreationContextTest : public CreationTest, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(CreationContextTest, NeedsTheInProcessBit) {
    // 1 is only a non-null marker. A refused context must replace it with null, or the check below
    // fails and Release is called on a bad pointer.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, GetParam().context, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              GetParam().expected);
    EXPECT_EQ(object != nullptr, SUCCEEDED(GetParam().expected));
    if (object != nullptr) object->Release();
}

// What decides is whether CLSCTX_INPROC_SERVER, bit 0x1, is present; further bits do no harm. 0x17
// is 0x10 + 0x4 + 0x2 + 0x1 and so succeeds, while local server or handler alone looks the same as
// an unregistered class.
INSTANTIATE_TEST_SUITE_P(
    Contexts, CreationContextTest,
    ::testing::Values(ContextCase{"InprocServer", CLSCTX_INPROC_SERVER, S_OK}, ContextCase{"All", CLSCTX_ALL, S_OK},
                      ContextCase{"InprocOrLocal", CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, S_OK},
                      ContextCase{"LibraryContext0x17", 0x17, S_OK},
                      ContextCase{"LocalOnly", CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
                      ContextCase{"HandlerOnly", CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
                      ContextCase{"None", 0, REGDB_E_CLASSNOTREG}),
    [](const ::testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

TEST_F(CreationTest, UnregisteredClassIsNotRegistered) {
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(CreationTest, MissingModuleIsReported) {
    // The "gone" folder is not created, so the entry is well formed but its file does not exist.
    // That gives a different error from a class without an entry.
    RegisterServer(kUnregistered, registry_.path() + "/gone/libmissing.so");
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_DLLNOTFOUND);
    EXPECT_EQ(object, nullptr);
}

// Creations remember where a class lives, but never past a change of the
// registry: one made in this process, or one another process made.
TEST_F(CreationTest, ARegistrationChangedAfterACreationIsSeenByTheNextOne) {
    const auto create = [] {
        ComPtr<IUnknown> object;
        return CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid());
    };
    ASSERT_EQ(create(), S_OK);
    // Overwrites the very value the creation above has just used. A remembered path would still
    // give S_OK here.
    RegisterServer(CLSID_Sample, registry_.path() + "/gone/libmissing.so");
    EXPECT_EQ(create(), CO_E_DLLNOTFOUND);
    RegisterSample();
    ASSERT_EQ(create(), S_OK);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child hands back the registry result as its exit status. It uses _exit so that it does
    // not run the parent's exit handlers or flush copies of its buffers.
    if (child == 0) _exit(RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidText(CLSID_Sample)).c_str()));
    int status = 0;
    // Waiting puts the deletion before the next creation. The parent made no change itself, so it
    // has to notice the other process's.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), ERROR_SUCCESS);
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
}

TEST_F(CreationTest, ModuleThatIsNoClassServerIsAnErrorInDll) {
    // This file exists but cannot be loaded, whereas the library below loads and lacks the entry
    // point. Both give the same error, distinct from the one for a missing file.
    const std::string not_a_module = registry_.path() + "/text.so";
    std::ofstream(not_a_module) << "not an ELF file";
    RegisterServer(kUnregistered, not_a_module);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_ERRORINDLL);
    // A real shared object without DllGetClassObject.
    RegisterServer(kUnregistered, "libm.so.6");
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_ERRORINDLL);
}

TEST_F(CreationTest, ModuleRefusesClassesItDoesNotServe) {
    // Here the module loads and has the entry point, so the refusal comes from the module itself
    // and must reach the caller unchanged.
    RegisterServer(kUnregistered, kSampleModulePath);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(CreationTest, FactoryErrorsReachTheCaller) {
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    IUnknown* outer = reinterpret_cast<IUnknown*>(&object);  // never called: aggregation is refused first
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // The class is found, but its object does not offer the factory interface. The output is
    // cleared in this case as well.
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_IClassFactory,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The two functions answer a null output with different codes, E_POINTER here and E_INVALIDARG
    // for the class object.
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr), E_INVALIDARG);
}

TEST_F(CreationTest, IdleModuleIsUnloaded) {
    ISample* sample = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, reinterpret_cast<void**>(&sample)),
              S_OK);
    // A second object makes the first unloading attempt below meet a module that is still in use.
    ISample* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_TRUE(ModuleLoaded(kSampleModulePath));
    sample->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleLoaded(kSampleModulePath));  // `second` still lives
    second->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded(kSampleModulePath));
    // Creating again loads it again.
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, reinterpret_cast<void**>(&sample)),
              S_OK);
    sample->Release();
}

TEST_F(CreationTest, FactoryLockKeepsTheModule) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock outlives the factory pointer released on the next line, so it alone keeps the
    // module loaded.
    factory->LockServer(TRUE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleLoaded(kSampleModulePath));
    ASSERT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // Unlocking through a newly fetched factory works because the lock counts for the module, not
    // for one factory pointer.
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded(kSampleModulePath));
}

// An object that counts its Run calls.
class Runnable final : public IRunnableObject {
public:
    explicit Runnable(HRESULT run_result) : run_result_(run_result) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IRunnableObject) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The tests keep these objects on the stack, so references are not counted and Release must
    // not delete anything.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    HRESULT Run(void*) override {
        // Counted before the result is returned, so a Run that fails is counted too.
        ++runs;
        return run_result_;
    }
    BOOL IsRunning() override { return runs > 0; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }
    int runs = 0;

private:
    HRESULT run_result_;
};

TEST_F(CreationTest, OleRunRunsRunnableObjectsOnly) {
    Runnable runnable(S_OK);
    EXPECT_EQ(OleRun(&runnable), S_OK);
    EXPECT_EQ(runnable.runs, 1);
    Runnable failing(E_ACCESSDENIED);
    // The failure from Run comes back unchanged instead of being turned into a general error.
    EXPECT_EQ(OleRun(&failing), E_ACCESSDENIED);
    IUnknown* sample = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, 0x17, IID_IUnknown, reinterpret_cast<void**>(&sample)), S_OK);
    EXPECT_EQ(OleRun(sample), S_OK);
    sample->Release();
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

TEST(ModulePathTest, ConvertsUtf8AndUtf16) {
    // The accented letter takes two bytes in UTF-8 and one unit in UTF-16. The last character
    // takes four bytes and a surrogate pair, so both directions have to handle pairs.
    EXPECT_EQ(Utf8ToUtf16("/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80.so"), u"/tmp/caf\u00E9/\U0001F600.so");
    EXPECT_EQ(Utf16ToUtf8(u"/tmp/caf\u00E9/\U0001F600.so"), "/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80.so");
    // The literal is split because "b" would otherwise be read as another digit of the hex escape.
    // 0xFF cannot occur in UTF-8 and 0xC3 lacks its second byte; each becomes one U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x\xD800y")), "x\xEF\xBF\xBDy");
}

}  // namespace
