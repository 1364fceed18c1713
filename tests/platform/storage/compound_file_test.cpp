// Durability: after every write the engine makes, the bytes on "disk" form
// a valid compound file holding the state before or after the call in
// progress, and no sector the old state uses is written before the header
// that retires it. Failing writes, syncs and reads come back as storage
// codes and never damage the file.
#include "platform/storage/internal/compound_file.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/storage/internal/format.h"
#include "platform/storage/os/faulty_file_system.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::kCreateRW;
using storage_test::kOpenRead;
using storage_test::kOpenRW;
using storage_test::Pattern;

constexpr const char* kPath = "/durable.cfb";

// The tree a crash would leave: the file's bytes opened afresh.
bool TreeOf(const std::vector<std::uint8_t>& bytes, storage_test::Tree* tree) {
    storage::MemoryFileSystem fs;
    fs.SetBytes(kPath, bytes);
    ComPtr<IStorage> root;
    if (storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out()) != S_OK) return false;
    return storage_test::ReadTree(root.get(), tree) == S_OK;
}

bool SameTree(const storage_test::Tree& a, const storage_test::Tree& b) {
    return a.streams == b.streams && a.storages == b.storages;
}

// Sectors a file's FAT marks as used (files small enough for the header DIFAT).
std::set<std::uint32_t> UsedSectors(const std::vector<std::uint8_t>& bytes) {
    std::set<std::uint32_t> used;
    const std::uint32_t ss = 1u << storage::Load16(bytes.data() + 30);
    const std::uint32_t fat_sectors = storage::Load32(bytes.data() + 44);
    for (std::uint32_t i = 0; i < fat_sectors && i < 109; ++i) {
        std::uint32_t location = storage::Load32(bytes.data() + 76 + 4 * i);
        for (std::uint32_t k = 0; k < ss / 4; ++k) {
            std::uint64_t at = (std::uint64_t{location} + 1) * ss + 4 * k;
            if (at + 4 > bytes.size()) break;
            if (storage::Load32(bytes.data() + at) != storage::kFreeSector) used.insert(i * (ss / 4) + k);
        }
    }
    return used;
}

struct Step {
    const char* label;
    std::function<HRESULT(IStorage*)> apply;
};

void PrintTo(const Step& c, std::ostream* os) { *os << c.label; }

HRESULT WriteAt(IStorage* root, const char16_t* name, std::int64_t at, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> stream;
    if (HRESULT hr = root->OpenStream(name, nullptr, kOpenRW, 0, stream.Out()); FAILED(hr)) return hr;
    LARGE_INTEGER move;
    move.QuadPart = at;
    stream->Seek(move, STREAM_SEEK_SET, nullptr);
    return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
}

HRESULT Resize(IStorage* root, const char16_t* name, std::uint64_t size) {
    ComPtr<IStream> stream;
    if (HRESULT hr = root->OpenStream(name, nullptr, kOpenRW, 0, stream.Out()); FAILED(hr)) return hr;
    ULARGE_INTEGER n;
    n.QuadPart = size;
    return stream->SetSize(n);
}

const Step kSteps[] = {
    {"CreateStream", [](IStorage* r) { ComPtr<IStream> s; return r->CreateStream(u"New", kCreateRW, 0, 0, s.Out()); }},
    {"WriteMiniStream", [](IStorage* r) { return WriteAt(r, u"A", 10, Pattern(50, 1)); }},
    {"OverwriteRegularStream", [](IStorage* r) { return WriteAt(r, u"B", 1000, Pattern(2000, 2)); }},
    {"AppendRegularStream", [](IStorage* r) { return WriteAt(r, u"B", 5000, Pattern(3000, 3)); }},
    {"GrowAcrossCutoff", [](IStorage* r) { return Resize(r, u"A", 6000); }},
    {"ShrinkBelowCutoff", [](IStorage* r) { return Resize(r, u"B", 100); }},
    {"WriteLargeStreamGrowingTheFat", [](IStorage* r) { return WriteAt(r, u"A", 0, Pattern(300000, 4)); }},
    {"DestroyStorage", [](IStorage* r) { return r->DestroyElement(u"S"); }},
    {"RenameElement", [](IStorage* r) { return r->RenameElement(u"B", u"Bee"); }},
    {"CreateStorage", [](IStorage* r) { ComPtr<IStorage> s; return r->CreateStorage(u"T", kCreateRW, 0, 0, s.Out()); }},
    {"CopyElement", [](IStorage* r) { return r->MoveElementTo(u"S", r, u"S2", STGMOVE_COPY); }},
    {"SetClass", [](IStorage* r) { return r->SetClass(CLSID{1, 2, 3, {4}}); }},
};

