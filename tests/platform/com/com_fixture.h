// A fixture for tests that touch the registry and create classes: points
// the registry at a fresh temporary folder, enters an apartment, and undoes
// both afterwards (unloading idle modules). Also small helpers for the
// sample component.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"
#include "platform/com/module_path.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tests/support/temp_registry.h"

#ifndef SAMPLE_COMPONENT_PATH
#error "SAMPLE_COMPONENT_PATH must name the sample component module"
#endif

inline const std::string kSampleModulePath = SAMPLE_COMPONENT_PATH;

// Loads a module for one call of one of its entry points, as tarvix-regsvr
// does, and unloads it again.
inline HRESULT CallModuleEntry(const std::string& path, const char* entry) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return E_FAIL;
    auto* function = reinterpret_cast<HRESULT (*)()>(dlsym(module, entry));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    dlclose(module);
    return hr;
}

// True while the module at `path` is loaded in this process.
inline bool ModuleLoaded(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

class ComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // Registers the sample component through its DllRegisterServer.
    void RegisterSample() { ASSERT_EQ(CallModuleEntry(kSampleModulePath, "DllRegisterServer"), S_OK); }

    // Writes only the entry CoCreateInstance needs for `clsid`: its
    // in-process server (quicker than a full registration).
    static void RegisterServer(REFCLSID clsid, const std::string& module) {
        ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32", nullptr,
                               Utf8ToUtf16(module)),
                  ERROR_SUCCESS);
    }

    TempRegistry registry_;
};
