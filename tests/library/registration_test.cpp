// DllRegisterServer and DllUnregisterServer, and tarvix-regsvr on the
// library.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "platform/automation/typelib/typelib.h"
#include "tests/library/library_fixture.h"

namespace {

// What registration must write for one class: `progid` carries the version, and `independent` is
// the same name without it.
struct RegisteredClass {
    const char* name;
    const CLSID* clsid;
    const char16_t* progid;
    const char16_t* independent;
    const char16_t* description;
};

void PrintTo(const RegisteredClass& c, std::ostream* os) { *os << c.name; }

const RegisteredClass kRegistered[] = {
    {"SSFile", &CLSID_SSFile, u"Tarvix.SSFile.1", u"Tarvix.SSFile", u"SSFile Class"},
    {"SSStorage", &CLSID_SSStorage, u"Tarvix.SSStorage.1", u"Tarvix.SSStorage", u"SSStorage Class"},
    {"SSStream", &CLSID_SSStream, u"Tarvix.SSStream.1", u"Tarvix.SSStream", u"SSStream Class"},
    {"SSElementInfo", &CLSID_SSElementInfo, u"Tarvix.SSElementInfo.1", u"Tarvix.SSElementInfo",
     u"SSElementInfo Class"},
    {"SSPropertySet", &CLSID_SSPropertySet, u"Tarvix.SSPropertySet.1", u"Tarvix.SSPropertySet",
     u"SSPropertySet Class"},
    {"SSFileLayout", &CLSID_SSFileLayout, u"Tarvix.SSFileLayout.1", u"Tarvix.SSFileLayout",
     u"SSFileLayout Class"},
};

// Reads a value below HKEY_CLASSES_ROOT; a null `name` means the key's default value. A failed
// read gives "<missing>", which keeps an absent value distinct from an empty one and shows up
// plainly in a failed comparison.
std::u16string Value(std::u16string_view key, const char16_t* name = nullptr) {
    std::u16string text;
    if (RegGetString(HKEY_CLASSES_ROOT, key, name, &text) != ERROR_SUCCESS) return u"<missing>";
    return text;
}

// Opens the key only to learn whether it exists, so a key without values, such as Programmable,
// counts too.
bool KeyExists(const std::u16string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

class RegistrationTest : public LibraryTest, public ::testing::WithParamInterface<RegisteredClass> {};

TEST_P(RegistrationTest, WritesTheClassKeysAndValues) {
    const RegisteredClass& c = GetParam();
    const std::u16string clsid = GuidText(*c.clsid);
    const std::u16string class_key = u"CLSID\\" + clsid;
    const std::u16string progid(c.progid);
    const std::u16string independent(c.independent);
    EXPECT_EQ(Value(progid), c.description);
    EXPECT_EQ(Value(progid + u"\\CLSID"), clsid);
    EXPECT_EQ(Value(independent), c.description);
    EXPECT_EQ(Value(independent + u"\\CLSID"), clsid);
    // CurVer leads from the version-independent name to the current versioned one, while both
    // names lead to the same CLSID.
    EXPECT_EQ(Value(independent + u"\\CurVer"), progid);
    EXPECT_EQ(Value(class_key), c.description);
    EXPECT_EQ(Value(class_key + u"\\ProgID"), progid);
    EXPECT_EQ(Value(class_key + u"\\VersionIndependentProgID"), independent);
    EXPECT_TRUE(KeyExists(class_key + u"\\Programmable"));
    // The expected path is canonical, with symbolic links resolved, because the registered path
    // need not be spelled the way the build passed it in.
    EXPECT_EQ(Value(class_key + u"\\InprocServer32"),
              Utf8ToUtf16(std::filesystem::canonical(kTarvixPath).string()));
    EXPECT_EQ(Value(class_key + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(Value(class_key + u"\\TypeLib"), u"{FFDCB070-799B-11D3-866E-1E8256000000}");
}

TEST_P(RegistrationTest, UnregistrationRemovesTheClassButKeepsTheClsidKey) {
    const RegisteredClass& c = GetParam();
    // The entry point is called by file path, so unregistering does not depend on the registration
    // it removes.
    ASSERT_EQ(CallLibraryEntry("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(c.progid));
    EXPECT_FALSE(KeyExists(c.independent));
    EXPECT_FALSE(KeyExists(u"CLSID\\" + GuidText(*c.clsid)));
    // Only the class's own subkey may go; the shared CLSID parent also holds other classes.
    EXPECT_TRUE(KeyExists(u"CLSID"));
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()), REGDB_E_CLASSNOTREG);
    // A second run finds nothing left to delete and must still succeed.
    EXPECT_EQ(CallLibraryEntry("DllUnregisterServer"), S_OK);
}

TEST_P(RegistrationTest, RegistrationReplacesAnExistingClassKey) {
    const std::u16string class_key = u"CLSID\\" + GuidText(*GetParam().clsid);
    // Plants a subkey that registration does not write itself. It disappears only if the class key
    // is deleted and rebuilt; merely writing over the existing values would leave it behind.
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, class_key + u"\\LocalServer32", nullptr, u"/old/server"),
              ERROR_SUCCESS);
    ASSERT_EQ(CallLibraryEntry("DllRegisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(class_key + u"\\LocalServer32"));
    EXPECT_EQ(Value(class_key + u"\\ProgID"), GetParam().progid);
}

INSTANTIATE_TEST_SUITE_P(Classes, RegistrationTest, ::testing::ValuesIn(kRegistered),
                         [](const ::testing::TestParamInfo<RegisteredClass>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LibraryTest, RegistrationRegistersTheTypeLibrary) {
    const std::u16string lib_key = u"TypeLib\\{FFDCB070-799B-11D3-866E-1E8256000000}\\1.0";
    EXPECT_EQ(Value(lib_key), u"Tarvix 1.0 Type Library");
    // The 0 is the language-neutral locale, and below it the platform's key holds the path of the
    // library, which contains the type library itself.
    EXPECT_EQ(Value(lib_key + u"\\0\\linux64"), Utf8ToUtf16(std::filesystem::canonical(kTarvixPath).string()));
    EXPECT_EQ(Value(u"Interface\\" + GuidText(IID_ISSFile)), u"ISSFile");
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_TARVIXLib, 1, 0, 0, lib.Out()), S_OK);
    // The count covers the whole type library, so adding or removing a type there means changing
    // this number.
    EXPECT_EQ(lib->GetTypeInfoCount(), 17u);
    // Releases the type library before unregistering, so the later load starts with an empty
    // pointer and has to go through the registry.
    lib.Reset();
    ASSERT_EQ(CallLibraryEntry("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(lib_key));
    EXPECT_EQ(LoadRegTypeLib(LIBID_TARVIXLib, 1, 0, 0, lib.Out()), TYPE_E_LIBNOTREGISTERED);
}

// A status of -1 means that the tool could not be started or did not exit normally.
struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the tool through the shell with its error output merged into the captured text, so a failed
// check can show what it printed. The child inherits the environment, including
// TARVIX_REGISTRY_DIR, and so works on the test's temporary registry.
Outcome RunRegsvr(const std::string& args) {
    Outcome outcome;
    FILE* pipe = popen((std::string(REGSVR_PATH) + " " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) outcome.output += buffer.data();
    // Waits for the child to end and returns its wait status, from which the exit code must still
    // be extracted. The loop above has already read to the end of the output, so the child cannot
    // be stuck on a full pipe.
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST_F(LibraryTest, TarvixRegsvrRegistersAndUnregistersTheLibrary) {
    // SetUp has already registered the library, so it is removed first; otherwise the creation
    // below would succeed even if the tool did nothing.
    ASSERT_EQ(CallLibraryEntry("DllUnregisterServer"), S_OK);
    Outcome outcome = RunRegsvr(kTarvixPath);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    // Creating the object in this process shows that what the child process registered is visible
    // and usable here.
    ComPtr<ISSFile> file = NewFile();
    EXPECT_TRUE(file);
    file.Reset();
    outcome = RunRegsvr("-u " + kTarvixPath);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_FALSE(KeyExists(u"Tarvix.SSFile.1"));
}

}  // namespace