// Builds the starting file: small, regular and nested streams.
void MakeInitialFile(storage::FileSystem& fs) {
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::CreateCompoundFile(fs, kPath, kCreateRW, 3, root.Out()), S_OK);
    for (auto [name, size] : {std::pair{u"A", 100}, std::pair{u"B", 9000}}) {
        ComPtr<IStream> s;
        ASSERT_EQ(root->CreateStream(name, kCreateRW, 0, 0, s.Out()), S_OK);
        auto bytes = Pattern(static_cast<std::size_t>(size), static_cast<std::uint32_t>(size));
        ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"S", kCreateRW, 0, 0, sub.Out()), S_OK);
    ComPtr<IStream> c;
    ASSERT_EQ(sub->CreateStream(u"C", kCreateRW, 0, 0, c.Out()), S_OK);
    auto bytes = Pattern(70000, 5);
    ASSERT_EQ(c->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

class CrashStateTest : public testing::TestWithParam<Step> {};

TEST_P(CrashStateTest, EveryWriteLeavesTheStateBeforeOrAfterTheCall) {
    storage::MemoryFileSystem fs;
    MakeInitialFile(fs);
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
    const std::vector<std::uint8_t> before_bytes = fs.Bytes(kPath);
    storage_test::Tree before;
    ASSERT_TRUE(TreeOf(before_bytes, &before));
    const std::set<std::uint32_t> old_used = UsedSectors(before_bytes);

    std::vector<std::vector<std::uint8_t>> snapshots;
    fs.SetWriteObserver([&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        if (path == kPath) snapshots.push_back(bytes);
    });
    ASSERT_EQ(GetParam().apply(root.get()), S_OK);
    fs.SetWriteObserver(nullptr);
    storage_test::Tree after;
    ASSERT_TRUE(TreeOf(fs.Bytes(kPath), &after));
    ASSERT_FALSE(snapshots.empty());

    const std::uint32_t ss = 512;
    bool header_written = false;
    std::vector<std::uint8_t> previous = before_bytes;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        const std::vector<std::uint8_t>& now = snapshots[i];
        bool header_changed = !std::equal(now.begin(), now.begin() + ss, before_bytes.begin());
        if (!header_written) {
            for (std::size_t at = ss; at < std::min(now.size(), previous.size()); ++at) {
                if (now[at] == previous[at]) continue;
                std::uint32_t sector = static_cast<std::uint32_t>(at / ss - 1);
                ASSERT_EQ(old_used.count(sector), 0u) << "write " << i << " changed sector " << sector
                                                      << " that the old state still uses";
                at = (at / ss + 1) * ss - 1;
            }
        }
        header_written = header_written || header_changed;
        storage_test::Tree tree;
        ASSERT_TRUE(TreeOf(now, &tree)) << "the bytes after write " << i << " do not open";
        if (header_written)
            EXPECT_TRUE(SameTree(tree, after)) << "write " << i << " (after the header)";
        else
            EXPECT_TRUE(SameTree(tree, before)) << "write " << i << " (before the header)";
        previous = now;
    }
    EXPECT_TRUE(header_written);
    root.Reset();
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Calls, CrashStateTest, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<Step>& info) { return std::string(info.param.label); });

