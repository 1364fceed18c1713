/*
 * Tests saving an object to a stream and loading it back as a class id followed by the object's
 * own data. Saving uses a local stub whose steps can fail, so the stream shows how far each save
 * got. Loading needs a real class: the suite sets up its own registry directory, starts the
 * component runtime and registers the test module, and only then do the tests create objects.
 * Failure cases feed hand-built streams and check that the output pointer is cleared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/storage/storage.h"
#include "tests/platform/storage/persist/persist_test_module.h"
#include "tests/platform/storage/persist/test_support.h"

namespace {

constexpr CLSID kLocalClass{0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
const std::string kLocalClassBytes("\x22\x22\x11\x11\x33\x33\x44\x44\x55\x55\x66\x66\x77\x77\x88\x88", 16);

// An object of this test whose steps can be made to fail.
class SavedObject final : public IPersistStream {
public:
    HRESULT class_result = S_OK;
    HRESULT save_result = S_OK;
    BOOL clear_dirty_seen = FALSE;

    // Serves no interface at all, so a save that succeeds with this object used only the
    // IPersistStream pointer it was given.
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the test's stack and must not delete
    // itself.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Fills in the id even when it is about to report failure. An empty stream in the ClassIdFails
    // case therefore shows that the result was checked before writing.
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = kLocalClass;
        return class_result;
    }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream* stream, BOOL clear_dirty) override {
        // Recorded before the failure check, so the flag is known even for a save that fails.
        clear_dirty_seen = clear_dirty;
        if (FAILED(save_result)) return save_result;
        return stream->Write("body", 4, nullptr);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

struct SaveCase {
    const char* name;
    HRESULT class_result;
    HRESULT save_result;
    HRESULT expected;
    std::string content;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class OleSaveToStreamTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(OleSaveToStreamTest, WritesClassThenBodyAndPassesErrorsOn) {
    const SaveCase& c = GetParam();
    SavedObject object;
    object.class_result = c.class_result;
    object.save_result = c.save_result;
    ComPtr<IStream> stream(StreamWith(""));
    EXPECT_EQ(OleSaveToStream(&object, stream.get()), c.expected);
    // Checked on failure too, because what was written before the failing step stays in the
    // stream.
    EXPECT_EQ(ContentOf(stream.get()), c.content);
    if (SUCCEEDED(c.expected)) {
        EXPECT_EQ(object.clear_dirty_seen, TRUE);
    }
}

// When GetClassID fails nothing is written. When Save fails the sixteen class bytes are already
// there and are not taken back.
INSTANTIATE_TEST_SUITE_P(Table, OleSaveToStreamTest,
                         ::testing::Values(SaveCase{"Saved", S_OK, S_OK, S_OK, kLocalClassBytes + "body"},
                                           SaveCase{"ClassIdFails", E_UNEXPECTED, S_OK, E_UNEXPECTED, ""},
                                           SaveCase{"SaveFails", S_OK, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL,
                                                    kLocalClassBytes}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST(OleSaveToStream, NullObjectWritesNullClassAndReportsBlank) {
    ComPtr<IStream> stream(StreamWith(""));
    EXPECT_EQ(OleSaveToStream(nullptr, stream.get()), OLE_E_BLANK);
    // A null object still takes up sixteen zero bytes, the null class id, although the result is
    // an error code.
    EXPECT_EQ(ContentOf(stream.get()), std::string(16, '\0'));
}

TEST(OleSaveToStream, NullStreamIsInvalidArgument) {
    SavedObject object;
    EXPECT_EQ(OleSaveToStream(&object, nullptr), E_INVALIDARG);
}

// Loads through the component runtime, with the test module registered in a
// registry of its own.
class OleLoadFromStreamTest : public ::testing::Test {
protected:
    // Runs once per suite, not per test. The directory variable is set before the runtime starts
    // and before the first registry call, so the registration goes into this suite's directory.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/persist_test_registry.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        registry_dir_ = pattern;
        setenv("TARVIX_REGISTRY_DIR", pattern, 1);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // A GUID in braces is 38 characters, and the terminator makes 39; the returned count
        // includes it.
        OLECHAR clsid_text[39];
        ASSERT_EQ(StringFromGUID2(CLSID_PersistTestNumber, clsid_text, 39), 39);
        const std::string module = PERSIST_TEST_MODULE;
        // The null value name selects the key's default value, where the path of an in-process
        // server is kept.
        ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(clsid_text) + u"\\InprocServer32").c_str(),
                               nullptr, std::u16string(module.begin(), module.end())),
                  ERROR_SUCCESS);
    }
    static void TearDownTestSuite() {
        // The runtime is shut down before the directory holding its registration is removed.
        CoUninitialize();
        std::filesystem::remove_all(registry_dir_);
    }

    // A stream holding a saved number followed by "next".
    static IStream* SavedNumber(DWORD value) {
        // Creates the number through the runtime, so a broken registration already shows here.
        // Both interface pointers are released on return; the caller owns the returned stream,
        // which is rewound to the class id.
        ComPtr<IPersistTestNumber> number;
        EXPECT_EQ(CoCreateInstance(CLSID_PersistTestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistTestNumber,
                                   number.OutVoid()),
                  S_OK);
        number->Set(value);
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(number->QueryInterface(IID_IPersistStream, persist.OutVoid()), S_OK);
        IStream* stream = StreamWith("");
        EXPECT_EQ(OleSaveToStream(persist.get(), stream), S_OK);
        stream->Write("next", 4, nullptr);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        return stream;
    }

    static std::filesystem::path registry_dir_;
};

std::filesystem::path OleLoadFromStreamTest::registry_dir_;

TEST_F(OleLoadFromStreamTest, RoundTripsARegisteredObject) {
    ComPtr<IStream> stream(SavedNumber(0x12345678));
    // Sixteen bytes of class id, four of value and four of "next".
    ASSERT_EQ(ContentOf(stream.get()).size(), 24u);
    ComPtr<IPersistTestNumber> loaded;
    ASSERT_EQ(OleLoadFromStream(stream.get(), IID_IPersistTestNumber, loaded.OutVoid()), S_OK);
    EXPECT_EQ(loaded->Get(), 0x12345678u);
    char rest[4];
    ULONG read = 0;
    // The trailing text is still unread, so loading consumed the class id and the value and
    // nothing beyond them.
    ASSERT_EQ(stream->Read(rest, 4, &read), S_OK);
    EXPECT_EQ(std::string(rest, read), "next");
}

struct LoadCase {
    const char* name;
    std::string content;
    const IID* iid;
    HRESULT expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Inherits the suite set-up through its base; as a suite of its own it runs that set-up again with
// a fresh directory.
class OleLoadFromStreamFailure : public OleLoadFromStreamTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(OleLoadFromStreamFailure, ReturnsTheStepsErrorAndNoObject) {
    const LoadCase& c = GetParam();
    ComPtr<IStream> stream(StreamWith(c.content));
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoadFromStream(stream.get(), *c.iid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
}

// Lets WriteClassStm produce the sixteen bytes. The table below is built before the suite set-up
// runs, so this must not depend on the registration.
std::string NumberClassBytes() {
    ComPtr<IStream> stream(StreamWith(""));
    WriteClassStm(stream.get(), CLSID_PersistTestNumber);
    return ContentOf(stream.get());
}

// The cases follow the order of the steps. Three bytes are too few for an id, and neither the null
// id nor the local class is registered. With the number's class, "abcd" is a complete value but
// IStorage is not served, and "ab" is two bytes of the four that Load needs.
INSTANTIATE_TEST_SUITE_P(
    Table, OleLoadFromStreamFailure,
    ::testing::Values(LoadCase{"NullClassIsNotRegistered", std::string(16, '\0'), &IID_IUnknown, REGDB_E_CLASSNOTREG},
                      LoadCase{"UnknownClass", kLocalClassBytes, &IID_IUnknown, REGDB_E_CLASSNOTREG},
                      LoadCase{"ShortClassId", "\x01\x02\x03", &IID_IUnknown, STG_E_READFAULT},
                      LoadCase{"InterfaceNotServed", NumberClassBytes() + "abcd", &IID_IStorage, E_NOINTERFACE},
                      LoadCase{"LoadFails", NumberClassBytes() + "ab", &IID_IUnknown, STG_E_READFAULT}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(OleLoadFromStream, NullArgumentsAreInvalid) {
    ComPtr<IStream> stream(StreamWith(std::string(16, '\0')));
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleLoadFromStream(nullptr, IID_IUnknown, &object), E_INVALIDARG);
    // The output is cleared even though the stream argument was rejected.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(OleLoadFromStream(stream.get(), IID_IUnknown, nullptr), E_INVALIDARG);
}

}  // namespace
