/*
 * Checks the class-id helpers against memory streams and null arguments. A fixed CLSID and its
 * sixteen stored bytes are the two sides of the comparisons: one test writes the id after existing
 * content, one reads it back, and a parameterized one cuts the bytes short. Outputs that could be
 * zeroed or left alone start as an all-ones CLSID, which tells the two outcomes apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/storage/storage.h"
#include "tests/platform/storage/persist/test_support.h"

namespace {

constexpr CLSID kSample{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
// The first three fields are stored low byte first, so 0x01234567 becomes 67 45 23 01 and 0x89AB
// becomes AB 89; the last eight bytes keep their order.
const std::string kSampleBytes("\x67\x45\x23\x01\xAB\x89\xEF\xCD\x10\x32\x54\x76\x98\xBA\xDC\xFE", 16);
constexpr CLSID kFilled{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

TEST(WriteClassStm, WritesSixteenLittleEndianBytesAtThePosition) {
    ComPtr<IStream> stream(StreamWith("head"));
    LARGE_INTEGER end{};
    ASSERT_EQ(stream->Seek(end, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(WriteClassStm(stream.get(), kSample), S_OK);
    EXPECT_EQ(ContentOf(stream.get()), "head" + kSampleBytes);
}

TEST(ReadClassStm, ReadsWhatWriteClassStmWroteAndAdvances) {
    ComPtr<IStream> stream(StreamWith(kSampleBytes + "tail"));
    CLSID clsid = CLSID_NULL;
    ASSERT_EQ(ReadClassStm(stream.get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kSample);
    // Getting "tail" here shows that the class read consumed exactly sixteen bytes.
    char rest[4];
    ULONG read = 0;
    ASSERT_EQ(stream->Read(rest, 4, &read), S_OK);
    EXPECT_EQ(std::string(rest, read), "tail");
}

class ReadClassStmShort : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadClassStmShort, IsReadFaultWithClassZeroed) {
    ComPtr<IStream> stream(StreamWith(kSampleBytes.substr(0, GetParam())));
    CLSID clsid = kFilled;
    EXPECT_EQ(ReadClassStm(stream.get(), &clsid), STG_E_READFAULT);
    EXPECT_EQ(clsid, CLSID_NULL);
}

// No bytes at all, the smallest partial id, and one byte short of a whole id.
INSTANTIATE_TEST_SUITE_P(Lengths, ReadClassStmShort, ::testing::Values(0, 1, 15),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

TEST(ClassHelpers, NullArgumentsAreInvalidAndLeaveTheOutputAlone) {
    ComPtr<IStream> stream(StreamWith(kSampleBytes));
    CLSID clsid = kFilled;
    EXPECT_EQ(WriteClassStm(nullptr, kSample), E_INVALIDARG);
    EXPECT_EQ(ReadClassStm(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(ReadClassStm(stream.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(WriteClassStg(nullptr, kSample), E_INVALIDARG);
    EXPECT_EQ(ReadClassStg(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(clsid, kFilled);
    EXPECT_EQ(ContentOf(stream.get()), kSampleBytes);
}

}  // namespace
