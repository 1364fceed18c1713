// A table of damaged compound files, each made from a sound file by the
// builder with one structure broken. Opening one, walking its tree and
// reading every stream must stop at the code the engine documents for the
// defect (STG_E_FILEALREADYEXISTS without a signature, STG_E_INVALIDHEADER
// for bad header fields, STG_E_DOCFILECORRUPT for broken chains and
// directories), the strict check must report it, and neither may allocate
// more than the file's size justifies.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/storage/analysis.h"
#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/allocation_counter.h"
#include "tests/platform/storage/hardening/cfb_builder.h"
#include "tests/platform/storage/hardening/engine_access.h"

namespace hardening {
namespace {

Node Stream(std::size_t size, char salt) {
    Node n;
    for (std::size_t i = 0; i < size; ++i) n.bytes.push_back(static_cast<char>(i * 31 + salt));
    return n;
}

// Root: Big (10000 bytes, regular sectors), Dir {Inner 5000, Tiny 10},
// Beta (empty), Alpha (300) and Small (100) in the mini stream. Eight
// entries fill two directory sectors; the root's sibling tree is Beta over
// (Big, Dir) and (Alpha, Small).
Node SoundTree() {
    Node root;
    root.storage = true;
    root.children[u"Big"] = Stream(10000, 1);
    root.children[u"Small"] = Stream(100, 2);
    root.children[u"Alpha"] = Stream(300, 3);
    root.children[u"Beta"] = Stream(0, 4);
    Node& dir = root.children[u"Dir"];
    dir.storage = true;
    dir.children[u"Inner"] = Stream(5000, 5);
    dir.children[u"Tiny"] = Stream(10, 6);
    return root;
}

std::uint32_t Index(BuiltFile& f, std::initializer_list<const char16_t*> path) {
    Path p;
    for (const char16_t* part : path) p.emplace_back(part);
    const std::uint32_t index = f.IndexOf(p);
    if (index == 0xFFFFFFFF) throw std::logic_error("no such entry in the sound tree");
    return index;
}

std::uint32_t EntryStart(const BuiltFile& f, std::uint32_t index) { return f.entries[index].start; }

void SetEntry32(BuiltFile& f, std::uint32_t index, std::size_t offset, std::uint32_t value) {
    Put32(f.Entry(index) + offset, value);
}

struct MalformedCase {
    const char* name;
    std::function<void(BuiltFile&)> damage;
    std::vector<HRESULT> codes;  // the documented code; two where the defect fits both descriptions
    BuildOptions options = {};
    // A reader checks each chain on its own as it reads it; a sector shared
    // by two chains is refused by opening for writing, which checks them
    // all together.
    bool seen_when_writing = false;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

const std::vector<MalformedCase>& Cases() {
    constexpr std::uint32_t kFar = 100000;
    static const std::vector<MalformedCase> cases = {
        {"NoSignature", [](BuiltFile& f) { f.bytes[0] = 0; }, {STG_E_FILEALREADYEXISTS}},
        {"EmptyFile", [](BuiltFile& f) { f.bytes.clear(); }, {STG_E_FILEALREADYEXISTS}},
        {"TruncatedInsideTheHeader", [](BuiltFile& f) { f.bytes.resize(300); }, {STG_E_FILEALREADYEXISTS}},
        {"UnknownMajorVersion", [](BuiltFile& f) { Put16(f.bytes.data() + field::kMajorVersion, 5); }, {STG_E_INVALIDHEADER}},
        {"SectorShift10", [](BuiltFile& f) { Put16(f.bytes.data() + field::kSectorShift, 10); }, {STG_E_INVALIDHEADER}},
        {"SectorShift12InVersion3", [](BuiltFile& f) { Put16(f.bytes.data() + field::kSectorShift, 12); }, {STG_E_INVALIDHEADER}},
        {"MiniSectorShift7", [](BuiltFile& f) { Put16(f.bytes.data() + field::kMiniSectorShift, 7); }, {STG_E_INVALIDHEADER}},
        {"MiniStreamCutoff8192", [](BuiltFile& f) { Put32(f.bytes.data() + field::kMiniStreamCutoff, 8192); }, {STG_E_INVALIDHEADER}},
        {"FatChainLoopsBack",
         [](BuiltFile& f) {
             const std::uint32_t first = EntryStart(f, Index(f, {u"Big"}));
             f.SetFat(f.Fat(f.Fat(first)), first);
         },
         {STG_E_DOCFILECORRUPT}},
        {"FatChainLoopsOnItself",
         [](BuiltFile& f) {
             const std::uint32_t first = EntryStart(f, Index(f, {u"Dir", u"Inner"}));
             f.SetFat(first, first);
         },
         {STG_E_DOCFILECORRUPT}},
        {"DirectoryChainLoops", [](BuiltFile& f) { f.SetFat(f.directory_sectors[1], f.directory_sectors[0]); }, {STG_E_DOCFILECORRUPT}},
        {"MiniFatChainLoops",
         [](BuiltFile& f) {
             const std::uint32_t first = EntryStart(f, Index(f, {u"Alpha"}));  // five mini sectors
             f.SetMiniFat(first + 2, first);
         },
         {STG_E_DOCFILECORRUPT}},
        {"DifatChainLoops",
         [](BuiltFile& f) {
             const std::uint32_t first = f.difat_sectors[0];
             Put32(f.Sector(first) + f.sector_size - 4, first);
         },
         {STG_E_DOCFILECORRUPT},
         {.major_version = 3, .min_fat_sectors = 300}},
        {"SiblingTreeCycle", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Alpha"}), field::kEntryRight, Index(f, {u"Beta"})); },
         {STG_E_DOCFILECORRUPT}},
        {"SiblingPointsToItself", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Big"}), field::kEntryLeft, Index(f, {u"Big"})); },
         {STG_E_DOCFILECORRUPT}},
        {"ChildPointsToTheRoot", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Dir"}), field::kEntryChild, 0); },
         {STG_E_DOCFILECORRUPT}},
        {"ChildPointsToItsOwnStorage", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Dir"}), field::kEntryChild, Index(f, {u"Dir"})); },
         {STG_E_DOCFILECORRUPT}},
        {"ChildPointsBeyondTheDirectory", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Dir"}), field::kEntryChild, 5000); },
         {STG_E_DOCFILECORRUPT}},
        {"StartSectorBeyondTheFile", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Big"}), field::kEntryStart, kFar); },
         {STG_E_DOCFILECORRUPT}},
        {"ChainRunsBeyondTheFile", [](BuiltFile& f) { f.SetFat(EntryStart(f, Index(f, {u"Big"})), kFar); }, {STG_E_DOCFILECORRUPT}},
        {"DirectoryStartBeyondTheFile", [](BuiltFile& f) { Put32(f.bytes.data() + field::kFirstDirectorySector, kFar); },
         {STG_E_DOCFILECORRUPT}},
        {"SectorClaimedByTwoChains",
         [](BuiltFile& f) {
             SetEntry32(f, Index(f, {u"Dir", u"Inner"}), field::kEntryStart, EntryStart(f, Index(f, {u"Big"})));
         },
         {STG_E_DOCFILECORRUPT},
         {},
         true},
        {"FatSectorAlsoInAStream", [](BuiltFile& f) { f.SetFat(EntryStart(f, Index(f, {u"Big"})), f.fat_sectors[0]); },
         {STG_E_DOCFILECORRUPT}},
        {"StreamSizeFarBeyondTheFile", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Big"}), field::kEntrySize, 0x7FFFFFF0); },
         {STG_E_DOCFILECORRUPT}},
        {"MiniStreamSizeBeyondItsChain", [](BuiltFile& f) { SetEntry32(f, Index(f, {u"Dir", u"Tiny"}), field::kEntrySize, 4000); },
         {STG_E_DOCFILECORRUPT}},
        {"MiniStreamBeyondTheRootSize", [](BuiltFile& f) { SetEntry32(f, 0, field::kEntrySize, 64); }, {STG_E_DOCFILECORRUPT}},
        {"NameLengthAbove64",
         [](BuiltFile& f) { Put16(f.Entry(Index(f, {u"Alpha"})) + field::kEntryNameLength, 66); },
         {STG_E_DOCFILECORRUPT}},
        {"NameLengthOdd", [](BuiltFile& f) { Put16(f.Entry(Index(f, {u"Alpha"})) + field::kEntryNameLength, 11); },
         {STG_E_DOCFILECORRUPT}},
        {"UnknownEntryType", [](BuiltFile& f) { f.Entry(Index(f, {u"Alpha"}))[field::kEntryType] = 7; }, {STG_E_DOCFILECORRUPT}},
        {"FirstEntryIsNotTheRoot", [](BuiltFile& f) { f.Entry(0)[field::kEntryType] = 1; }, {STG_E_DOCFILECORRUPT}},
        {"TruncatedInsideStreamData", [](BuiltFile& f) { f.bytes.resize(f.bytes.size() - 2000); }, {STG_E_DOCFILECORRUPT}},
        {"MillionsOfFatSectors", [](BuiltFile& f) { Put32(f.bytes.data() + field::kFatSectorCount, 0x00F00000); },
         {STG_E_DOCFILECORRUPT, STG_E_INVALIDHEADER}},
    };
    return cases;
}

const std::string kPath = "/malformed/file.cfb";

// Files in memory whose reads are watched: a read that starts at or after
// the end of the file is counted (reading the header from offset 0 is
// always allowed: that is how a reader learns what the file is).
class ReadWatchingFileSystem : public storage::MemoryFileSystem {
public:
    int Open(const std::string& path, storage::OpenMode mode, storage::LockMode lock,
             std::unique_ptr<storage::File>* file) override {
        std::unique_ptr<storage::File> base;
        if (int err = MemoryFileSystem::Open(path, mode, lock, &base)) return err;
        *file = std::make_unique<WatchedFile>(std::move(base), reads_past_end_);
        return 0;
    }
    int reads_past_end() const { return reads_past_end_; }

private:
    class WatchedFile : public storage::File {
    public:
        WatchedFile(std::unique_ptr<storage::File> base, int& past_end) : base_(std::move(base)), past_end_(past_end) {}
        int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) override {
            std::uint64_t size = 0;
            if (n > 0 && offset > 0 && base_->Size(&size) == 0 && offset >= size) ++past_end_;
            return base_->ReadAt(offset, buffer, n, done);
        }
        int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
            return base_->WriteAt(offset, buffer, n);
        }
        int Sync() override { return base_->Sync(); }
        int Size(std::uint64_t* size) override { return base_->Size(size); }
        int Truncate(std::uint64_t size) override { return base_->Truncate(size); }

