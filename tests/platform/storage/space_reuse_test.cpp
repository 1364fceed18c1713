// A file whose stream is rewritten again and again with the same number of
// bytes stays within twice its live sectors plus its tables: the space each
// rewrite frees is reused by the next one, and free sectors at the end are
// cut at the close. Rewrites as cfbtool's put makes them (a group around a
// replacing create and its writes), as separate calls, and in place; one
// per open or all in one; in a file checked whole when opened and in one
// opened reserved (a large file, made here by a low limit for the whole
// check).
#include <gtest/gtest.h>

#include <functional>

#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::kCreateRW;
using storage_test::kOpenRW;
using storage_test::Pattern;

constexpr const char* kPath = "/rewritten.cfb";
constexpr std::size_t kStreamBytes = 3 << 20;
constexpr std::size_t kChunk = 1 << 18;
constexpr int kRewrites = 10;

void WriteInChunks(IStream* stream, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const ULONG n = static_cast<ULONG>(std::min(kChunk, bytes.size() - at));
        ULONG done = 0;
        ASSERT_EQ(stream->Write(bytes.data() + at, n, &done), S_OK);
        ASSERT_EQ(done, n);
    }
}

// Creates the stream anew, replacing the one there.
void Replace(IStorage* root, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream(u"Data", kCreateRW, 0, 0, stream.Out()), S_OK);
    WriteInChunks(stream.get(), bytes);
}

// What cfbtool's put does: the replacement as one group of changes.
void ReplaceInAGroup(IStorage* root, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(StgBeginChanges(root), S_OK);
    Replace(root, bytes);
    ASSERT_EQ(StgEndChanges(root), S_OK);
}

void RewriteInPlace(IStorage* root, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> stream;
    ASSERT_EQ(root->OpenStream(u"Data", nullptr, kOpenRW, 0, stream.Out()), S_OK);
    WriteInChunks(stream.get(), bytes);
}

using Rewrite = std::function<void(IStorage*, const std::vector<std::uint8_t>&)>;

struct RewriteCase {
    const char* name;
    Rewrite rewrite;
    bool reopen;                      // one rewrite per open, or all in one
    std::uint64_t check_whole_up_to;  // below the file's sectors: opened reserved
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint64_t kWhole = std::uint64_t{1} << 16;  // the default
constexpr std::uint64_t kReserved = 256;

const RewriteCase kCases[] = {
    {"ReplacedInAGroupEachOpen", ReplaceInAGroup, true, kWhole},
    {"ReplacedInAGroupEachOpenReserved", ReplaceInAGroup, true, kReserved},
    {"ReplacedEachOpenReserved", Replace, true, kReserved},
    {"RewrittenInPlaceEachOpenReserved", RewriteInPlace, true, kReserved},
    {"ReplacedInAGroupInOneOpenReserved", ReplaceInAGroup, false, kReserved},
    {"ReplacedInOneOpenReserved", Replace, false, kReserved},
    {"RewrittenInPlaceInOneOpen", RewriteInPlace, false, kWhole},
};

class SpaceReuseTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(SpaceReuseTest, TenRewritesStayWithinTwiceTheLiveSectors) {
    const RewriteCase& c = GetParam();
    storage::MemoryFileSystem fs;
    const std::vector<std::uint8_t> bytes = Pattern(kStreamBytes, 3);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::CreateCompoundFile(fs, kPath, kCreateRW, 3, root.Out()), S_OK);
        Replace(root.get(), bytes);
    }
    const std::size_t first_size = fs.Bytes(kPath).size();
    // Twice the stream's sectors, the FAT of a file that size twice over
    // (the one in use and the copy a flush writes beside it: a FAT sector
    // for every 128 sectors), and a few sectors for the header, directory,
    // mini stream and DIFAT.
    const std::size_t bound = 2 * kStreamBytes + 2 * (2 * kStreamBytes / 128) + 16 * 512;
    ComPtr<IStorage> root;
    for (int i = 0; i < kRewrites; ++i) {
        if (c.reopen || !root) {
            root.Reset();
            ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, c.check_whole_up_to, root.Out()), S_OK);
        }
        c.rewrite(root.get(), bytes);
        if (c.reopen) root.Reset();
        ASSERT_LE(fs.Bytes(kPath).size(), bound) << "after rewrite " << i + 1 << " (first size " << first_size << ")";
    }
    root.Reset();
    EXPECT_LE(fs.Bytes(kPath).size(), bound);
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>{});
    ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, storage_test::kOpenRead, root.Out()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->OpenStream(u"Data", nullptr, storage_test::kChildRead, 0, stream.Out()), S_OK);
    EXPECT_TRUE(storage_test::ReadAll(stream.get()) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Rewrites, SpaceReuseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

}  // namespace
