// Damaged files: the reader refuses what it cannot read with the right code
// (and without crashing or allocating what the file does not justify), and
// the strict check names the defect.
#include "platform/storage/check.h"

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/storage/analysis.h"
#include "platform/storage/internal/format.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::kCreateRW;
using storage_test::kOpenRead;

constexpr const char* kPath = "/damaged.cfb";

// A small version 3 file: "A" (100 bytes, mini), "B" (6000 bytes), storage
// "S" holding "C" (2000 bytes).
std::vector<std::uint8_t> GoodFile() {
    storage::MemoryFileSystem fs;
    {
        ComPtr<IStorage> root;
        EXPECT_EQ(storage::CreateCompoundFile(fs, kPath, kCreateRW, 3, root.Out()), S_OK);
        ComPtr<IStream> s;
        EXPECT_EQ(root->CreateStream(u"A", kCreateRW, 0, 0, s.Out()), S_OK);
        EXPECT_EQ(s->Write(storage_test::Pattern(100, 1).data(), 100, nullptr), S_OK);
        EXPECT_EQ(root->CreateStream(u"B", kCreateRW, 0, 0, s.Out()), S_OK);
        // 6000 bytes are over the 4096 byte cutoff, so "B" gets a chain of 12 sectors of 512
        // bytes, long enough for the damage below to break in the middle. "A" and "C" stay in the
        // mini stream.
        EXPECT_EQ(s->Write(storage_test::Pattern(6000, 2).data(), 6000, nullptr), S_OK);
        ComPtr<IStorage> sub;
        EXPECT_EQ(root->CreateStorage(u"S", kCreateRW, 0, 0, sub.Out()), S_OK);
        EXPECT_EQ(sub->CreateStream(u"C", kCreateRW, 0, 0, s.Out()), S_OK);
        EXPECT_EQ(s->Write(storage_test::Pattern(2000, 3).data(), 2000, nullptr), S_OK);
    }
    // The storages and streams were released at the end of the block, so these are the bytes of a
    // closed file.
    return fs.Bytes(kPath);
}

// These helpers do not check the offset, so it must lie inside the file; the damage goes through
// them before any reader sees the bytes.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) { return storage::Load32(b.data() + at); }
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { storage::Store32(b.data() + at, v); }
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) { storage::Store16(b.data() + at, v); }

// The header fills the first 512 bytes and sector 0 follows it, so sector 3 starts at 2048. This
// holds only for files with 512 byte sectors.
std::size_t SectorAt(std::uint32_t sector) { return (static_cast<std::size_t>(sector) + 1) * 512; }
// Offset 76 of the header starts the list of FAT sectors, each with 128 entries of 4 bytes. Sector
// 130 is found through the second list item, at offset 80, and lies 8 bytes into that FAT sector.
// FAT sectors listed outside the header are not followed.
std::size_t FatEntry(const std::vector<std::uint8_t>& b, std::uint32_t sector) {
    return SectorAt(Get32(b, 76 + 4 * (sector / 128))) + 4 * (sector % 128);
}
// Byte offset of directory entry i (the directory fits its first sector here).
std::size_t DirEntryAt(const std::vector<std::uint8_t>& b, std::uint32_t i) {
    // Four entries of 128 bytes fit in a sector. Entry 5 is therefore one FAT link past the first
    // directory sector and 128 bytes into the next.
    std::uint32_t s = Get32(b, 48);
    for (std::uint32_t k = 0; k < i / 4; ++k) s = Get32(b, FatEntry(b, s));
    return SectorAt(s) + 128 * (i % 4);
}
// The entry with the given ASCII name.
std::uint32_t EntryNamed(const std::vector<std::uint8_t>& b, char name) {
    // The length field at offset 64 counts bytes with the ending null, so 4 means a name of one
    // UTF-16 character. Eight entries are two directory sectors, which cover the root and the four
    // elements of GoodFile.
    for (std::uint32_t i = 0; i < 8; ++i)
        if (b[DirEntryAt(b, i)] == name && b[DirEntryAt(b, i) + 64] == 4) return i;
    // Entry 0 is the root, so a name that is not there yields the root entry and no error; pass
    // only names that GoodFile makes.
    return 0;
}

