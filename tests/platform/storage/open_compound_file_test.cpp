// Reading real files written by other programs, refusing broken ones
// without crashing.
#include "platform/storage/open_compound_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/storage/internal/format.h"
#include "tests/platform/storage/engine_fixture.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {


// Other openers may read at the same time but not write. The truncation test also compares against
// this value to recognize its read-only pass.
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;

class RealFileTest : public testing::TestWithParam<std::string> {};

// The expected sizes and digests come from a JSON file stored next to each sample. Comparing the
// counts first catches streams that the JSON does not list; the loop then catches missing or
// different ones.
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
    // Works on a copy in a temporary directory, so the sample itself stays unchanged for the other
    // tests.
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
        // 5000 bytes is above the format's 4096-byte limit for small streams, so the new stream is
        // stored in regular sectors and not in the mini stream.
        auto bytes = storage_test::Pattern(5000, 7);
        ASSERT_EQ(added->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    // The inner scope has released the stream and the root without a Commit, so the release alone
    // must have brought the new stream into the file. It also had to end the exclusive access
    // before the file could be opened again.
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path, kReadMode, root.Out()), S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams["Added by test"], storage_test::Pattern(5000, 7));
    for (const auto& [name, facts] : expected)
        EXPECT_EQ(storage_test::Sha256Hex(tree.streams[name]), facts.sha256) << name;
}

// Read, Commit and close with no change: every byte and the size stay.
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
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // Compared while the storage is still open and once more after it is closed, because both
        // the Commit and the final release are points where bytes could be written.
        EXPECT_EQ(storage_test::FileBytes(path), original) << "after the Commit";
    }
    EXPECT_EQ(storage_test::FileBytes(path), original) << "after the close";
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFileTest,
                         testing::Values("gsf-single.cfb", "gsf-tree.cfb", "lo-data.xls", "lo-manysheets.xls",
                                         "lo-memo.doc", "msi-basic.msi", "sheetjs-minimal.cfb",
                                         "sheetjs-nested.cfb"),
                         [](const testing::TestParamInfo<std::string>& info) -> std::string {
                             // gtest allows only letters, digits and underscores in the names of
                             // parameterized tests, so "gsf-single.cfb" becomes "gsf_single_cfb".
                             std::string name = info.param;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

class MalformedFileTest : public testing::TestWithParam<std::string> {};

// Two outcomes pass: a refusal with one of two storage codes and no root object, or an open whose
// streams match the digests known for the file. A different failure code does not pass.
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
    // The result is ignored because a damaged file may fail part way through the walk; the streams
    // that did get into the tree are still compared.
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


}  // namespace

namespace {

// Another process cuts the file while it is open: what it cut away reads as
// a fault, never as zeros, and a change that needed it changes nothing.
TEST(TruncatedWhileOpenTest, ReadsPastTheEndFailWithAReadFault) {
    // Runs once read-only and once for writing, as the two modes may reach the file differently.
    // The write checks at the end belong to the second pass.
    for (const DWORD mode : {kReadMode, DWORD{STGM_READWRITE | STGM_SHARE_EXCLUSIVE}}) {
        storage_test::TempDir dir;
        const std::string path = dir.File("cut.cfb");
        const std::vector<std::uint8_t> bytes = storage_test::Pattern(40000, 3);
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(storage::CreateCompoundFile(storage::DefaultFileSystem(), path,
                                                  STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 3, root.Out()),
                      S_OK);
            ComPtr<IStream> stream;
            ASSERT_EQ(root->CreateStream(u"Big", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Out()), S_OK);
            ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
        }
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path, mode, root.Out()), S_OK);
        ComPtr<IStream> stream;
        // STGM_READ is 0, so the mask leaves read access in the first pass and read-write access
        // in the second, without the sharing bits of the root's mode.
        ASSERT_EQ(root->OpenStream(u"Big", nullptr, (mode & STGM_READWRITE) | STGM_SHARE_EXCLUSIVE, 0, stream.Out()),
                  S_OK);
        const std::uint64_t size = std::filesystem::file_size(path);
        // The storage and the stream are already open, so they still expect the full length. The
        // cut is made through the path, behind their back, and leaves the stream's later bytes
        // outside the file.
        std::filesystem::resize_file(path, size / 2);
        std::vector<std::uint8_t> got(bytes.size());
        ULONG read = 0;
        // The request covers all 40000 bytes and so crosses the cut. It must fail as a whole and
        // not succeed with a smaller count.
        EXPECT_EQ(stream->Read(got.data(), static_cast<ULONG>(got.size()), &read), STG_E_READFAULT) << mode;
        if (mode != kReadMode) {
            LARGE_INTEGER at{};
            // Offset 39000 lies near the end of the stream, in the part cut off. One byte covers
            // just part of a sector, so the write has to fetch the rest from the file first.
            at.QuadPart = 39000;
            ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
            std::uint8_t one = 7;
            EXPECT_EQ(stream->Write(&one, 1, nullptr), STG_E_READFAULT) << "the sector's other bytes are gone";
            STATSTG stat;
            ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
            // The failed write must leave the recorded size at 40000, although the file no longer
            // holds that many bytes.
            EXPECT_EQ(stat.cbSize.QuadPart, bytes.size());
        }
    }
}

}  // namespace
