/*
 * Checks what registering and unregistering the sample type library writes to and removes from
 * HKEY_CLASSES_ROOT, and how a library is then found by id and version. Tests either run the
 * module's own entry points or call RegisterTypeLib with chosen paths, then inspect the keys
 * through two small helpers. Each test has to register what it needs, since the lookup test
 * expects to start with nothing registered.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/automation/typelib/typelib.h"
#include "platform/com/com.h"
#include "platform/text/utf.h"
#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"

namespace {

class RegistrationTest : public ComTest {
protected:
    // Any failure to open the key counts as absent.
    static bool KeyExists(const std::u16string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // A null value name reads the default value of the key. A failed read is reported with the
    // path and yields empty text, so the caller's comparison usually fails too.
    static std::u16string Read(const std::u16string& path, const char16_t* value = nullptr) {
        std::u16string text;
        EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, path, value, &text), ERROR_SUCCESS) << Utf16ToUtf8(path);
        return text;
    }
};

TEST_F(RegistrationTest, DllRegisterServerWritesTheLibraryAndItsInterfaces) {
    RegisterSample();
    const std::u16string lib_key = u"TypeLib\\" + GuidText(LIBID_SampleLib) + u"\\1.0";
    // The registry is expected to hold the resolved absolute path, so the test's own path is
    // resolved before comparing.
    const std::u16string module = Utf8ToUtf16(std::filesystem::canonical(kSampleModulePath).string());
    EXPECT_EQ(Read(lib_key), u"Sample 1.0 Type Library");
    EXPECT_EQ(Read(lib_key + u"\\0\\linux64"), module);
    EXPECT_EQ(Read(lib_key + u"\\FLAGS"), u"0");
    // The help directory defaults to the module's directory: "/a/b/x.so" gives "/a/b".
    EXPECT_EQ(Read(lib_key + u"\\HELPDIR"), module.substr(0, module.find_last_of(u'/')));
    const std::u16string itf_key = u"Interface\\" + GuidText(IID_ISample);
    EXPECT_EQ(Read(itf_key), u"ISample");
    EXPECT_EQ(Read(itf_key + u"\\TypeLib"), GuidText(LIBID_SampleLib));
    EXPECT_EQ(Read(itf_key + u"\\TypeLib", u"Version"), u"1.0");
    EXPECT_EQ(Read(itf_key + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");
}

TEST_F(RegistrationTest, LoadRegTypeLibFindsTheRegisteredModule) {
    // The non-null start value shows that a failed lookup clears the pointer.
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadRegTypeLib(LIBID_SampleLib, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(lib, nullptr);
    RegisterSample();
    ASSERT_EQ(LoadRegTypeLib(LIBID_SampleLib, 1, 0, 0x409, &lib), S_OK);  // falls back to language neutral
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_ISample, &info), S_OK);
    info->Release();
    lib->Release();
    EXPECT_EQ(LoadRegTypeLib(LIBID_SampleLib, 1, 1, 0, &lib), TYPE_E_LIBNOTREGISTERED);  // no 1.1 or later
    // The major version must match exactly, while a minor version asks for that one or a later
    // one.
    EXPECT_EQ(LoadRegTypeLib(LIBID_SampleLib, 2, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(RegistrationTest, UnregisterRemovesEverythingItWrote) {
    RegisterSample();
    // An unrelated interface, planted to show that removal stays within the library's own entries
    // and keeps the shared parent keys.
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Interface\\{00000000-0000-0000-0000-0000000000AA}", nullptr,
                           u"IOther"),
              ERROR_SUCCESS);
    ASSERT_EQ(CallModuleEntry(kSampleModulePath, "DllUnregisterServer"), S_OK);
    EXPECT_FALSE(KeyExists(u"TypeLib\\" + GuidText(LIBID_SampleLib)));
    EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(IID_ISample)));
    EXPECT_FALSE(KeyExists(u"CLSID\\" + GuidText(CLSID_Sample)));
    EXPECT_FALSE(KeyExists(kSampleProgID));
    EXPECT_FALSE(KeyExists(kSampleVersionIndependentProgID));
    EXPECT_TRUE(KeyExists(u"CLSID"));
    EXPECT_TRUE(KeyExists(u"Interface\\{00000000-0000-0000-0000-0000000000AA}"));
    EXPECT_EQ(UnRegisterTypeLib(LIBID_SampleLib, 1, 0, 0, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
    // Unregistering twice is harmless.
    EXPECT_EQ(CallModuleEntry(kSampleModulePath, "DllUnregisterServer"), S_OK);
}

TEST_F(RegistrationTest, UnregisterKeepsOtherVersions) {
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(Utf8ToUtf16(kSampleModulePath).c_str(), &lib), S_OK);
    // The given paths are written as they are, so the help directory is the one passed, not one
    // derived from the module.
    ASSERT_EQ(RegisterTypeLib(lib, u"/opt/sample.so", u"/opt/help"), S_OK);
    lib->Release();
    const std::u16string lib_key = u"TypeLib\\" + GuidText(LIBID_SampleLib);
    EXPECT_EQ(Read(lib_key + u"\\1.0\\HELPDIR"), u"/opt/help");
    // Version numbers in these keys are hexadecimal, so 1.a is minor version 10 of the same
    // library. Removing 1.0 must leave it and the library's parent key in place.
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, lib_key + u"\\1.a\\0\\linux64", nullptr, u"/opt/newer.so"),
              ERROR_SUCCESS);
    ASSERT_EQ(UnRegisterTypeLib(LIBID_SampleLib, 1, 0, 0, SYS_WIN64), S_OK);
    EXPECT_FALSE(KeyExists(lib_key + u"\\1.0"));
    EXPECT_TRUE(KeyExists(lib_key + u"\\1.a"));
}

TEST_F(RegistrationTest, RegisterTypeLibChecksItsArguments) {
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(Utf8ToUtf16(kSampleModulePath).c_str(), &lib), S_OK);
    EXPECT_EQ(RegisterTypeLib(lib, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(nullptr, u"/opt/sample.so", nullptr), E_INVALIDARG);
    lib->Release();
}

}  // namespace
