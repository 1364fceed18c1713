// A large stream whose chain runs through the file in orders other than
// the plain one: in blocks that start and end inside FAT sectors, reversed,
// interleaved. The engine takes a chain a run of consecutive sectors at a
// time; every byte must read back, in one read and in small pieces, opened
// for reading and for writing. A chain that loops, ends early, runs into a
// free sector or leaves the file is refused when the stream is read.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>

#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/cfb_builder.h"
#include "tests/platform/storage/hardening/engine_access.h"

namespace hardening {
namespace {

constexpr const char* kFile = "/chains.cfb";
constexpr std::uint32_t kSectors = 300;  // over two FAT sectors' worth (128 entries each)
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;

// Chain position k of the stream lies at sector start + order[k].
using Order = std::function<std::vector<std::uint32_t>()>;

std::vector<std::uint32_t> InOrder() {
    std::vector<std::uint32_t> order(kSectors);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

struct Laid {
    BuiltFile file;
    std::uint32_t index = 0;                 // the stream's directory entry
    std::vector<std::uint32_t> chain;        // sector of each chain position
    std::string bytes;                       // the stream's content
};

// A file holding one stream of kSectors sectors laid out in `order`, with
// small streams beside it so that it does not start on a FAT sector's edge.
Laid LayOut(const std::vector<std::uint32_t>& order) {
    Node root;
    root.storage = true;
    Node big;
    for (std::uint32_t i = 0; i < kSectors * 512; ++i) big.bytes.push_back(static_cast<char>((i * 7 + i / 512) & 0xFF));
    root.children[u"Big"] = big;
    Node before;
    before.bytes.assign(5000, 'b');
    root.children[u"A"] = before;
    Laid laid;
    laid.bytes = big.bytes;
    laid.file = BuildCompoundFile(root);
    laid.index = laid.file.IndexOf(Path{u"Big"});
    const std::uint32_t start = laid.file.entries[laid.index].start;
    for (std::uint32_t k = 0; k < kSectors; ++k) {
        laid.chain.push_back(start + order[k]);
        std::memcpy(laid.file.Sector(start + order[k]), laid.bytes.data() + std::size_t{k} * 512, 512);
    }
    for (std::uint32_t k = 0; k < kSectors; ++k)
        laid.file.SetFat(laid.chain[k], k + 1 < kSectors ? laid.chain[k + 1] : kEndOfChain);
    Put32(laid.file.Entry(laid.index) + field::kEntryStart, laid.chain[0]);
    return laid;
}

struct LayoutCase {
    const char* name;
    Order order;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"InOrder", InOrder},
    {"Reversed",
     [] {
         std::vector<std::uint32_t> order = InOrder();
         std::reverse(order.begin(), order.end());
         return order;
     }},
    {"BlocksOfHundredRotated",  // each block starts and ends inside a FAT sector
     [] {
         std::vector<std::uint32_t> order = InOrder();
         std::rotate(order.begin(), order.begin() + 200, order.end());
         return order;
     }},
    {"EvensThenOdds",
     [] {
         std::vector<std::uint32_t> order;
         for (std::uint32_t k = 0; k < kSectors; k += 2) order.push_back(k);
         for (std::uint32_t k = 1; k < kSectors; k += 2) order.push_back(k);
         return order;
     }},
    {"RunsOfRandomLength",
     [] {
         std::vector<std::vector<std::uint32_t>> runs;
         std::mt19937 rng(5);
         for (std::uint32_t k = 0; k < kSectors;) {
             const std::uint32_t n = std::min<std::uint32_t>(kSectors - k, 1 + rng() % 140);
             runs.emplace_back(n);
             std::iota(runs.back().begin(), runs.back().end(), k);
             k += n;
         }
         std::shuffle(runs.begin(), runs.end(), rng);
         std::vector<std::uint32_t> order;
         for (const auto& run : runs) order.insert(order.end(), run.begin(), run.end());
         return order;
     }},
};

// The stream's bytes, read whole and then in pieces of 700 bytes from
// shuffled offsets.
void ExpectReadsBack(storage::MemoryFileSystem& fs, DWORD mode, const std::string& expected) {
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kFile, mode, root.Out()), S_OK);
    ComPtr<IStream> stream;
    const DWORD child =
        (mode & STGM_READWRITE) ? STGM_READWRITE | STGM_SHARE_EXCLUSIVE : STGM_READ | STGM_SHARE_EXCLUSIVE;
    ASSERT_EQ(root->OpenStream(u"Big", nullptr, child, 0, stream.Out()), S_OK);
    std::string whole(expected.size(), '\0');
    ULONG done = 0;
    ASSERT_EQ(stream->Read(whole.data(), static_cast<ULONG>(whole.size()), &done), S_OK);
    ASSERT_EQ(done, expected.size());
    EXPECT_TRUE(whole == expected) << "the whole read differs";