struct Damage {
    const char* label;
    // Changes the bytes of a fresh GoodFile in place, so the cases do not build on each other.
    std::function<void(std::vector<std::uint8_t>&)> apply;
    // The code expected when the file is opened for writing, and for reading as well with kAtOpen.
    // With kAtRead it is not used, because both opens succeed.
    HRESULT open_result;
    // A piece of text that must occur somewhere in what the strict check reports.
    const char* check_mentions;
    // Where a reader sees the damage: opening for writing checks every
    // chain, but a stream whose own chain is broken stops only its own
    // reads there too; opening for reading checks a stream's chain when the
    // stream is first read, and never looks for a sector shared by two
    // chains.
    enum Seen { kAtOpen, kAtRead, kOnlyWhenWriting } seen = kAtOpen;
    const char16_t* stream = nullptr;  // kAtRead: the stream whose read fails
};

// Lets GoogleTest show the label in its messages in place of the raw bytes of the struct.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.label; }

const Damage kDamages[] = {
    {"BadByteOrder", [](auto& b) { Put16(b, 28, 0xFEFF); }, STG_E_INVALIDHEADER, "byte order"},
    {"BadSectorShift", [](auto& b) { Put16(b, 30, 10); }, STG_E_INVALIDHEADER, "sector shift"},
    {"Version4WithSmallSectors", [](auto& b) { Put16(b, 26, 4); }, STG_E_INVALIDHEADER, "major version"},
    {"BadMiniShift", [](auto& b) { Put16(b, 32, 7); }, STG_E_INVALIDHEADER, "mini sector shift"},
    {"MillionsOfFatSectors", [](auto& b) { Put32(b, 44, 50000000); }, STG_E_DOCFILECORRUPT, "FAT sectors"},
    {"FatSectorOutsideFile", [](auto& b) { Put32(b, 76, 900000); }, STG_E_DOCFILECORRUPT, "outside"},
    {"DirectoryStartOutsideFile", [](auto& b) { Put32(b, 48, 70000); }, STG_E_DOCFILECORRUPT, "directory"},
    {"StreamChainCycle",
     [](auto& b) {
         std::uint32_t start = Get32(b, DirEntryAt(b, EntryNamed(b, 'B')) + 116);
         // The entry of the second sector is pointed back at the first, so the chain runs start,
         // second, start and never ends, while "B" needs 12 sectors.
         Put32(b, FatEntry(b, Get32(b, FatEntry(b, start))), start);
     },
     STG_E_DOCFILECORRUPT, "is also used by stream", Damage::kAtRead, u"B"},
    {"SectorClaimedByTwoStreams",
     [](auto& b) {
         // The root entry's start field gives the mini stream's first sector. No link is broken by
         // this; the fault only shows when the sectors of different chains are compared.
         std::uint32_t start = Get32(b, DirEntryAt(b, EntryNamed(b, 'B')) + 116);
         Put32(b, DirEntryAt(b, 0) + 116, start);  // the mini stream starts inside "B"
     },
     STG_E_DOCFILECORRUPT, "also used", Damage::kOnlyWhenWriting},
    {"StreamSizeBeyondTheFile",
     [](auto& b) { Put32(b, DirEntryAt(b, EntryNamed(b, 'B')) + 120, 0x7FFFFFFF); }, STG_E_DOCFILECORRUPT,
     "sectors for", Damage::kAtRead, u"B"},
    {"NameLengthAbove64", [](auto& b) { Put16(b, DirEntryAt(b, EntryNamed(b, 'B')) + 64, 66); },
     STG_E_DOCFILECORRUPT, "name length"},
    {"OddNameLength", [](auto& b) { Put16(b, DirEntryAt(b, EntryNamed(b, 'B')) + 64, 3); }, STG_E_DOCFILECORRUPT,
     "name length"},
    {"DirectoryTreeCycle",
     [](auto& b) {
         std::uint32_t root_child = Get32(b, DirEntryAt(b, 0) + 76);
         // Offset 68 is the left sibling link. An entry that is its own sibling would keep a walk
         // of the tree going forever unless visited entries are remembered.
         Put32(b, DirEntryAt(b, root_child) + 68, root_child);
     },
     STG_E_DOCFILECORRUPT, "reached twice"},
    {"ChildLinkPastTheDirectory", [](auto& b) { Put32(b, DirEntryAt(b, 0) + 76, 5000); }, STG_E_DOCFILECORRUPT,
     "past the directory"},
    {"FirstEntryNotRoot", [](auto& b) { b[DirEntryAt(b, 0) + 66] = 1; }, STG_E_DOCFILECORRUPT, "root"},
};