    private:
        std::unique_ptr<storage::File> base_;
        int& past_end_;
    };

    int reads_past_end_ = 0;
};

// Opens the file (for reading, or for writing without changing it), walks
// the tree and reads every stream; the first failure.
HRESULT OpenAndReadEverything(storage::FileSystem& fs, bool writable = false) {
    ComPtr<IStorage> root;
    const DWORD mode = writable ? STGM_READWRITE | STGM_SHARE_EXCLUSIVE : STGM_READ | STGM_SHARE_DENY_WRITE;
    const HRESULT hr = storage::OpenCompoundFile(fs, kPath, mode, root.Out());
    if (FAILED(hr)) return hr;
    Node tree;
    std::string problem;
    return ReadTree(root.get(), &tree, &problem);
}

// What a reader may hold for a file of this size: a fixed allowance for
// buffers and objects plus a few times the file.
std::size_t Justified(std::size_t file_size) { return (1u << 20) + 4 * file_size; }

class MalformedFileTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFileTest, GivesItsCodeWithinTheFileAndBoundedMemory) {
    const MalformedCase& c = GetParam();
    BuiltFile f = BuildCompoundFile(SoundTree(), c.options);
    c.damage(f);
    ReadWatchingFileSystem fs;
    fs.SetBytes(kPath, f.bytes);

