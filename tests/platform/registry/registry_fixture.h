// A fixture that points the registry at a fresh temporary folder for each
// test and removes it afterwards, with small helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/temp_registry.h"

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = registry_.path(); }

    std::string HivePath(const char* hive = "HKEY_CURRENT_USER") const { return folder_ + "/" + hive + ".reg"; }
    // The file changes of HKEY_CLASSES_ROOT go to: the user's classes, or
    // in a process running as root the system hive's writable part.
    std::string ClassesHivePath() const {
        return geteuid() == 0 ? SystemFolder() + "/local.reg" : HivePath("HKEY_CLASSES_ROOT");
    }
    // The system hive of the relocated registry.
    std::string SystemFolder() const { return folder_ + "/system.d"; }

    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Makes the next call read the hive files again, by pointing the
    // registry at another folder for one call and back.
    void ForgetCache() {
        const std::string other = folder_ + "/elsewhere";
        setenv("TARVIX_REGISTRY_DIR", other.c_str(), 1);
        DWORD count = 0;
        RegQueryInfoKey(HKEY_CURRENT_USER, &count, nullptr);
        setenv("TARVIX_REGISTRY_DIR", folder_.c_str(), 1);
    }

    TempRegistry registry_;
    std::string folder_;  // the registry's folder
};

// Opens or creates a key below HKEY_CURRENT_USER with full access.
inline HKEY CreateKey(const char16_t* path, HKEY parent = HKEY_CURRENT_USER) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

inline std::vector<BYTE> TextBytes(const std::u16string& text) {
    const auto* begin = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(begin, begin + (text.size() + 1) * sizeof(char16_t));
}

// The data of a value, or an empty vector with *rc set to the failure.
inline std::vector<BYTE> QueryBytes(HKEY key, const char16_t* name, DWORD* type, LONG* rc) {
    DWORD size = 0;
    *rc = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
    if (*rc != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(size);
    *rc = RegQueryValueEx(key, name, nullptr, type, data.data(), &size);
    data.resize(size);
    return data;
}