class DamagedFileTest : public testing::TestWithParam<Damage> {};

// The damaged bytes are opened for writing, then for reading, then, if the damage is not seen at
// open, for writing as a large file, and last given to the strict check.
TEST_P(DamagedFileTest, ReaderRefusesAndCheckNamesTheDefect) {
    std::vector<std::uint8_t> bytes = GoodFile();
    GetParam().apply(bytes);
    storage::MemoryFileSystem fs;
    fs.SetBytes(kPath, bytes);
    ComPtr<IStorage> root;
    std::string error;
    EXPECT_EQ(storage::OpenCompoundFile(fs, kPath, storage_test::kOpenRW, root.Out(), &error),
              GetParam().seen == Damage::kAtRead ? S_OK : GetParam().open_result)
        << error;
    root.Reset();
    const HRESULT read_open = storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out(), &error);
    if (GetParam().seen == Damage::kAtOpen) {
        EXPECT_EQ(read_open, GetParam().open_result) << error;
    } else if (GetParam().seen == Damage::kOnlyWhenWriting) {
        EXPECT_EQ(read_open, S_OK) << error;
    } else {
        ASSERT_EQ(read_open, S_OK) << error;
        ComPtr<IStream> stream;
        // Opening the stream still succeeds, since its chain is checked only when it is first
        // read.
        ASSERT_EQ(root->OpenStream(GetParam().stream, nullptr, storage_test::kChildRead, 0, stream.Out()), S_OK);
        std::uint8_t buffer[8192];
        ULONG done = 0;
        EXPECT_EQ(stream->Read(buffer, sizeof buffer, &done), STG_E_DOCFILECORRUPT);
        // Nothing is handed out, not even from the sectors ahead of the break.
        EXPECT_EQ(done, 0u);
    }
    if (GetParam().seen != Damage::kAtOpen) {
        // Opened for writing as a large file is (chains checked when used):
        // the damage does not stop changes elsewhere, and no sector the file
        // held is written.
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, storage_test::kOpenRW, 0, root.Out(), &error), S_OK) << error;
        ComPtr<IStream> added;
        ASSERT_EQ(root->CreateStream(u"D", kCreateRW, 0, 0, added.Out()), S_OK);
        // 3000 bytes are below the cutoff and go through the mini stream, which in the case of the
        // doubly claimed sector starts inside "B". The new bytes must still land in new sectors.
        ASSERT_EQ(added->Write(storage_test::Pattern(3000, 9).data(), 3000, nullptr), S_OK);
        added.Reset();
        if (GetParam().seen == Damage::kAtRead) {
            ComPtr<IStream> stream;
            ASSERT_EQ(root->OpenStream(GetParam().stream, nullptr, storage_test::kOpenRW, 0, stream.Out()), S_OK);
            std::uint8_t byte = 1;
            EXPECT_EQ(stream->Write(&byte, 1, nullptr), STG_E_DOCFILECORRUPT);
        }
        root.Reset();
        const std::vector<std::uint8_t> after = fs.Bytes(kPath);
        // The comparison below reads as many bytes from the new file as the old one had, so a
        // shorter file has to stop the test here.
        ASSERT_GE(after.size(), bytes.size());
        // The first 512 bytes are left out because the header has to change to point at the new
        // state.
        EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.end(), after.begin() + 512))
            << "a sector the file held was written";
        // The damaged bytes are put back so that the check judges the defect alone, without the
        // stream added above.
        fs.SetBytes(kPath, bytes);
    }
    std::vector<std::string> problems = storage::CheckCompoundFile(fs, kPath);
    std::string all;
    // One defect can lead to several reports in any order, so the text is looked for in all of
    // them joined.
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_NE(all.find(GetParam().check_mentions), std::string::npos) << all;
    EXPECT_GT(storage::AnalyzeCompoundFile(fs, kPath).damage, 0u) << "the check finds no damage";
}

INSTANTIATE_TEST_SUITE_P(Defects, DamagedFileTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.label); });

// This is the base for the damage cases: if GoodFile had a defect of its own, their reports would
// prove nothing.
TEST(CheckTest, EngineFilesAreSound) {
    storage::MemoryFileSystem fs;
    fs.SetBytes(kPath, GoodFile());
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>());
}