    std::vector<std::uint32_t> offsets;
    for (std::uint32_t at = 0; at < expected.size(); at += 700) offsets.push_back(at);
    std::shuffle(offsets.begin(), offsets.end(), std::mt19937(9));
    for (std::uint32_t at : offsets) {
        LARGE_INTEGER to;
        to.QuadPart = at;
        ASSERT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
        char piece[700];
        ASSERT_EQ(stream->Read(piece, sizeof piece, &done), S_OK);
        const std::size_t n = std::min<std::size_t>(sizeof piece, expected.size() - at);
        ASSERT_EQ(done, n) << "at " << at;
        ASSERT_EQ(std::string(piece, n), expected.substr(at, n)) << "at " << at;
    }
}

class ChainLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChainLayoutTest, EveryByteReadsBack) {
    const Laid laid = LayOut(GetParam().order());
    storage::MemoryFileSystem fs;
    fs.SetBytes(kFile, laid.file.bytes);
    ExpectReadsBack(fs, STGM_READ | STGM_SHARE_DENY_WRITE, laid.bytes);
    ExpectReadsBack(fs, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, laid.bytes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChainLayoutTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct BrokenChainCase {
    const char* name;
    std::uint32_t position;  // the chain position whose FAT entry is changed
    // The entry it gets, from the chain's sectors.
    std::function<std::uint32_t(const std::vector<std::uint32_t>& chain)> entry;
};

void PrintTo(const BrokenChainCase& c, std::ostream* os) { *os << c.name; }

const BrokenChainCase kBroken[] = {
    {"LoopsBackToItsStart", 250, [](const auto& chain) { return chain[0]; }},
    {"LoopsBackInsideARun", 120, [](const auto& chain) { return chain[110]; }},
    {"EndsEarly", 200, [](const auto&) { return kEndOfChain; }},
    {"RunsIntoAFreeSector", 150, [](const auto&) { return kFreeSector; }},
    {"LeavesTheFile", 60, [](const auto&) { return 5000000u; }},
};

class BrokenChainTest : public testing::TestWithParam<BrokenChainCase> {};

TEST_P(BrokenChainTest, FailsTheRead) {
    std::vector<std::uint32_t> order = InOrder();
    std::rotate(order.begin(), order.begin() + 200, order.end());
    Laid laid = LayOut(order);
    laid.file.SetFat(laid.chain[GetParam().position], GetParam().entry(laid.chain));
    storage::MemoryFileSystem fs;
    fs.SetBytes(kFile, laid.file.bytes);

    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(fs, kFile, STGM_READ | STGM_SHARE_DENY_WRITE, root.Out()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(root->OpenStream(u"Big", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out()), S_OK);
    std::string whole(laid.bytes.size(), '\0');
    ULONG done = 0;
    EXPECT_EQ(stream->Read(whole.data(), static_cast<ULONG>(whole.size()), &done), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(done, 0u);
    // Opened for writing, the file lists the stream, which fails in the
    // same way, while the stream beside it reads back.
    root.Reset();
    stream.Reset();
    ASSERT_EQ(storage::OpenCompoundFile(fs, kFile, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Out()), S_OK);
    const DWORD child = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    ASSERT_EQ(root->OpenStream(u"Big", nullptr, child, 0, stream.Out()), S_OK);
    EXPECT_EQ(stream->Read(whole.data(), static_cast<ULONG>(whole.size()), &done), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(done, 0u);
    stream.Reset();
    ASSERT_EQ(root->OpenStream(u"A", nullptr, child, 0, stream.Out()), S_OK);
    std::string beside;
    EXPECT_EQ(ReadToEnd(stream.get(), &beside), S_OK);
    EXPECT_EQ(beside, std::string(5000, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Chains, BrokenChainTest, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenChainCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hardening