    StartCountingAllocations();
    const HRESULT hr = OpenAndReadEverything(fs, c.seen_when_writing);
    const std::size_t opened = StopCountingAllocations();
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), hr), c.codes.end()) << "returned " << HrText(hr);
    EXPECT_LE(opened, Justified(f.bytes.size())) << "bytes allocated while opening and reading";
    RecordProperty("bytes_allocated_opening", std::to_string(opened));

    StartCountingAllocations();
    const std::vector<std::string> problems = storage::CheckCompoundFile(fs, kPath);
    const std::size_t checked = StopCountingAllocations();
    EXPECT_FALSE(problems.empty()) << "the strict check found nothing";
    EXPECT_GT(storage::AnalyzeCompoundFile(fs, kPath).damage, 0u) << "the check finds no damage";
    EXPECT_LE(checked, Justified(f.bytes.size())) << "bytes allocated by the check";
    RecordProperty("bytes_allocated_checking", std::to_string(checked));
    EXPECT_EQ(fs.reads_past_end(), 0) << "reads that started past the end of the file";
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedFileTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// The undamaged files the table starts from are sound, on disk as in
// memory, so each row's failure comes from its own damage.
TEST(MalformedFileTest, SoundFilesOpenReadAndPassTheCheck) {
    for (const BuildOptions options : {BuildOptions{}, BuildOptions{.major_version = 4}, BuildOptions{.min_fat_sectors = 300}}) {
        BuiltFile f = BuildCompoundFile(SoundTree(), options);
        ReadWatchingFileSystem fs;
        fs.SetBytes(kPath, f.bytes);
        EXPECT_EQ(OpenAndReadEverything(fs), S_OK);
        EXPECT_EQ(storage::CheckCompoundFile(fs, kPath), std::vector<std::string>{});
        EXPECT_EQ(fs.reads_past_end(), 0);

        TempDir dir;
        const std::string file = dir.File("sound.cfb");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        ComPtr<IStorage> root;
        ASSERT_EQ(OpenFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, &root), S_OK);
        Node tree;
        std::string problem;
        ASSERT_EQ(ReadTree(root.get(), &tree, &problem), S_OK) << problem;
        EXPECT_EQ(FirstDifference(SoundTree(), tree), "");
    }
}

}  // namespace
}  // namespace hardening
