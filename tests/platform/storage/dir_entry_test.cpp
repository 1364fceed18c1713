// A directory entry's 128-byte form: every field lands at its offset and
// decodes back, and the edge cases of sizes and name lengths decode as the
// directory expects.
#include "platform/storage/internal/dir_entry.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

using storage::DirEntry;

// Gives the fields distinct, mostly non-default values, so two fields swapped or left out by the
// codec make a comparison fail. The name has 8 UTF-16 units and ends in a non-ASCII one, so its
// stored length is (8 + 1) * 2 = 18 bytes.
DirEntry Sample() {
    DirEntry e;
    e.name = u"Stream \u00e9";
    e.type = storage::kStreamEntry;
    e.color = storage::kRed;
    e.left = 3;
    e.right = 9;
    e.child = storage::kNoStream;
    e.clsid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
    e.state_bits = 0xA5A5F00Du;
    e.ctime = 0x0102030405060708ull;
    e.mtime = 0x1112131415161718ull;
    e.start = 77;
    // Needs more than 32 bits, so the high half is non-zero too.
    e.size = 0x1'2345'6789ull;
    return e;
}

// One size written and read back; the two sizes differ only where a version-3 decode drops the
// high half.
struct CodecCase {
    const char* name;
    bool version4;
    std::uint64_t size;           // written into the entry
    std::uint64_t decoded_size;   // expected after decoding
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class DirEntryCodecTest : public testing::TestWithParam<CodecCase> {};

TEST_P(DirEntryCodecTest, EncodedEntryDecodesToTheSameFields) {
    DirEntry e = Sample();
    e.size = GetParam().size;
    std::array<std::uint8_t, storage::kDirEntrySize> bytes{};
    storage::EncodeDirEntry(e, bytes.data());
    // Offsets fixed by the format.
    EXPECT_EQ(storage::Load16(bytes.data() + 64), (e.name.size() + 1) * 2);
    EXPECT_EQ(bytes[66], storage::kStreamEntry);
    EXPECT_EQ(storage::Load32(bytes.data() + 116), 77u);
    // The encoder takes no version, so all 64 bits are stored in every case; only the decoder
    // narrows the size.
    EXPECT_EQ(storage::Load64(bytes.data() + 120), GetParam().size);

    DirEntry back;
    std::uint16_t name_length = 0;
    storage::DecodeDirEntry(bytes.data(), GetParam().version4, &back, &name_length);
    EXPECT_EQ(name_length, (e.name.size() + 1) * 2);
    EXPECT_EQ(back.name.view(), e.name.view());
    EXPECT_EQ(back.type, e.type);
    EXPECT_EQ(back.color, e.color);
    EXPECT_EQ(back.left, e.left);
    EXPECT_EQ(back.right, e.right);
    EXPECT_EQ(back.child, e.child);
    EXPECT_EQ(back.clsid, e.clsid);
    EXPECT_EQ(back.state_bits, e.state_bits);
    EXPECT_EQ(back.ctime, e.ctime);
    EXPECT_EQ(back.mtime, e.mtime);
    EXPECT_EQ(back.start, e.start);
    EXPECT_EQ(back.size, GetParam().decoded_size);
}

// The case name becomes part of the test's name, so it must be unique within the suite and use
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Sizes, DirEntryCodecTest,
                         testing::Values(CodecCase{"Version4KeepsAllSixtyFourBits", true, 0x1'2345'6789ull,
                                                   0x1'2345'6789ull},
                                         CodecCase{"Version3KeepsTheLowThirtyTwoBits", false, 0x1'2345'6789ull,
                                                   0x2345'6789ull},
                                         CodecCase{"Version3SmallSizeUnchanged", false, 4095, 4095}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    std::uint16_t length_field;   // bytes, with the terminating null
    // For length fields from 2 to 64 this is length / 2 - 1: 7 gives 3 - 1 = 2, and 64 gives 31.
    // Zero and anything above 64 give an empty name, not one cut to 31 units.
    std::size_t decoded_units;    // name units the entry receives
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DirEntryNameTest : public testing::TestWithParam<NameCase> {};

// The length field is reported as stored (the directory judges it); the
// name taken never reaches past the 64 bytes of the name field.
TEST_P(DirEntryNameTest, NameLengthFieldBoundsTheDecodedName) {
    std::array<std::uint8_t, storage::kDirEntrySize> bytes{};
    // Fills all 32 units with letters, a to z and then a to f, leaving no null in the field. The
    // decoded size can therefore come only from the length field, not from a search for a
    // terminator.
    for (int k = 0; k < 32; ++k) storage::Store16(bytes.data() + 2 * k, static_cast<std::uint16_t>(u'a' + k % 26));
    storage::Store16(bytes.data() + 64, GetParam().length_field);
    bytes[66] = storage::kStreamEntry;
    DirEntry e;
    std::uint16_t length = 0;
    storage::DecodeDirEntry(bytes.data(), true, &e, &length);
    EXPECT_EQ(length, GetParam().length_field);
    EXPECT_EQ(e.name.size(), GetParam().decoded_units);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DirEntryNameTest,
                         testing::Values(NameCase{"Zero", 0, 0}, NameCase{"OnlyTheNull", 2, 0},
                                         NameCase{"OneUnit", 4, 1}, NameCase{"OddLengthRoundsDown", 7, 2},
                                         NameCase{"ThirtyOneUnits", 64, 31}, NameCase{"PastTheField", 66, 0},
                                         NameCase{"Huge", 0xFFFF, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An unused entry is written as zeros, except its links, which say "none".
TEST(DirEntryCodecTest, UnusedEntryIsZerosWithEmptyLinks) {
    // Starts from a fully filled entry, so the zeros expected below show that the type alone makes
    // the encoder ignore the other fields.
    DirEntry e = Sample();
    e.type = storage::kUnusedEntry;
    std::array<std::uint8_t, storage::kDirEntrySize> bytes;
    // A byte the encoder failed to write would stay 0xCC, which matches neither expected value.
    bytes.fill(0xCC);
    storage::EncodeDirEntry(e, bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 68 to 79 hold the three 32-bit links: left, right and child.
        const bool link = i >= 68 && i < 80;
        EXPECT_EQ(bytes[i], link ? 0xFF : 0x00) << "byte " << i;
    }
}

}  // namespace