struct FaultCase {
    const char* label;
    int error;
    bool short_write;
    HRESULT expected;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class WriteFaultTest : public testing::TestWithParam<FaultCase> {};

// The failed call leaves the file as it was, in memory as on disk: nothing
// of it reaches the file later, and the same call works once the disk does.
TEST_P(WriteFaultTest, AFailedWriteLeavesTheFileAsItWasInMemoryAndOnDisk) {
    const FaultCase& fault = GetParam();
    for (const Step& step : kSteps) {
        for (int nth = 1;; ++nth) {
            storage::MemoryFileSystem memory;
            storage::FaultyFileSystem fs(memory);
            MakeInitialFile(fs);
            ComPtr<IStorage> root;
            ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
            storage_test::Tree before;
            ASSERT_TRUE(TreeOf(memory.Bytes(kPath), &before));
            fs.Arm(storage::Fault{storage::FaultKind::kWrite, nth, fault.error, false, fault.short_write});
            HRESULT hr = step.apply(root.get());
            const bool hit = fs.Calls(storage::FaultKind::kWrite) >= nth;
            fs.Disarm();
            if (!hit) {
                EXPECT_EQ(hr, S_OK) << step.label;
                break;
            }
            const std::string where = std::string(step.label) + " write " + std::to_string(nth);
            EXPECT_EQ(hr, fault.expected) << where;
            storage_test::Tree on_disk;
            ASSERT_TRUE(TreeOf(memory.Bytes(kPath), &on_disk)) << where;
            EXPECT_TRUE(SameTree(on_disk, before)) << where;
            storage_test::Tree in_memory;
            ASSERT_EQ(storage_test::ReadTree(root.get(), &in_memory), S_OK) << where;
            EXPECT_TRUE(SameTree(in_memory, before)) << where << ": in memory";
            EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK) << where;
            root.Reset();
            storage_test::Tree closed;
            ASSERT_TRUE(TreeOf(memory.Bytes(kPath), &closed)) << where;
            EXPECT_TRUE(SameTree(closed, before)) << where << ": after the close";
            EXPECT_EQ(storage::CheckCompoundFile(memory, kPath), std::vector<std::string>()) << where;
            ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
            EXPECT_EQ(step.apply(root.get()), S_OK) << where << ": the call again";
        }
    }
}

// A disk that stays full: the failed overwrite's bytes never show, in
// memory or in the file after the close.
TEST(FullDiskTest, AFailedOverwriteNeverReachesTheFile) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem fs(memory);
    const std::string text = "some old content";
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::CreateCompoundFile(fs, kPath, kCreateRW, 3, root.Out()), S_OK);
        ASSERT_EQ(WriteAt(root.get(), u"A", 0, {}), STG_E_FILENOTFOUND);
        ComPtr<IStream> s;
        ASSERT_EQ(root->CreateStream(u"A", kCreateRW, 0, 0, s.Out()), S_OK);
        ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), nullptr), S_OK);
    }
    const std::vector<std::uint8_t> old(text.begin(), text.end());
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
    fs.Arm(storage::Fault{storage::FaultKind::kWrite, 1, ENOSPC, true, false});
    EXPECT_EQ(WriteAt(root.get(), u"A", 0, {0, 0}), STG_E_MEDIUMFULL);
    ComPtr<IStream> s;
    ASSERT_EQ(root->OpenStream(u"A", nullptr, storage_test::kChildRead, 0, s.Out()),
              S_OK);
    EXPECT_EQ(storage_test::ReadAll(s.get()), old) << "in memory";
    s.Reset();
    root.Reset();
    fs.Disarm();
    storage_test::Tree tree;
    ASSERT_TRUE(TreeOf(memory.Bytes(kPath), &tree));
    EXPECT_EQ(tree.streams["A"], old) << "in the file after the close";
}

