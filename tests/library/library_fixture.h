// The fixture of the library's tests: a fresh temporary registry
// (TARVIX_REGISTRY_DIR) with libtarvix.so.1 registered in it through its
// DllRegisterServer, a temporary folder for compound files, and an
// apartment; all undone afterwards (idle modules are unloaded). Also small
// helpers: creating the classes, calling by name through IDispatch, and
// reading the thread's error information.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/automation/typelib/typelib.h"
#include "platform/base/com_ptr.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tests/support/temp_registry.h"

#ifndef TARVIX_LIBRARY_PATH
#error "TARVIX_LIBRARY_PATH must name libtarvix.so.1"
#endif

inline const std::string kTarvixPath = TARVIX_LIBRARY_PATH;

// Loads the library for one call of one of its entry points (as
// tarvix-regsvr does) and unloads it again.
inline HRESULT CallLibraryEntry(const char* entry) {
    void* module = dlopen(kTarvixPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return E_FAIL;
    auto* function = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    dlclose(module);
    return hr;
}

// True while libtarvix.so.1 is loaded in this process.
inline bool LibraryLoaded() {
    void* module = dlopen(kTarvixPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

// The loaded library's DllCanUnloadNow (the library must be loaded).
inline HRESULT LoadedCanUnloadNow() {
    void* module = dlopen(kTarvixPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return E_FAIL;
    auto* function = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    dlclose(module);
    return hr;
}

// What the thread's error slot held (taken from it).
struct PostedError {
    bool present = false;
    std::u16string description;
    std::u16string source;
    GUID guid = GUID_NULL;
};

inline PostedError TakeError() {
    PostedError posted;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK) return posted;
    posted.present = true;
    OwnedBstr text;
    info->GetDescription(text.Out());
    posted.description = std::u16string(text.View());
    info->GetSource(text.Out());
    posted.source = std::u16string(text.View());
    info->GetGUID(&posted.guid);
    return posted;
}

// A BSTR for the length of a call.
inline OwnedBstr Bstr(std::u16string_view text) { return OwnedBstr::Copy(text); }

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CallLibraryEntry("DllRegisterServer"), S_OK);
        SetErrorInfo(0, nullptr);
    }
    void TearDown() override {
        SetErrorInfo(0, nullptr);
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // A path in the test's folder for files.
    std::string FilePath(const std::string& name) const { return files_.File(name); }
    std::u16string WidePath(const std::string& name) const { return Utf8ToUtf16(FilePath(name)); }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(FilePath(name), std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(FilePath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    template <typename I>
    static ComPtr<I> Create(REFCLSID clsid, REFIID iid) {
        ComPtr<I> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object.OutVoid()), S_OK);
        return object;
    }
    static ComPtr<ISSFile> NewFile() { return Create<ISSFile>(CLSID_SSFile, IID_ISSFile); }

    // An SSFile with a new compound file `name` open.
    ComPtr<ISSFile> OpenFile(const std::string& name, VARIANT_BOOL force_new = VARIANT_FALSE) const {
        ComPtr<ISSFile> file = NewFile();
        OwnedBstr path = Bstr(WidePath(name));
        EXPECT_EQ(file->Initialize(path.get(), force_new), S_OK);
        return file;
    }

    TempRegistry registry_;
    TempDir files_{"tarvix-files"};
};

// IDispatch by name: GetIDsOfNames for the member and the names in `named`,
// then Invoke. `args` are in the caller's order, positional ones first, then
// one per name in `named`; a property put passes its value as the one
// argument. The arguments stay the caller's.
inline HRESULT DispatchByName(IDispatch* object, const char16_t* member, WORD flags, std::vector<VARIANT> args,
                              const std::vector<std::u16string>& named, VARIANT* result) {
    std::vector<std::u16string> names{member};
    names.insert(names.end(), named.begin(), named.end());
    std::vector<LPOLESTR> name_pointers;
    for (std::u16string& n : names) name_pointers.push_back(n.data());
    std::vector<DISPID> ids(names.size());
    HRESULT hr = object->GetIDsOfNames(IID_NULL, name_pointers.data(), static_cast<UINT>(names.size()), 0,
                                       ids.data());
    if (FAILED(hr)) return hr;
    std::vector<DISPID> named_ids(ids.begin() + 1, ids.end());
    // Named arguments are the last `named.size()` of `args`; they stand first
    // (in order) in rgvarg.
    std::vector<VARIANT> ordered;
    const std::size_t named_count = named.size();
    for (std::size_t i = 0; i < named_count; ++i) ordered.push_back(args[args.size() - named_count + i]);
    for (std::size_t i = 0; i + named_count < args.size(); ++i)
        ordered.push_back(args[args.size() - named_count - 1 - i]);
    if (flags == DISPATCH_PROPERTYPUT) named_ids.insert(named_ids.begin(), DISPID_PROPERTYPUT);
    DISPPARAMS params{ordered.data(), named_ids.data(), static_cast<UINT>(ordered.size()),
                      static_cast<UINT>(named_ids.size())};
    EXCEPINFO excep{};
    UINT arg_err = 0;
    hr = object->Invoke(ids[0], IID_NULL, 0, flags, &params, result, &excep, &arg_err);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr;
}

inline VARIANT BstrArg(BSTR text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}
inline VARIANT BoolArg(VARIANT_BOOL b) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = b;
    return v;
}
inline VARIANT I4Arg(LONG l) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = l;
    return v;
}
inline VARIANT DateRefArg(DATE* d) {
    VARIANT v{};
    v.vt = VT_BYREF | VT_DATE;
    v.pdate = d;
    return v;
}
