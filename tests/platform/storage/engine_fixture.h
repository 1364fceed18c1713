// A compound file in memory for tests of the object layer.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/storage_test_support.h"

namespace storage_test {

// Exclusive sharing lets one holder at a time have the file or element, so a test must release
// what it opened in this mode before it opens it again.
inline constexpr DWORD kOpenRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x12
inline constexpr DWORD kCreateRW = kOpenRW | STGM_CREATE;                // 0x1012
inline constexpr DWORD kOpenRead = STGM_READ | STGM_SHARE_DENY_WRITE;
// Elements inside a storage are opened with exclusive sharing even for reading; the deny-write
// form above is for the file itself.
inline constexpr DWORD kChildRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

class EngineTest : public testing::Test {
protected:
    static constexpr const char* kPath = "/test.cfb";

    // Version() is asked here and not in a constructor, where an override in a derived fixture
    // would not yet be reached.
    void SetUp() override { ASSERT_EQ(storage::CreateCompoundFile(fs_, kPath, kCreateRW, Version(), root_.Out()), S_OK); }
    virtual int Version() const { return 3; }

    // Closes the file and opens it again with mode.
    void Reopen(DWORD mode = kOpenRW) {
        // The old root has to go first: it was opened exclusively and would stand in the way of
        // the new open. A failed assertion leaves this method only, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        root_.Reset();
        ASSERT_EQ(storage::OpenCompoundFile(fs_, kPath, mode, root_.Out()), S_OK);
    }

    // The stream stays open as long as the returned pointer lives. A caller that ignores the
    // result closes it at the end of the statement, and empty bytes leave a stream of length zero.
    ComPtr<IStream> MakeStream(IStorage* parent, const char16_t* name, const std::vector<std::uint8_t>& bytes = {}) {
        ComPtr<IStream> stream;
        EXPECT_EQ(parent->CreateStream(name, kCreateRW, 0, 0, stream.Out()), S_OK);
        if (!bytes.empty() && stream) {
            ULONG written = 0;
            EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        }
        return stream;
    }

    ComPtr<IStorage> MakeStorage(IStorage* parent, const char16_t* name) {
        ComPtr<IStorage> storage;
        EXPECT_EQ(parent->CreateStorage(name, kCreateRW, 0, 0, storage.Out()), S_OK);
        return storage;
    }

    std::vector<std::uint8_t> StreamBytes(IStorage* parent, const char16_t* name) {
        ComPtr<IStream> stream;
        EXPECT_EQ(parent->OpenStream(name, nullptr, kChildRead, 0, stream.Out()), S_OK);
        // A failed open has already been recorded, so the empty result only keeps the test from
        // using a null stream.
        return stream ? ReadAll(stream.get()) : std::vector<std::uint8_t>();
    }

    // The strict check's findings for the file as it is on "disk" now.
    std::vector<std::string> Problems() { return storage::CheckCompoundFile(fs_, kPath); }

    storage::MemoryFileSystem fs_;
    // Declared after fs_ and so destroyed before it: the root is released while the file system it
    // uses still exists.
    ComPtr<IStorage> root_;
};

}  // namespace storage_test