INSTANTIATE_TEST_SUITE_P(Errors, WriteFaultTest,
                         testing::Values(FaultCase{"IoError", EIO, false, STG_E_WRITEFAULT},
                                         FaultCase{"DiskFull", ENOSPC, false, STG_E_MEDIUMFULL},
                                         FaultCase{"QuotaExceeded", EDQUOT, false, STG_E_MEDIUMFULL},
                                         FaultCase{"FileTooLarge", EFBIG, false, STG_E_MEDIUMFULL},
                                         FaultCase{"ShortWrite", ENOSPC, true, STG_E_MEDIUMFULL}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

TEST(FaultTest, ReadAndSyncFailuresAreReported) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem fs(memory);
    MakeInitialFile(fs);
    for (int nth = 1; nth <= 6; ++nth) {
        fs.Arm(storage::Fault{storage::FaultKind::kRead, nth, EIO, false, false});
        ComPtr<IStorage> root;
        HRESULT hr = storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out());
        if (fs.Calls(storage::FaultKind::kRead) >= nth) {
            if (hr == S_OK) {
                storage_test::Tree tree;
                EXPECT_EQ(storage_test::ReadTree(root.get(), &tree), STG_E_READFAULT) << nth;
            } else {
                EXPECT_EQ(hr, STG_E_READFAULT) << nth;
            }
        }
    }
    fs.Arm(storage::Fault{storage::FaultKind::kSync, 1, EIO, true, false});
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
    EXPECT_EQ(root->SetStateBits(1, 1), STG_E_WRITEFAULT) << "the sync before the header";
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK) << "nothing changed since the open: nothing to sync";
}

TEST(FaultTest, FreedSectorsAreTruncatedAtClose) {
    storage::MemoryFileSystem fs;
    MakeInitialFile(fs);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
        ASSERT_EQ(WriteAt(root.get(), u"Big", 0, Pattern(1, 1)), STG_E_FILENOTFOUND);
        ComPtr<IStream> big;
        ASSERT_EQ(root->CreateStream(u"Big", kCreateRW, 0, 0, big.Out()), S_OK);
        auto bytes = Pattern(1 << 20, 9);
        ASSERT_EQ(big->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    const std::size_t grown = fs.Bytes(kPath).size();
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
        ASSERT_EQ(root->DestroyElement(u"Big"), S_OK);
    }
    EXPECT_LT(fs.Bytes(kPath).size(), grown - (1 << 19));
    EXPECT_EQ(fs.Bytes(kPath).size() % 512, 0u);
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>());
}

// A file only read loads its FAT sectors, mini FAT and chains when a stream
// is first read; a read fault there fails that read and leaves nothing half
// loaded, so the same read tried again gives the stream's bytes.
TEST(FaultTest, AFailedFirstReadCanBeTriedAgain) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem fs(memory);
    MakeInitialFile(fs);
    for (auto [name, size] : {std::pair{u"A", 100}, std::pair{u"B", 9000}}) {
        const auto expected = Pattern(static_cast<std::size_t>(size), static_cast<std::uint32_t>(size));
        for (int nth = 1; nth <= 6; ++nth) {
            fs.Arm(storage::Fault{storage::FaultKind::kRead, 1 << 30, EIO, false, false});  // none while opening
            ComPtr<IStorage> root;
            ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out()), S_OK);
            ComPtr<IStream> stream;
            ASSERT_EQ(root->OpenStream(name, nullptr, storage_test::kChildRead, 0, stream.Out()), S_OK);
            fs.Arm(storage::Fault{storage::FaultKind::kRead, nth, EIO, false, false});
            std::vector<std::uint8_t> bytes(expected.size());
            ULONG done = 0;
            const HRESULT first = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
            EXPECT_TRUE(first == S_OK || first == STG_E_READFAULT) << nth;
            if (first == S_OK) continue;  // the fault came after the read
            ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &done), S_OK) << nth;
            EXPECT_EQ(done, expected.size()) << nth;
            EXPECT_EQ(bytes, expected) << nth;
        }
    }
}

// Closing cuts free sectors off the end of the file by moving the tables
// that lie there; tables lying among the data stay put, so a small change to
// a large file with free sectors near its start writes a few sectors, not
// every FAT sector of the file.
// A large file opened for writing keeps every sector it held: a call made
// on it gives the tree the same call gives on a file checked whole, the
// result is sound, and every sector the file held keeps its bytes.
class ReservedOpenTest : public testing::TestWithParam<Step> {};