TEST(CheckTest, LeakedSectorsAreReported) {
    std::vector<std::uint8_t> bytes = GoodFile();
    // The size in sectors less one for the header gives the number of the first sector past the
    // end: 10240 bytes are 20 blocks, so the next sector is 19.
    const std::uint32_t past = static_cast<std::uint32_t>(bytes.size() / 512 - 1);
    bytes.resize(bytes.size() + 512, 0);
    // The new sector becomes a chain of one that no directory entry or table points to, so it is
    // taken in the FAT yet belongs to nothing.
    Put32(bytes, FatEntry(bytes, past), storage::kEndOfChain);
    storage::MemoryFileSystem fs;
    fs.SetBytes(kPath, bytes);
    std::vector<std::string> problems = storage::CheckCompoundFile(fs, kPath);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("nothing reaches it"), std::string::npos) << problems[0];
    ComPtr<IStorage> root;
    EXPECT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out()), S_OK) << "the reader reclaims it";
}

// A writer stopped while growing a file leaves whole sectors past what the
// last written FAT numbers. They are not a defect: every stream reads, and
// the next writer reuses them and cuts what is left when it closes.
TEST(CheckTest, SectorsPastTheFatAreFreeSpace) {
    const std::vector<std::uint8_t> good = GoodFile();
    ASSERT_EQ(Get32(good, 44), 1u) << "one FAT sector numbers 128 sectors";
    std::vector<std::uint8_t> bytes = good;
    // The file now holds sectors 0 to 199, of which the FAT numbers only 0 to 127. The filling is
    // not zero, so a stream that wrongly took in such a sector would differ from its pattern.
    bytes.resize(SectorAt(200), 0xA5);
    storage::MemoryFileSystem fs;
    fs.SetBytes(kPath, bytes);
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>());
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out()), S_OK);
        storage_test::Tree tree;
        ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
        EXPECT_EQ(tree.streams["B"], storage_test::Pattern(6000, 2));
    }
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, storage_test::kOpenRW, root.Out()), S_OK);
        ComPtr<IStream> s;
        ASSERT_EQ(root->CreateStream(u"D", kCreateRW, 0, 0, s.Out()), S_OK);
        ASSERT_EQ(s->Write(storage_test::Pattern(9000, 4).data(), 9000, nullptr), S_OK);
    }
    EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>());
    // The 9000 new bytes need 18 sectors, far fewer than were added, so the closed file must be
    // shorter than the padded one.
    EXPECT_LT(fs.Bytes(kPath).size(), bytes.size()) << "closing cuts the unused tail";
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kPath, kOpenRead, root.Out()), S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams["D"], storage_test::Pattern(9000, 4));
    EXPECT_EQ(tree.streams["B"], storage_test::Pattern(6000, 2));
}

TEST(CheckTest, RandomDamageNeverCrashesTheReader) {
    const std::vector<std::uint8_t> good = GoodFile();
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes = good;
        int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f) {
            std::size_t at = random() % bytes.size();
            // Aim half of the damage at the header and the tables' first bytes.
            if (random() % 2 == 0) at = random() % std::min<std::size_t>(bytes.size(), 2048);
            // The random byte may equal the old one, so a round can leave the file undamaged; the
            // checks below allow for that by accepting a successful open.
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        // About a quarter of the rounds also cut the file at a random length, which can be 0 or
        // fall inside the header or a sector.
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        storage::MemoryFileSystem fs;
        fs.SetBytes(kPath, bytes);
        ComPtr<IStorage> root;
        HRESULT hr = storage::OpenCompoundFile(fs, kPath, storage_test::kOpenRW, root.Out());
        if (hr == S_OK) {
            storage_test::Tree tree;
            // The result is ignored, as damage the open did not notice may rightly fail here; the
            // call only has to return.
            storage_test::ReadTree(root.get(), &tree);
            ComPtr<IStream> stream;
            if (root->CreateStream(u"new", kCreateRW, 0, 0, stream.Out()) == S_OK) {
                std::vector<std::uint8_t> data = storage_test::Pattern(5000, 1);
                // Writing makes the engine allocate sectors from tables that may be damaged, a
                // path that reading alone does not take.
                stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
            }
        } else {
            // STG_E_FILEALREADYEXISTS is the code structured storage gives for a file that exists
            // but is not a compound file.
            EXPECT_TRUE(hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT || hr == STG_E_FILEALREADYEXISTS)
                << std::hex << hr;
        }
        // The check runs whether or not the open worked, and its findings are not compared: it too
        // only has to get through any bytes.
        storage::CheckCompoundFile(fs, kPath);
    }
}

}  // namespace
