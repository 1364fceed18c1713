// Small streams read back through the mini stream: in the order they lie
// in the file, or in an order that stays near where they lie (a writer that
// added them folder by folder in another order than their names), they
// share a few large reads; in any order each costs at most two reads (its
// own bytes, or a window); every order gives every byte right.
#include "platform/storage/internal/mini_stream.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/storage/engine_fixture.h"
#include "platform/storage/os/faulty_file_system.h"

namespace {

using storage::FaultKind;

constexpr const char* kPath = "/mini.cfb";
constexpr int kStreams = 300;

std::u16string StreamName(int i) { return u"s" + storage_test::U16(std::to_string(1000 + i)); }

std::vector<std::uint8_t> StreamBytes(int i) {
    std::vector<std::uint8_t> bytes(100 + (i * 997) % 3900);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(i * 31 + k);
    return bytes;
}

enum class Order { kFile, kShuffledInGroupsOf30, kShuffled };

struct OrderCase {
    const char* name;
    Order order;
    int max_reads;  // reads of the whole pass, first stream aside
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class MiniStreamReadTest : public testing::TestWithParam<OrderCase> {};

TEST_P(MiniStreamReadTest, EveryStreamReadsBackWithBoundedReads) {
    storage::MemoryFileSystem memory;
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::CreateCompoundFile(memory, kPath, storage_test::kCreateRW, 3, root.Out()), S_OK);
        for (int i = 0; i < kStreams; ++i) {
            ComPtr<IStream> stream;
            ASSERT_EQ(root->CreateStream(StreamName(i).c_str(), storage_test::kCreateRW, 0, 0, stream.Out()), S_OK);
            const std::vector<std::uint8_t> bytes = StreamBytes(i);
            ULONG written = 0;
            ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        }
    }
    std::vector<int> order(kStreams);
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(7);
    if (GetParam().order == Order::kShuffled) std::shuffle(order.begin(), order.end(), random);
    if (GetParam().order == Order::kShuffledInGroupsOf30)
        for (auto group = order.begin(); group != order.end(); group += 30) std::shuffle(group, group + 30, random);

    storage::FaultyFileSystem counting(memory);
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::OpenCompoundFile(counting, kPath, storage_test::kOpenRead, root.Out()), S_OK);
    // The first stream opened loads the mini FAT: count from the second on.
    std::vector<std::uint8_t> buffer(8192);
    int reads = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        ComPtr<IStream> stream;
        ASSERT_EQ(root->OpenStream(StreamName(order[k]).c_str(), nullptr, storage_test::kChildRead, 0, stream.Out()),
                  S_OK);
        if (k == 1) counting.Arm(storage::Fault{FaultKind::kRead, 1 << 30});
        ULONG got = 0;
        ASSERT_EQ(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got), S_OK);
        const std::vector<std::uint8_t> expected = StreamBytes(order[k]);
        ASSERT_EQ(got, expected.size()) << "stream " << order[k];
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << "stream " << order[k];
        if (k > 0) reads = counting.Calls(FaultKind::kRead);
    }
    EXPECT_LE(reads, GetParam().max_reads);
}

INSTANTIATE_TEST_SUITE_P(Orders, MiniStreamReadTest,
                         testing::Values(OrderCase{"InFileOrderStreamsShareWindowReads", Order::kFile, kStreams / 20},
                                         OrderCase{"ShuffledNearbyStreamsShareWindowReads",
                                                   Order::kShuffledInGroupsOf30, kStreams / 10},
                                         OrderCase{"ShuffledEachStreamAtMostTwoReads", Order::kShuffled, 2 * kStreams}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