TEST_P(ReservedOpenTest, TheCallWritesOnlyPastTheEndAndGivesTheSameTree) {
    storage::MemoryFileSystem checked, reserved;
    ASSERT_NO_FATAL_FAILURE(MakeInitialFile(checked));
    const std::vector<std::uint8_t> before = checked.Bytes(kPath);
    reserved.SetBytes(kPath, before);
    for (storage::MemoryFileSystem* fs : {&checked, &reserved}) {
        const std::uint64_t whole_up_to = fs == &checked ? storage::CompoundFile::kCheckWholeUpTo : 0;
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(*fs, kPath, kOpenRW, whole_up_to, root.Out()), S_OK);
        ASSERT_EQ(GetParam().apply(root.get()), S_OK);
    }
    storage_test::Tree expected, actual;
    ASSERT_TRUE(TreeOf(checked.Bytes(kPath), &expected));
    const std::vector<std::uint8_t> after = reserved.Bytes(kPath);
    ASSERT_TRUE(TreeOf(after, &actual));
    EXPECT_TRUE(SameTree(expected, actual));
    EXPECT_EQ(storage::CheckCompoundFile(reserved, kPath), std::vector<std::string>());
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + 512, before.end(), after.begin() + 512))
        << "a sector the file held was written";
}

// Every call but those writing more than a 128th of the file (a large
// stream, a copy of the storage holding one), which end the reservation
// (below).
std::vector<Step> SmallSteps() {
    std::vector<Step> steps;
    for (const Step& step : kSteps) {
        const std::string label = step.label;
        if (label != "WriteLargeStreamGrowingTheFat" && label != "CopyElement") steps.push_back(step);
    }
    return steps;
}

INSTANTIATE_TEST_SUITE_P(Calls, ReservedOpenTest, testing::ValuesIn(SmallSteps()),
                         [](const testing::TestParamInfo<Step>& info) { return std::string(info.param.label); });

// Once a session's changes outgrow a 128th of the file, it is checked whole
// and the space its changes free is reused: rewriting a stream again and
// again does not grow the file by the stream each time. Space a change frees
// is reused from the change after the next (a power failure may still bring
// back the state before it until then), so at most three copies are held.
TEST(ReservedOpenTest, ASessionThatWritesMuchReusesTheSpaceItFrees) {
    storage::MemoryFileSystem fs;
    ASSERT_NO_FATAL_FAILURE(MakeInitialFile(fs));
    const std::size_t before = fs.Bytes(kPath).size();
    constexpr std::size_t kSize = 40000;  // 79 sectors
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, 0, root.Out()), S_OK);
        for (std::uint32_t round = 0; round < 6; ++round)
            ASSERT_EQ(WriteAt(root.get(), u"B", 0, Pattern(kSize, round)), S_OK);
    }
    EXPECT_LT(fs.Bytes(kPath).size(), before + 3 * kSize + 8 * 512) << "six rewrites of " << kSize << " bytes";
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>());
    storage_test::Tree tree;
    ASSERT_TRUE(TreeOf(fs.Bytes(kPath), &tree));
    EXPECT_EQ(tree.streams["B"], Pattern(kSize, 5));
}

TEST(FaultTest, ASmallChangeToALargeFileWritesFewSectors) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem fs(memory);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::CreateCompoundFile(fs, kPath, kCreateRW, 3, root.Out()), S_OK);
        for (const char16_t* name : {u"Early", u"Big"}) {
            ComPtr<IStream> stream;
            ASSERT_EQ(root->CreateStream(name, kCreateRW, 0, 0, stream.Out()), S_OK);
            const auto bytes = Pattern(name[0] == u'E' ? 100000 : 8 << 20, 2);
            ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
        }
    }
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
        ASSERT_EQ(root->DestroyElement(u"Early"), S_OK);
    }
    fs.Arm(storage::Fault{storage::FaultKind::kWrite, 1 << 30, EIO, false, false});
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRW, root.Out()), S_OK);
        ASSERT_EQ(root->RenameElement(u"Big", u"Renamed"), S_OK);
    }
    EXPECT_LT(fs.Calls(storage::FaultKind::kWrite), 40) << "the file has " << memory.Bytes(kPath).size() / 512
                                                        << " sectors";
    EXPECT_EQ(storage::CheckCompoundFile(memory, kPath), std::vector<std::string>());
}

