// Reading real files written by other programs, refusing broken ones
// without crashing, and holding flushes back for a build in one go.
#include "platform/storage/open_compound_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/storage/internal/format.h"
#include "tests/platform/storage/engine_fixture.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {


constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;

class RealFileTest : public testing::TestWithParam<std::string> {};

TEST_P(RealFileTest, EveryStreamHasTheSizeAndDigestOtherReadersSee) {
    const std::string path = storage_test::CorpusDir() + "/real/" + GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing from the checkout: " << path;
    const auto expected = storage_test::ReadStreamsJson(path + ".streams.json");
    ComPtr<IStorage> root;
    std::string error;
    ASSERT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path, kReadMode, root.Out(), &error), S_OK)
        << error;
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    ASSERT_EQ(tree.streams.size(), expected.size());
    for (const auto& [name, facts] : expected) {
        auto it = tree.streams.find(name);
        ASSERT_NE(it, tree.streams.end()) << name;
        EXPECT_EQ(it->second.size(), facts.size) << name;
        EXPECT_EQ(storage_test::Sha256Hex(it->second), facts.sha256) << name;
    }
}

TEST_P(RealFileTest, OpensForWritingAndReadsTheSameAfterAChange) {
    const std::string source = storage_test::CorpusDir() + "/real/" + GetParam();
    ASSERT_TRUE(std::filesystem::exists(source)) << "missing from the checkout: " << source;
    storage_test::TempDir dir;
    const std::string path = dir.File("copy");
    storage_test::WriteFileBytes(path, storage_test::FileBytes(source));
    const auto expected = storage_test::ReadStreamsJson(source + ".streams.json");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path,
                                            STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Out()),
                  S_OK);
        ComPtr<IStream> added;
        ASSERT_EQ(root->CreateStream(u"Added by test", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, added.Out()),
                  S_OK);
        auto bytes = storage_test::Pattern(5000, 7);
        ASSERT_EQ(added->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path, kReadMode, root.Out()), S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams["Added by test"], storage_test::Pattern(5000, 7));
    for (const auto& [name, facts] : expected)
        EXPECT_EQ(storage_test::Sha256Hex(tree.streams[name]), facts.sha256) << name;
}

