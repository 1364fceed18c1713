// Zeroing what a file does not use (StgScrubFreeSpace): every element stays
// as it was, the analysis then finds only zeros outside the streams, and a
// process stopped at any write leaves the file as before or as after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/analysis.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/faulty_file_system.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {

constexpr char kPath[] = "/scrub.cfb";
constexpr DWORD kOpenRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kOpenRead = STGM_READ | STGM_SHARE_DENY_WRITE;

// The tree the file holds now: its streams' bytes and its storages.
std::pair<std::map<std::string, std::vector<std::uint8_t>>, std::vector<std::string>> TreeIn(storage::FileSystem& fs) {
    // The root is local and released on return, so a test can open the file read-write afterwards.
    // If the open fails, the failure is recorded and the tree stays empty.
    ComPtr<IStorage> root;
    storage_test::Tree tree;
    EXPECT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out()), S_OK);
    if (root) {
        EXPECT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    }
    return {tree.streams, tree.storages};
}

// A tally carries a length and a hash, not the bytes themselves, so it is compared with the hash
// of that many zeros. The digest is spelled in lower-case hex to match: 0xA7 becomes "a7".
bool IsZeros(const storage::ByteTally& tally) {
    const std::string zeros = storage_test::Sha256Hex(std::vector<std::uint8_t>(tally.bytes, 0));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : tally.sha256) hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex == zeros;
}

// Corpus files whose free sectors, slack or unused entries hold something.
class ScrubTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        memory_.SetBytes(kPath, storage_test::FileBytes(storage_test::CorpusDir() + "/real/" + GetParam()));
        // Has to follow SetBytes, because it reads the tree from the file just stored.
        before_ = TreeIn(memory_);
    }
    storage::MemoryFileSystem memory_;
    decltype(TreeIn(memory_)) before_;
};

TEST_P(ScrubTest, LeavesOnlyZerosOutsideTheStreamsAndEveryElementAsItWas) {
    ULONGLONG cleared = 0;
    {
        // The inner block closes the file before the tree and the analysis read it through the
        // same file system.
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(memory_, kPath, kOpenRW, UINT64_MAX, root.Out()), S_OK);
        ASSERT_EQ(StgScrubFreeSpace(root.get(), &cleared), S_OK);
    }
    // The chosen files must really hold leftovers; otherwise the zero checks below would prove
    // nothing.
    EXPECT_GT(cleared, 0u);
    EXPECT_TRUE(TreeIn(memory_) == before_);
    const storage::Analysis a = storage::AnalyzeCompoundFile(memory_, kPath, {true, false, true});
    EXPECT_EQ(a.damage, 0u);
    EXPECT_TRUE(IsZeros(a.free)) << a.free.bytes << " free bytes";
    EXPECT_TRUE(IsZeros(a.slack)) << a.slack.bytes << " slack bytes";
    EXPECT_TRUE(IsZeros(a.unreachable));
    EXPECT_EQ(a.remains, 0u);
    // Nothing is left to clear.
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(memory_, kPath, kOpenRW, UINT64_MAX, root.Out()), S_OK);
    ASSERT_EQ(StgScrubFreeSpace(root.get(), &cleared), S_OK);
    // The count was above zero after the first run, so the second call must have stored this 0
    // itself.
    EXPECT_EQ(cleared, 0u);
}

// A write that fails for good models the process stopped there: nothing
// after it reaches the file, not even what the close would write.
TEST_P(ScrubTest, StoppedAtAnyWriteLeavesEveryElementAsItWas) {
    const std::vector<std::uint8_t> original = memory_.Bytes(kPath);
    // Fails write 1, then write 2, and so on, until a run finishes without reaching its nth write.
    // If a run makes five writes, rounds 1 to 5 are stopped and round 6 completes, checks for S_OK
    // and ends the loop.
    for (int nth = 1;; ++nth) {
        // Each round starts from the untouched file, not from what the previous stopped round
        // left.
        memory_.SetBytes(kPath, original);
        storage::FaultyFileSystem faulty(memory_);
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(faulty, kPath, kOpenRW, UINT64_MAX, root.Out()), S_OK);
        // Armed after the open, so the fault cannot hit the opening itself.
        faulty.Arm(storage::Fault{storage::FaultKind::kWrite, nth, EIO, true, false});
        ULONGLONG cleared = 0;
        const HRESULT hr = StgScrubFreeSpace(root.get(), &cleared);
        // Closes while the fault is still armed, so writes made by the close are stopped as well,
        // and before the call count is read.
        root.Reset();
        const bool hit = faulty.Calls(storage::FaultKind::kWrite) >= nth;
        faulty.Disarm();
        const std::string where = "stopped at write " + std::to_string(nth);
        // Read through memory_ directly, which shows what really reached the file.
        EXPECT_TRUE(TreeIn(memory_) == before_) << where;
        EXPECT_EQ(storage::AnalyzeCompoundFile(memory_, kPath).damage, 0u) << where;
        if (!hit) {
            EXPECT_EQ(hr, S_OK);
            break;
        }
        // This also requires the failing write to fall inside the scrub: one first reached during
        // the close would leave hr at S_OK.
        EXPECT_EQ(hr, STG_E_WRITEFAULT) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ScrubTest, testing::Values("lo-memo.doc", "lo-data.xls", "lo-manysheets.xls"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "lo-memo.doc" becomes "lo_memo_doc".
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST(ScrubRefusalTest, ReadOnlyFilesGroupsAndNullPointers) {
    storage::MemoryFileSystem memory;
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::CreateCompoundFile(memory, kPath, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 3,
                                              root.Out()),
                  S_OK);
    }
    // A value other than zero shows that the refused call clears the count.
    ULONGLONG cleared = 7;
    ComPtr<IStorage> reader;
    ASSERT_EQ(storage::OpenCompoundFile(memory, kPath, kOpenRead, reader.Out()), S_OK);
    EXPECT_EQ(StgScrubFreeSpace(reader.get(), &cleared), STG_E_ACCESSDENIED);
    EXPECT_EQ(cleared, 0u);
    // The reader denies writers, so it must go before the read-write open.
    reader.Reset();
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(memory, kPath, kOpenRW, root.Out()), S_OK);
    EXPECT_EQ(StgScrubFreeSpace(root.get(), nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(StgScrubFreeSpace(nullptr, &cleared), STG_E_INVALIDPOINTER);
    // A scrub is refused while a group of changes is open. The same call succeeds once the group
    // has ended, so the refusal does not outlast it.
    ASSERT_EQ(StgBeginChanges(root.get()), S_OK);
    EXPECT_EQ(StgScrubFreeSpace(root.get(), &cleared), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(StgEndChanges(root.get()), S_OK);
    EXPECT_EQ(StgScrubFreeSpace(root.get(), &cleared), S_OK);
}

}  // namespace