struct ChainEndCase {
    const char* name;
    // The last sector of the chain to damage, found in the file's bytes.
    std::function<std::uint32_t(const std::vector<std::uint8_t>&)> last_sector;
};

void PrintTo(const ChainEndCase& c, std::ostream* os) { *os << c.name; }

std::uint32_t Field32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The FAT of a file small enough for one FAT sector, listed first in the header.
std::size_t FatEntryOffset(const std::vector<std::uint8_t>& bytes, std::uint32_t sector) {
    return 512 + static_cast<std::size_t>(Field32(bytes, 76)) * 512 + 4 * sector;
}

std::uint32_t LastOfChain(const std::vector<std::uint8_t>& bytes, std::uint32_t first) {
    std::uint32_t s = first;
    while (Field32(bytes, FatEntryOffset(bytes, s)) != storage::kEndOfChain) s = Field32(bytes, FatEntryOffset(bytes, s));
    return s;
}

class ChainEndTest : public storage_test::EngineTest, public testing::WithParamInterface<ChainEndCase> {};

// Some writers end a chain with FREESECT instead of ENDOFCHAIN. Readers
// accept that; a writer must not take the sector for free and hand it out
// again while the chain still holds it.
TEST_P(ChainEndTest, AChainEndingOnFreeSectIsRepairedBeforeItGrows) {
    MakeStream(root_.get(), u"Big", Pattern(5000, 1));
    MakeStream(root_.get(), u"Small", Pattern(100, 2));
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"}) MakeStream(root_.get(), name, Pattern(10, 3));
    root_.Reset();
    std::vector<std::uint8_t> bytes = fs_.Bytes(kPath);
    const std::size_t at = FatEntryOffset(bytes, GetParam().last_sector(bytes));
    for (int k = 0; k < 4; ++k) bytes[at + k] = 0xFF;
    fs_.SetBytes(kPath, bytes);

    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree expected;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &expected), S_OK);
    // Changes that leave the directory's last sector alone come first: the
    // sector must stay taken after their flushes.
    for (std::size_t size : {20000, 60000}) {
        const std::vector<std::uint8_t> content = Pattern(size, 4);
        ComPtr<IStream> big;
        ASSERT_EQ(root_->OpenStream(u"Big", nullptr, kOpenRW, 0, big.Out()), S_OK);
        ASSERT_EQ(big->Write(content.data(), static_cast<ULONG>(content.size()), nullptr), S_OK);
        expected.streams["Big"] = content;
    }
    for (int i = 0; i < 20; ++i) {
        const std::u16string name = u"added " + storage_test::U16(std::to_string(i));
        const std::vector<std::uint8_t> content = Pattern(i % 2 == 0 ? 500 : 4500, 10 + i);
        MakeStream(root_.get(), name.c_str(), content);
        expected.streams[storage_test::Utf8(name)] = content;
    }
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree after;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &after), S_OK);
    EXPECT_EQ(after.streams, expected.streams);
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ChainEndTest,
    testing::Values(
        ChainEndCase{"Directory", [](const std::vector<std::uint8_t>& b) { return LastOfChain(b, Field32(b, 48)); }},
        ChainEndCase{"MiniFat", [](const std::vector<std::uint8_t>& b) { return LastOfChain(b, Field32(b, 60)); }},
        ChainEndCase{"MiniStream",
                     [](const std::vector<std::uint8_t>& b) {
                         return LastOfChain(b, Field32(b, 512 + Field32(b, 48) * 512 + 116));
                     }}),
    [](const testing::TestParamInfo<ChainEndCase>& info) { return std::string(info.param.name); });

}  // namespace
