// The analysis layer: every sector accounted for once on real and built
// files, each owner kind met, each kind of damage and deviation told apart,
// and the bytes no stream holds (slack, deleted entries, appended data)
// found where they are.
#include "platform/storage/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/storage/internal/format.h"
#include "platform/storage/internal/sha256.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/cfb_builder.h"

namespace {

using hardening::BuildCompoundFile;
using hardening::BuildOptions;
using hardening::BuiltFile;
using hardening::Node;
using storage::Analysis;
using storage::FindingKind;
using storage::SectorOwner;

// Analyze makes a fresh in-memory file system for every call, so one fixed path serves all of them
// and no test sees another's bytes.
constexpr const char* kPath = "/analysed.cfb";

// Byte i is i * 7 + salt cut to eight bits: salt 1 gives 1, 8, 15 and so on. Since 7 is odd the
// pattern repeats only after 256 bytes, and different salts give streams of different content.
Node Stream(std::size_t size, char salt) {
    Node n;
    for (std::size_t i = 0; i < size; ++i) n.bytes.push_back(static_cast<char>(i * 7 + salt));
    return n;
}

// Root: Big (10000 bytes), Small (100), Alpha (300) and Last (1) in the mini
// stream, Empty, Dir {Inner (5000), Tiny (10)}: nine entries, which leave
// three unused in the directory's third sector.
Node SoundTree() {
    Node root;
    root.storage = true;
    // Sizes are chosen around the format's cutoff of 4096 bytes: Big and Inner lie above it and
    // get sectors of their own, while the smaller ones share the mini stream. Big takes 20 sectors
    // of 512 bytes and leaves 240 bytes of slack, numbers that later tests rely on.
    root.children[u"Big"] = Stream(10000, 1);
    root.children[u"Small"] = Stream(100, 2);
    root.children[u"Alpha"] = Stream(300, 3);
    root.children[u"Empty"] = Stream(0, 4);
    root.children[u"Last"] = Stream(1, 7);
    Node& dir = root.children[u"Dir"];
    dir.storage = true;
    dir.children[u"Inner"] = Stream(5000, 5);
    dir.children[u"Tiny"] = Stream(10, 6);
    return root;
}

// The path runs from the root's children downwards. The number returned is the entry's place in
// the directory, so it indexes both the builder's entries and the entries of an analysis that
// keeps them.
std::uint32_t Index(const BuiltFile& f, std::initializer_list<const char16_t*> path) {
    hardening::Path p;
    for (const char16_t* part : path) p.emplace_back(part);
    return f.IndexOf(p);
}

// The pointer leads into the image itself, so a write through it changes what the next analysis
// reads. Resizing the image's bytes makes it dangle: fetch it again after any resize.
std::uint8_t* EntryField(BuiltFile& f, std::initializer_list<const char16_t*> path, std::size_t offset) {
    return f.Entry(Index(f, path)) + offset;
}

// By default all three options are on, which the run and digest checks need. The file system is
// local and gone on return, so the result has to stand on its own.
Analysis Analyze(const std::vector<std::uint8_t>& bytes, storage::AnalysisOptions options = {true, true, true}) {
    storage::MemoryFileSystem fs;
    fs.SetBytes(kPath, bytes);
    return storage::AnalyzeCompoundFile(fs, kPath, options);
}

// Asks whether the kind occurs at all, not whether it is the only one: a single broken field may
// well lead to several findings.
bool Has(const Analysis& a, FindingKind kind) {
    return std::any_of(a.findings.begin(), a.findings.end(), [&](const storage::Finding& f) { return f.kind == kind; });
}

// One line per finding, for failure messages, so that a failing table case shows what the analysis
// did report. Without findings the text is empty.
std::string Findings(const Analysis& a) {
    std::string text;
    for (const storage::Finding& f : a.findings)
        text += std::string(storage::SeverityName(f.severity)) + " " + storage::FindingKindName(f.kind) + ": " +
                storage::FindingText(f) + "\n";
    return text;
}

// The counts are indexed by the enumerator's value, so the owner kinds must stay numbered from 0
// without gaps, below kSectorOwnerCount.
std::uint64_t Owned(const Analysis& a, SectorOwner owner) { return a.sectors_by_owner[static_cast<int>(owner)]; }

// Every sector once: the counts add up to the header and the sectors, the
// bytes to the file, and the runs (when kept) follow each other without a
// gap or an overlap and agree with the counts.
void ExpectEverySectorOnce(const Analysis& a) {
    std::uint64_t sectors = 0, bytes = 0;
    for (int i = 0; i < storage::kSectorOwnerCount; ++i) {
        sectors += a.sectors_by_owner[i];
        bytes += a.bytes_by_owner[i];
    }
    // An empty file has no header to count, so the sum of sectors plus one below would not hold
    // for it.
    if (a.file_size == 0) return;
    // The header has an owner kind and is counted under it, but it is not part of a.sectors, hence
    // the one added. Bytes are compared with the real file size, so a partly filled last sector
    // counts with what it holds.
    EXPECT_EQ(sectors, a.sectors + 1);
    EXPECT_EQ(bytes, a.file_size);
    // Without kept runs only the totals can be checked. This return also keeps the access to run 0
    // from reading an empty vector.
    if (a.sector_runs.empty()) return;
    EXPECT_EQ(a.sector_runs[0].owner, SectorOwner::kHeader);
    std::array<std::uint64_t, storage::kSectorOwnerCount> counted{};
    // Run 0 is the header, which has no sector number: numbering starts at 0 with run 1, while
    // offsets start after the header's bytes.
    std::uint64_t next = 0, offset = a.sector_runs[0].bytes;
    for (std::size_t i = 1; i < a.sector_runs.size(); ++i) {
        const storage::SectorRun& r = a.sector_runs[i];
        EXPECT_EQ(r.first, next) << "run " << i;
        EXPECT_EQ(r.offset, offset) << "run " << i;
        next = r.first + r.count;
        offset += r.bytes;
        counted[static_cast<int>(r.owner)] += r.count;
    }
    EXPECT_EQ(next, a.sectors);
    EXPECT_EQ(offset, a.file_size);
    // Mini sectors are numbered on their own from 0. A file without a mini stream passes with no
    // runs and a count of 0.
    std::uint64_t mini_next = 0;
    for (const storage::MiniRun& r : a.mini_runs) {
        EXPECT_EQ(r.first, mini_next);
        mini_next = r.first + r.count;
    }
    EXPECT_EQ(mini_next, a.mini_sectors);
}

// A file that cannot be opened gives an empty vector and no error, so callers notice it only
// through their later expectations.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The digest is kept as raw bytes in a string, not as hex, so that it compares directly with the
// overload for a tally.
std::string DigestOf(const std::vector<std::uint8_t>& bytes) {
    storage::Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    const storage::Sha256::Digest d = sha.Finish();
    return std::string(d.begin(), d.end());
}

// Lets a test set the digest an analysis reports beside one computed here over the bytes it
// expects to have been hashed.
std::string DigestOf(const storage::ByteTally& tally) { return std::string(tally.sha256.begin(), tally.sha256.end()); }

TEST(Sha256Test, KnownDigests) {
    struct Case {
        std::string message;
        const char* hex;
    };
    // The lengths matter: 0 finishes without any Update, 3 fits one block with its padding, 56
    // leaves no room for the padding and its 8-byte length in a 64-byte block and so needs a
    // second one, and 1000 spans many blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& c : cases) {
        // In uneven pieces, so that the buffering between blocks is used.
        storage::Sha256 sha;
        // For 1000 bytes this makes 27 pieces of 37, which is 999, and a last piece of 1. As 37
        // does not divide 64, pieces straddle the block borders.
        for (std::size_t at = 0; at < c.message.size(); at += 37)
            sha.Update(c.message.data() + at, std::min<std::size_t>(37, c.message.size() - at));
        std::string hex;
        for (std::uint8_t b : sha.Finish()) {
            static constexpr char kDigits[] = "0123456789abcdef";
            // High half first, to match the usual written form of a digest.
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        EXPECT_EQ(hex, c.hex) << c.message.size() << " bytes";
    }
}

// Real files: no damage, every sector once, and the streams olefile lists.
TEST(AnalysisCorpusTest, RealFilesHaveNoDamageAndEverySectorOnce) {
    // Counted so that a missing or empty corpus fails at the end instead of passing with nothing
    // checked.
    int files = 0;
    for (const char* folder : {"real", "malformed"}) {
        const std::filesystem::path dir = std::filesystem::path(STORAGE_CORPUS_DIR) / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& item : std::filesystem::directory_iterator(dir)) {
            const std::string name = item.path().filename().string();
            // Listings and notes lie beside the compound files and must not be analysed as if they
            // were some.
            if (name.ends_with(".json") || name.ends_with(".md")) continue;
            SCOPED_TRACE(name);
            ++files;
            const Analysis a = Analyze(ReadFile(item.path()));
            ExpectEverySectorOnce(a);
            if (std::string(folder) == "real") {
                EXPECT_EQ(a.damage, 0u) << Findings(a);
                // The listing's name is the whole file name, extension included, with a suffix
                // added. If it is missing the text is empty, and the count of 0 then disagrees
                // with any file that has streams.
                const std::vector<std::uint8_t> listing = ReadFile(item.path().string() + ".streams.json");
                const std::string text(listing.begin(), listing.end());
                std::uint64_t listed = 0;
                // Counts the quoted key instead of parsing the JSON, which relies on the listing
                // having it once per stream. Starting again at at + 1 keeps a match from being
                // found twice.
                for (std::size_t at = text.find("\"size\""); at != std::string::npos; at = text.find("\"size\"", at + 1))
                    ++listed;
                EXPECT_EQ(a.streams, listed);
            } else {
                EXPECT_GT(a.damage, 0u) << "libgsf's broken files are damaged:\n" << Findings(a);
            }
            // Each stream's slack is what its last sector holds past its end.
            for (const storage::EntryReport& e : a.entries) {
                // Storages, empty streams and entries no tree reaches are left out, as the rule
                // below speaks of a last sector that belongs to a stream.
                if (!e.reached || e.type != storage::kStreamEntry || e.size == 0) continue;
                // The entry's sector count is in the units its stream is stored in, mini sectors
                // of 64 bytes or full ones. A stream of 100 bytes in the mini stream takes 2 units
                // and leaves 2 * 64 - 100 = 28 bytes.
                const std::uint64_t unit = e.in_mini_stream ? 64 : a.sector_size;
                EXPECT_EQ(e.slack_bytes, e.sectors * unit - e.size) << "entry " << e.index;
            }
        }
    }
    EXPECT_GT(files, 0) << "no corpus under " << STORAGE_CORPUS_DIR;
}