TEST_P(RealFileTest, OpeningForWritingWithoutAChangeLeavesTheBytesAlone) {
    const std::string source = storage_test::CorpusDir() + "/real/" + GetParam();
    ASSERT_TRUE(std::filesystem::exists(source)) << "missing from the checkout: " << source;
    storage_test::TempDir dir;
    const std::string path = dir.File("copy");
    const std::vector<std::uint8_t> original = storage_test::FileBytes(source);
    storage_test::WriteFileBytes(path, original);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path,
                                            STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Out()),
                  S_OK);
        storage_test::Tree tree;
        ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    }
    EXPECT_EQ(storage_test::FileBytes(path), original);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFileTest,
                         testing::Values("gsf-single.cfb", "gsf-tree.cfb", "lo-data.xls", "lo-manysheets.xls",
                                         "lo-memo.doc", "msi-basic.msi", "sheetjs-minimal.cfb",
                                         "sheetjs-nested.cfb"),
                         [](const testing::TestParamInfo<std::string>& info) -> std::string {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

class MalformedFileTest : public testing::TestWithParam<std::string> {};

TEST_P(MalformedFileTest, IsReadSafelyOrRefusedWithAStorageCode) {
    const std::string path = storage_test::CorpusDir() + "/malformed/" + GetParam();
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing from the checkout: " << path;
    ComPtr<IStorage> root;
    HRESULT hr = storage::OpenCompoundFile(storage::DefaultFileSystem(), path, kReadMode, root.Out());
    if (FAILED(hr)) {
        EXPECT_TRUE(hr == STG_E_DOCFILECORRUPT || hr == STG_E_INVALIDHEADER) << std::hex << hr;
        EXPECT_FALSE(root);
        return;
    }
    // Whatever it lets us read must be what the file holds.
    const auto expected = storage_test::ReadStreamsJson(path + ".streams.json");
    storage_test::Tree tree;
    storage_test::ReadTree(root.get(), &tree);
    for (const auto& [name, bytes] : tree.streams) {
        auto it = expected.find(name);
        if (it != expected.end()) {
            EXPECT_EQ(storage_test::Sha256Hex(bytes), it->second.sha256) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MalformedFileTest, testing::Values("gsf-longname.cfb", "gsf-v4-broken.cfb"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "gsf-longname.cfb" ? std::string("LongName")
                                                                     : std::string("V4MissingFatSector");
                         });


class DeferredFlushTest : public storage_test::EngineTest {};

TEST_F(DeferredFlushTest, ChangesReachTheDiskOnlyAtEnd) {
    const std::vector<std::uint8_t> before = fs_.Bytes(kPath);
    storage::DeferredFlush deferred(root_.get());
    ComPtr<IStorage> folder = MakeStorage(root_.get(), u"Folder");
    MakeStream(folder.get(), u"Small", storage_test::Pattern(100, 1));
    MakeStream(root_.get(), u"Large", storage_test::Pattern(10000, 2));
    // New sectors may have been written, but no header points at them yet.
    std::vector<std::uint8_t> now = fs_.Bytes(kPath);
    now.resize(before.size());
    EXPECT_EQ(now, before) << "the file on disk still holds the state before";
    EXPECT_EQ(deferred.End(), S_OK);
    EXPECT_EQ(Problems(), std::vector<std::string>());
    folder.Reset();
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams["Folder/Small"], storage_test::Pattern(100, 1));
    EXPECT_EQ(tree.streams["Large"], storage_test::Pattern(10000, 2));
}

// Sectors of the file that its FAT marks free (the FAT sectors the header
// lists; enough for files of up to 109 FAT sectors).
std::size_t FreeSectors(const std::vector<std::uint8_t>& bytes) {
    auto field = [&](std::size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    const std::size_t sectors = bytes.size() / 512 - 1;
    std::size_t free = 0;
    for (std::size_t k = 0; k < field(44) && k < 109; ++k) {
        const std::size_t fat = 512 + static_cast<std::size_t>(field(76 + 4 * k)) * 512;
        for (std::size_t i = 0; i < 128 && k * 128 + i < sectors; ++i) free += field(fat + 4 * i) == storage::kFreeSector;
    }
    return free;
}

// A build flushed once puts its directory and mini FAT after the data. The
// few free sectors below them cannot take them, so closing leaves them
// where they are instead of moving them past the end and leaving a hole.
TEST_F(DeferredFlushTest, ABuildFlushedOnceLeavesNoHole) {
    {
        storage::DeferredFlush deferred(root_.get());
        for (int i = 0; i < 600; ++i) {
            const std::u16string name = u"s" + storage_test::U16(std::to_string(i));
            MakeStream(root_.get(), name.c_str(), storage_test::Pattern(i % 7 == 0 ? 5000 : 300, i));
        }
        ASSERT_EQ(deferred.End(), S_OK);
    }
    root_.Reset();
    const std::vector<std::uint8_t> bytes = fs_.Bytes(kPath);
    EXPECT_LE(FreeSectors(bytes), 4u) << "of " << bytes.size() / 512 << " sectors";
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

TEST_F(DeferredFlushTest, AbandonedChangesNeverReachTheDisk) {
    MakeStream(root_.get(), u"Old", storage_test::Pattern(5000, 4));
    {
        storage::DeferredFlush deferred(root_.get());
        MakeStream(root_.get(), u"Old", storage_test::Pattern(200, 5));  // replaced
        MakeStream(root_.get(), u"New", storage_test::Pattern(9000, 6));
        deferred.Abandon();
        ComPtr<IStream> later;
        EXPECT_EQ(root_->CreateStream(u"Later", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, later.Out()),
                  STG_E_REVERTED);
    }
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams.size(), 1u);
    EXPECT_EQ(tree.streams["Old"], storage_test::Pattern(5000, 4));
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

TEST_F(DeferredFlushTest, WithoutEndTheChangesGoOutAtTheClose) {
    {
        storage::DeferredFlush deferred(root_.get());
        MakeStream(root_.get(), u"Kept", storage_test::Pattern(300, 3));
    }
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(StreamBytes(root_.get(), u"Kept"), storage_test::Pattern(300, 3));
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

}  // namespace
