// The fixture of tests that reach the Tarvix library as the editor does,
// with or without a window: a registry of its own with the built
// libtarvix.so.1 registered in it (through its DllRegisterServer), a folder
// for files, and an apartment for the test's length.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QString>

#include "platform/com/com.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_registry.h"

#ifndef TARVIX_LIBRARY_PATH
#error "TARVIX_LIBRARY_PATH must name libtarvix.so.1"
#endif

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        void* module = dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr);
        auto* registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        dlclose(module);
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    QString Path(const QString& name) const { return QString::fromStdString(Files.File(name.toStdString())); }

    TempRegistry Registry;
    TempDir Files{"corvane-test"};
};