// Every input the fuzzers kept for having once crashed or hung the engine
// is damaged.
TEST(AnalysisCorpusTest, KeptCrashInputsAreDamaged) {
    int files = 0;
    for (const char* target : {"open_walk", "open_modify"}) {
        const std::filesystem::path dir =
            std::filesystem::path(HARDENING_SOURCE_DIR) / "data" / (std::string("fuzz-") + target);
        // No check for the folder here, unlike the corpus test above: the iterator throws when the
        // folder is missing, which fails the test.
        for (const auto& item : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(item.path().filename().string());
            ++files;
            const Analysis a = Analyze(ReadFile(item.path()));
            EXPECT_GT(a.damage, 0u) << Findings(a);
            ExpectEverySectorOnce(a);
        }
    }
    EXPECT_GT(files, 0);
}

// One row of the owner table: a file built with the options, then altered by change, which may be
// null. The owners are a lower bound, so other kinds may turn up without failing the case.
struct OwnerCase {
    const char* name;
    BuildOptions options;
    std::function<void(BuiltFile&)> change;
    std::vector<SectorOwner> owners;  // each held by at least one sector
};

// GoogleTest finds this by argument lookup and prints the case's name, where it would otherwise
// dump the struct's raw bytes.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

// Two sectors added past the last one: the first marked free, the second
// marked used without a chain.
void AddFreeAndUnreachable(BuiltFile& f) {
    // The header fills the first sector's place, so a file 50 sectors long holds sectors 0 to 48
    // and the next one is 49 = 50 - 1. This has to be worked out before the resize.
    const std::uint32_t first = static_cast<std::uint32_t>(f.bytes.size() / f.sector_size - 1);
    f.bytes.resize(f.bytes.size() + 2 * f.sector_size, 0x5A);
    // The free sector comes first on purpose. Free sectors after the last used one count as past
    // the end, as the appended data test shows, so the used sector behind it is what keeps this
    // one free.
    f.SetFat(first, storage::kFreeSector);
    f.SetFat(first + 1, storage::kEndOfChain);
}

class AnalysisOwnerTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(AnalysisOwnerTest, EachOwnerKindIsFound) {
    BuiltFile f = BuildCompoundFile(SoundTree(), GetParam().options);
    if (GetParam().change) GetParam().change(f);
    const Analysis a = Analyze(f.bytes);
    ExpectEverySectorOnce(a);
    // Only damage is ruled out, not every finding: an unreachable sector is reported as a
    // deviation.
    EXPECT_EQ(a.damage, 0u) << Findings(a);
    for (SectorOwner owner : GetParam().owners) EXPECT_GT(Owned(a, owner), 0u) << storage::SectorOwnerName(owner);
    // The streams' own sectors are the ones their chains name.
    for (const storage::SectorRun& r : a.sector_runs) {
        // The run's entry is an index into the directory, so one beyond the entries that were
        // built would name a stream that does not exist.
        if (r.owner == SectorOwner::kStream) {
            EXPECT_LT(r.entry, f.entries.size());
        }
    }
}

// The header lists 109 FAT sectors, so 300 leave 191 for DIFAT sectors, which at 127 each takes
// two. In PastTheEnd, 3000 bytes give five full sectors and a sixth with 440 bytes, none of them
// used in the FAT.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalysisOwnerTest,
    testing::Values(
        OwnerCase{"Version3",
                  {},
                  nullptr,
                  {SectorOwner::kHeader, SectorOwner::kFat, SectorOwner::kMiniFat, SectorOwner::kDirectory,
                   SectorOwner::kMiniStream, SectorOwner::kStream}},
        OwnerCase{"Version4", {.major_version = 4}, nullptr, {SectorOwner::kHeader, SectorOwner::kStream}},
        OwnerCase{"Difat", {.min_fat_sectors = 300}, nullptr, {SectorOwner::kDifat, SectorOwner::kFat}},
        OwnerCase{"FreeAndUnreachable", {}, AddFreeAndUnreachable, {SectorOwner::kFree, SectorOwner::kUnreachable}},
        OwnerCase{"PastTheEnd", {}, [](BuiltFile& f) { f.bytes.resize(f.bytes.size() + 3000, 'x'); },
                  {SectorOwner::kPastEnd}}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

TEST(AnalysisTest, UndecodableHeaderLeavesTheRestUndecoded) {
    BuiltFile f = BuildCompoundFile(SoundTree());
    // The shift is a power of two: 10 would mean sectors of 1024 bytes, while the format knows
    // only 9 (512) and 12 (4096).
    hardening::Put16(f.bytes.data() + hardening::field::kSectorShift, 10);
    const Analysis a = Analyze(f.bytes);
    EXPECT_FALSE(a.header_decoded);
    EXPECT_TRUE(Has(a, FindingKind::kBadHeader));
    // The header keeps its own owner kind even when it cannot be decoded, so the undecoded count
    // matches a.sectors with nothing added.
    EXPECT_EQ(Owned(a, SectorOwner::kUndecoded), a.sectors);
    ExpectEverySectorOnce(a);
}

// Serves both tables below, so the damage function of a deviation case makes a change that must
// not count as damage. The options come last with a default, and most rows leave them out.
struct FindingCase {
    const char* name;
    std::function<void(BuiltFile&)> damage;
    FindingKind kind;
    BuildOptions options = {};
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

class AnalysisFindingTest : public testing::TestWithParam<FindingCase> {};

// Each case breaks one structure of a sound file: the analysis names it with
// its kind, counts it with its severity, and still accounts for every sector.
TEST_P(AnalysisFindingTest, NamesTheKindWithItsSeverity) {
    const FindingCase& c = GetParam();
    BuiltFile f = BuildCompoundFile(SoundTree(), c.options);
    // The untouched file must have no findings at all. Otherwise a finding after the change could
    // stem from the builder, and the case would prove nothing.
    ASSERT_EQ(Analyze(f.bytes).findings.size(), 0u) << Findings(Analyze(f.bytes));
    c.damage(f);
    const Analysis a = Analyze(f.bytes);
    EXPECT_TRUE(Has(a, c.kind)) << Findings(a);
    // The expectation follows the kind's own severity, not the table the case stands in. A
    // deviation case whose change also causes damage therefore fails, so those changes have to
    // leave chains and sizes consistent.
    if (storage::SeverityOf(c.kind) == storage::Severity::kDamage)
        EXPECT_GT(a.damage, 0u);
    else
        EXPECT_EQ(a.damage, 0u) << "a deviation alone is no damage:\n" << Findings(a);
    ExpectEverySectorOnce(a);
}

using hardening::Put16;
using hardening::Put32;
namespace field = hardening::field;

// Every row starts from a newly built file, so rows do not affect each other. Some values are
// chosen with care: Tiny's size of 4000 stays below the 4096 cutoff, so it is still sought in the
// mini stream, where its single 64-byte sector cannot hold it. Alpha's name length of 11 replaces
// 12, five characters and a terminator of two bytes each.
const FindingCase kDamageCases[] = {
    {"NoSignature", [](BuiltFile& f) { f.bytes[0] = 0; }, FindingKind::kNotCompoundFile},
    {"ShorterThanAHeader", [](BuiltFile& f) { f.bytes.resize(100); }, FindingKind::kNotCompoundFile},
    {"MiniStreamCutoff", [](BuiltFile& f) { Put32(f.bytes.data() + field::kMiniStreamCutoff, 8192); },
     FindingKind::kBadHeader},
    {"MoreFatSectorsThanTheFile", [](BuiltFile& f) { Put32(f.bytes.data() + field::kFatSectorCount, 5000000); },
     FindingKind::kBadHeader},
    {"StreamChainLoops",
     [](BuiltFile& f) {
         // Fat(first) is the second sector and Fat of that the third, so the third now points back
         // to the first: a loop of three sectors in a chain that had 20.
         const std::uint32_t first = f.entries[Index(f, {u"Big"})].start;
         f.SetFat(f.Fat(f.Fat(first)), first);
     },
     FindingKind::kChainLoops},
    {"MiniChainLoops",
     [](BuiltFile& f) {
         // Alpha's 300 bytes take five mini sectors. The third is addressed as first + 2, which
         // relies on the builder laying them side by side.
         const std::uint32_t first = f.entries[Index(f, {u"Alpha"})].start;
         f.SetMiniFat(first + 2, first);
     },
     FindingKind::kChainLoops},
    {"DirectoryChainLoops", [](BuiltFile& f) { f.SetFat(f.directory_sectors.back(), f.directory_sectors[0]); },
     FindingKind::kChainLoops},
    {"DifatChainLoops",
     [](BuiltFile& f) {
         // The last four bytes of a DIFAT sector name the next one. Here the first sector names
         // itself, which needs the 300 FAT sectors asked for below, since a small file has no
         // DIFAT sector.
         const std::uint32_t first = f.difat_sectors[0];
         Put32(f.Sector(first) + f.sector_size - 4, first);
     },
     FindingKind::kChainLoops, {.min_fat_sectors = 300}},
    {"ChainsCross",
     [](BuiltFile& f) { Put32(EntryField(f, {u"Dir", u"Inner"}, field::kEntryStart), f.entries[Index(f, {u"Big"})].start); },
     FindingKind::kChainCrosses},
    {"ChainRunsIntoTheFat", [](BuiltFile& f) { f.SetFat(f.entries[Index(f, {u"Big"})].start, f.fat_sectors[0]); },
     FindingKind::kChainCrosses},
    {"MiniChainsCross",
     [](BuiltFile& f) { Put32(EntryField(f, {u"Small"}, field::kEntryStart), f.entries[Index(f, {u"Alpha"})].start); },
     FindingKind::kChainCrosses},
    {"ChainLeavesTheFile", [](BuiltFile& f) { f.SetFat(f.entries[Index(f, {u"Big"})].start, 100000); },
     FindingKind::kChainLeavesFile},
    {"ChainEndsOnFreesect", [](BuiltFile& f) { f.SetFat(f.entries[Index(f, {u"Big"})].start, storage::kFreeSector); },
     FindingKind::kChainLeavesFile},
    {"FileTruncatedInsideAStream", [](BuiltFile& f) { f.bytes.resize(f.bytes.size() - 2000); },
     FindingKind::kChainLeavesFile},
    {"SizePastItsChain", [](BuiltFile& f) { Put32(EntryField(f, {u"Big"}, field::kEntrySize), 0x7FFFFFF0); },
     FindingKind::kSizeNotHeld},
    {"MiniSizePastItsChain", [](BuiltFile& f) { Put32(EntryField(f, {u"Dir", u"Tiny"}, field::kEntrySize), 4000); },
     FindingKind::kSizeNotHeld},
    {"RootSizePastTheMiniStream", [](BuiltFile& f) { Put32(f.Entry(0) + field::kEntrySize, 100000); },
     FindingKind::kSizeNotHeld},
    {"SiblingCycle",
     [](BuiltFile& f) { Put32(EntryField(f, {u"Alpha"}, field::kEntryRight), Index(f, {u"Dir"})); },
     FindingKind::kDirectoryLoops},
    {"ChildIsTheRoot", [](BuiltFile& f) { Put32(EntryField(f, {u"Dir"}, field::kEntryChild), 0); },
     FindingKind::kDirectoryLoops},
    {"ChildPastTheDirectory", [](BuiltFile& f) { Put32(EntryField(f, {u"Dir"}, field::kEntryChild), 5000); },
     FindingKind::kLinkOutside},
    {"TwinNames",
     [](BuiltFile& f) {
         // The 64 bytes of name and the 2 of length come before the type and the tree links, so
         // Empty keeps its place in the tree and merely shares Alpha's name. Both are children of
         // the root, where names must differ.
         std::uint8_t* empty = EntryField(f, {u"Empty"}, 0);
         std::copy_n(EntryField(f, {u"Alpha"}, 0), 66, empty);  // the name and its length
     },
     FindingKind::kTwinNames},
    {"NamesOutOfOrder", [](BuiltFile& f) { Put16(EntryField(f, {u"Small"}, 0), 'A'); }, FindingKind::kNamesOutOfOrder},
    {"NameLengthOdd", [](BuiltFile& f) { Put16(EntryField(f, {u"Alpha"}, field::kEntryNameLength), 11); },
     FindingKind::kBadEntry},
    {"UnknownEntryType", [](BuiltFile& f) { *EntryField(f, {u"Alpha"}, field::kEntryType) = 7; }, FindingKind::kBadEntry},
    {"FirstEntryNotTheRoot", [](BuiltFile& f) { f.Entry(0)[field::kEntryType] = 1; }, FindingKind::kBadEntry},
    {"FatSectorNotMarked", [](BuiltFile& f) { f.SetFat(f.fat_sectors[0], storage::kEndOfChain); },
     FindingKind::kTablesContradict},
    {"DifatListsTooFewFatSectors",
     [](BuiltFile& f) { Put32(f.bytes.data() + field::kFatSectorCount, static_cast<std::uint32_t>(f.fat_sectors.size() + 1)); },
     FindingKind::kTablesContradict},
};

// The generated test names come from the case names, so these must be unique within a table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Damage, AnalysisFindingTest, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<FindingCase>& info) { return std::string(info.param.name); });

// Bare numbers here are offsets in the format: in an entry 67 is the colour, 80 the class, 100 and
// 108 the two times; in the header 8 is the class, 24 the minor version, 64 the mini FAT sector
// count and 76 the start of the DIFAT list. In the last row 9000 bytes need 18 sectors, so two of
// Big's 20 are left over.
const FindingCase kDeviationCases[] = {
    {"RedRoot", [](BuiltFile& f) { f.Entry(hardening::Get32(f.Entry(0) + field::kEntryChild))[67] = 0; },
     FindingKind::kTreeShape},
    {"ColourValue", [](BuiltFile& f) { *EntryField(f, {u"Small"}, 67) = 7; }, FindingKind::kTreeShape},
    {"TimesOnAStream", [](BuiltFile& f) { Put32(EntryField(f, {u"Big"}, 108), 0x12345678); }, FindingKind::kStreamFields},
    {"ClassOnAStream", [](BuiltFile& f) { *EntryField(f, {u"Big"}, 80) = 1; }, FindingKind::kStreamFields},
    {"StartOnAnEmptyStream", [](BuiltFile& f) { Put32(EntryField(f, {u"Empty"}, field::kEntryStart), 3); },
     FindingKind::kStreamFields},
    {"SizeOnAStorage", [](BuiltFile& f) { Put32(EntryField(f, {u"Dir"}, field::kEntrySize), 10); },
     FindingKind::kStorageFields},
    {"CreationTimeOnTheRoot", [](BuiltFile& f) { Put32(f.Entry(0) + 100, 1); }, FindingKind::kStorageFields},
    {"MinorVersion", [](BuiltFile& f) { Put16(f.bytes.data() + 24, 0x3B); }, FindingKind::kHeaderFields},
    {"HeaderClass", [](BuiltFile& f) { f.bytes[8] = 1; }, FindingKind::kHeaderFields},
    {"MiniFatCountOff", [](BuiltFile& f) { Put32(f.bytes.data() + 64, 9); }, FindingKind::kHeaderFields},
    {"FatEntriesPastTheFile",
     [](BuiltFile& f) { f.SetFat(static_cast<std::uint32_t>(f.bytes.size() / f.sector_size + 5), storage::kEndOfChain); },
     FindingKind::kUnusedTableEntries},
    {"MiniFatEntriesPastTheMiniStream",
     [](BuiltFile& f) { f.SetMiniFat(static_cast<std::uint32_t>(f.sector_size / 4 - 1), storage::kEndOfChain); },
     FindingKind::kUnusedTableEntries},
    {"UnpaddedLastSector", [](BuiltFile& f) { f.bytes.resize(f.bytes.size() - 100); }, FindingKind::kUnpaddedLastSector},
    {"UnusedHeaderDifatEntry", [](BuiltFile& f) { Put32(f.bytes.data() + 76 + 4 * 100, 0); }, FindingKind::kDifatEnd},
    {"DifatEndsOnFreesect",
     [](BuiltFile& f) { Put32(f.Sector(f.difat_sectors.back()) + f.sector_size - 4, storage::kFreeSector); },
     FindingKind::kDifatEnd, {.min_fat_sectors = 300}},
    {"UnreachableSector", AddFreeAndUnreachable, FindingKind::kUnreachable},
    {"UnreachableMiniSector",
     [](BuiltFile& f) {
         // Small's 100 bytes take two mini sectors. Starting at the second and cutting the size to
         // 64 keeps chain and size in agreement, while the first stays marked used with no stream
         // to claim it. Without the smaller size this would be damage.
         const std::uint32_t first = f.entries[Index(f, {u"Small"})].start;
         Put32(EntryField(f, {u"Small"}, field::kEntryStart), first + 1);
         Put32(EntryField(f, {u"Small"}, field::kEntrySize), 64);
     },
     FindingKind::kUnreachable},
    {"EntryNoTreeReaches",
     [](BuiltFile& f) {
         // The first entry after the built ones is unused. Empty is the one copied because it has
         // no sectors: a copy of a stream with data would claim a chain that already has an owner.
         std::uint8_t* spare = f.Entry(static_cast<std::uint32_t>(f.entries.size()));
         std::copy_n(EntryField(f, {u"Empty"}, 0), 128, spare);
     },
     FindingKind::kOrphanEntry},
    {"ForbiddenCharacter", [](BuiltFile& f) { Put16(EntryField(f, {u"Alpha"}, 2), '!'); }, FindingKind::kNameCharacters},
    {"ChainLongerThanItsSize",
     [](BuiltFile& f) { Put32(EntryField(f, {u"Big"}, field::kEntrySize), 9000); }, FindingKind::kChainLonger},
};

// The prefix sets this table apart from the damage table on the same fixture, so a case name may
// occur in both.
INSTANTIATE_TEST_SUITE_P(Deviation, AnalysisFindingTest, testing::ValuesIn(kDeviationCases),
                         [](const testing::TestParamInfo<FindingCase>& info) { return std::string(info.param.name); });

TEST(AnalysisTest, SeverityFollowsTheKind) {
    EXPECT_EQ(storage::SeverityOf(FindingKind::kTablesContradict), storage::Severity::kDamage);
    EXPECT_EQ(storage::SeverityOf(FindingKind::kTreeShape), storage::Severity::kDeviation);
    EXPECT_STREQ(storage::FindingKindName(FindingKind::kChainLonger), "chain-longer");
}

// What a deleted element leaves in an unused entry is reported as its
// remains, not as a finding.
TEST(AnalysisTest, DeletedEntriesRemainsAreFound) {
    BuiltFile f = BuildCompoundFile(SoundTree());
    // Index 9, the first of the three entries the tree leaves unused in the directory's last
    // sector.
    const std::uint32_t spare = static_cast<std::uint32_t>(f.entries.size());
    std::uint8_t* e = f.Entry(spare);
    for (int i = 0; i < 3; ++i) Put16(e + 2 * i, u"Old"[i]);
    // Three characters and the terminator, two bytes each. The type byte is left as it was,
    // unused, which makes this a remains; a copied entry with a type is an orphan in the deviation
    // table.
    Put16(e + field::kEntryNameLength, 8);
    Put32(e + field::kEntrySize, 700);
    const Analysis a = Analyze(f.bytes);
    EXPECT_EQ(a.findings.size(), 0u) << Findings(a);
    EXPECT_EQ(a.remains, 1u);
    // Asserted, not just expected, because the lines below index with spare.
    ASSERT_GT(a.entries.size(), spare);
    EXPECT_TRUE(a.entries[spare].remains);
    EXPECT_EQ(a.entries[spare].name, u"Old");
    EXPECT_EQ(a.entries[spare].size, 700u);
    EXPECT_FALSE(a.entries[1].remains);
}

// Slack: the bytes past a stream's end in its last sector, found where they
// lie and hashed in file order with the rest.
TEST(AnalysisTest, SlackIsFoundAndHashed) {
    BuiltFile f = BuildCompoundFile(SoundTree());
    const Analysis before = Analyze(f.bytes);
    const std::uint32_t big = Index(f, {u"Big"});
    const storage::EntryReport& report = before.entries[big];
    EXPECT_EQ(report.slack_bytes, 20u * 512 - 10000);
    // Stops the test here when no offset was found, as the fill below would otherwise write far
    // outside the image.
    ASSERT_NE(report.slack_offset, storage::kNoOffset);
    // The slack belongs to no stream, so overwriting it leaves the structure sound, and the offset
    // reported before the fill still holds for the second analysis.
    std::fill_n(f.bytes.begin() + static_cast<std::ptrdiff_t>(report.slack_offset), report.slack_bytes, 0xEE);
    const Analysis a = Analyze(f.bytes);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    std::uint64_t total = 0;
    for (const storage::EntryReport& e : a.entries)
        if (e.slack_bytes > 0) {
            regions.emplace_back(e.slack_offset, e.slack_bytes);
            total += e.slack_bytes;
        }
    // Entries come in directory order but the analysis hashes in file order. Sorting the pairs by
    // offset brings the regions into that order, without which the digests would differ.
    std::sort(regions.begin(), regions.end());
    std::vector<std::uint8_t> slack;
    for (const auto& [at, n] : regions) slack.insert(slack.end(), f.bytes.begin() + at, f.bytes.begin() + at + n);
    EXPECT_EQ(a.slack.bytes, total);
    EXPECT_EQ(DigestOf(a.slack), DigestOf(slack));
    EXPECT_NE(DigestOf(a.slack), DigestOf(before.slack));
    // Exactly 240 marked bytes among the gathered slack show that the reported region was the one
    // filled and that it appears once.
    EXPECT_EQ(std::count(slack.begin(), slack.end(), 0xEE), static_cast<std::ptrdiff_t>(report.slack_bytes));
}

// Bytes appended after the last sector in use: counted, hashed, and no
// finding (stopped writers leave them; every reader ignores them).
TEST(AnalysisTest, AppendedDataIsCountedAndHashed) {
    BuiltFile f = BuildCompoundFile(SoundTree());
    // 1500 bytes make two full sectors of 512 and one of 476, the three expected below. Their FAT
    // entries are not touched and stay free.
    const std::vector<std::uint8_t> tail(1500, 'T');
    f.bytes.insert(f.bytes.end(), tail.begin(), tail.end());
    const Analysis a = Analyze(f.bytes);
    EXPECT_EQ(a.findings.size(), 0u) << Findings(a);
    EXPECT_EQ(a.appended.bytes, tail.size());
    EXPECT_EQ(DigestOf(a.appended), DigestOf(tail));
    EXPECT_EQ(Owned(a, SectorOwner::kPastEnd), 3u);
    // The appended sectors are free in the FAT too, but they must be tallied in one place only.
    EXPECT_EQ(a.free.bytes, 0u);
}

// A stream's chain is kept in chain order, however its sectors lie in the
// file; streams in mini sectors, and analyses without runs, keep none.
TEST(AnalysisTest, StreamChainsAreKeptInChainOrder) {
    BuiltFile f = BuildCompoundFile(SoundTree());
    const std::uint32_t big = Index(f, {u"Big"});
    const std::uint32_t s = f.entries[big].start;
    // Big's 20 sectors chained second half first: s+10..s+19, then s..s+9.
    hardening::Put32(f.Entry(big) + hardening::field::kEntryStart, s + 10);
    // Before the change s+9 led on to s+10 and s+19 ended the chain. Both have to change along
    // with the start: if s+9 were left alone, the chain would run in a circle.
    f.SetFat(s + 19, s);
    f.SetFat(s + 9, 0xFFFFFFFEu);
    const Analysis a = Analyze(f.bytes);
    EXPECT_EQ(a.damage, 0u) << Findings(a);
    const auto& chain = a.entries[big].chain;
    // Neighbouring sectors are joined into runs, so 20 sectors in two pieces give two runs, in
    // reading order and not by position in the file.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].first, s + 10);
    EXPECT_EQ(chain[0].count, 10u);
    EXPECT_EQ(chain[1].first, s);
    EXPECT_EQ(chain[1].count, 10u);
    const std::uint32_t inner = Index(f, {u"Dir", u"Inner"});
    ASSERT_EQ(a.entries[inner].chain.size(), 1u);
    EXPECT_EQ(a.entries[inner].chain[0].first, f.entries[inner].start);
    EXPECT_TRUE(a.entries[Index(f, {u"Small"})].chain.empty());
    // The first option alone keeps the entries, so they can be indexed here, but their chains stay
    // empty.
    const Analysis no_runs = Analyze(f.bytes, {true, false, false});
    EXPECT_TRUE(no_runs.entries[big].chain.empty());
}

// Only what is asked for is kept: a check keeps no entries or runs.
TEST(AnalysisTest, OptionsKeepOnlyWhatIsAskedFor) {
    const BuiltFile f = BuildCompoundFile(SoundTree());
    const Analysis plain = Analyze(f.bytes, {});
    EXPECT_TRUE(plain.entries.empty());
    EXPECT_TRUE(plain.sector_runs.empty());
    EXPECT_TRUE(plain.mini_runs.empty());
    // Hashing is off with no options set, and the digest then keeps its 32 zero bytes, although
    // the slack is still counted, as compared below.
    EXPECT_EQ(DigestOf(plain.slack), std::string(32, '\0'));
    const Analysis full = Analyze(f.bytes);
    // The options decide what is kept, not what is counted: a plain check must reach the same
    // totals as a full analysis.
    EXPECT_EQ(plain.sectors_by_owner, full.sectors_by_owner);
    EXPECT_EQ(plain.slack.bytes, full.slack.bytes);
    // Unused directory entries are reported as well, which is what lets remains be found by index.
    EXPECT_EQ(full.entries.size(), full.directory_entries);
}

// The header's fields beside what the format expects: a field a finding
// points at is marked.
TEST(AnalysisTest, HeaderFieldsShowWhatIsNotAsExpected) {
    BuiltFile f = BuildCompoundFile(SoundTree());
    Put16(f.bytes.data() + 24, 0x3B);
    // The nine mini sectors in use need a single mini FAT sector, so 7 contradicts the file.
    Put32(f.bytes.data() + 64, 7);  // the mini FAT sector count
    const Analysis a = Analyze(f.bytes);
    std::vector<std::string> off;
    for (const storage::HeaderField& field : a.header)
        if (!field.as_expected) off.push_back(field.name);
    // The fields are listed in header order, so the expected names must be too.
    EXPECT_EQ(off, (std::vector<std::string>{"minor version", "mini FAT sectors"}));
    // Guards the access to the third field, the minor version, which follows the 8-byte signature
    // and the 16-byte class and so lies at offset 24.
    ASSERT_GE(a.header.size(), 3u);
    EXPECT_EQ(a.header[2].value, 0x3Bu);
    EXPECT_EQ(a.header[2].offset, 24u);
}

TEST(AnalysisTest, MissingFileIsUnreadable) {
    storage::MemoryFileSystem fs;
    // The file system holds no file at all. The failure comes back as a finding that counts as
    // damage, so a caller that looks only at the damage count still notices it.
    const Analysis a = storage::AnalyzeCompoundFile(fs, "/nothing.cfb");
    ASSERT_EQ(a.findings.size(), 1u);
    EXPECT_EQ(a.findings[0].kind, FindingKind::kUnreadable);
    EXPECT_EQ(a.damage, 1u);
}

}  // namespace
