/*
 * Checks the BSTR functions: a length in bytes sits just before the text the pointer addresses,
 * and a zero code unit follows it. The tests allocate a string, check its length, content or
 * terminator, and free what they own. The reallocation tests pass the address of their variable,
 * since a successful call may store a different pointer there. A null BSTR reads as an empty
 * string, while a zero-length allocation still gives a pointer that has to be freed.
 */
#include "platform/automation/bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/platform/automation/automation_test_support.h"

using automation_test::Bstr;
using automation_test::Text;

namespace {

// Copies the four bytes before the text with memcpy, so the layout test sees the memory itself and
// not what SysStringByteLen reports. The pointer must not be null.
ULONG StoredPrefix(BSTR b) {
    ULONG prefix;
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, sizeof prefix);
    return prefix;
}

TEST(Bstr, LayoutHasBytePrefixAlignmentAndTerminator) {
    BSTR b = SysAllocString(u"abc");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 8, 0u);
    EXPECT_EQ(StoredPrefix(b), 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
}

TEST(Bstr, NullStringIsTheEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, AllocStringCopiesUpToFirstNul) {
    BSTR b = SysAllocString(u"ab\0cd");
    EXPECT_EQ(Text(b), u"ab");
    SysFreeString(b);
}

TEST(Bstr, AllocStringLenKeepsEmbeddedNuls) {
    BSTR b = SysAllocStringLen(u"a\0b", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(Text(b), std::u16string(u"a\0b", 3));
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
}

TEST(Bstr, AllocStringLenWithoutTextIsZeroFilled) {
    BSTR b = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    // Runs to index 4 inclusive, which covers the four requested units and the terminator behind
    // them.
    for (UINT k = 0; k <= 4; ++k) EXPECT_EQ(b[k], 0) << k;
    SysFreeString(b);
}

TEST(Bstr, ZeroLengthGivesEmptyNonNullString) {
    BSTR b = SysAllocStringLen(u"xyz", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 0u);
    EXPECT_EQ(b[0], 0);
    SysFreeString(b);
}

TEST(Bstr, OddByteLengthIsKeptAndTerminated) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Three bytes hold one whole code unit (3 / 2 = 1); the odd byte counts only in the byte
    // length. The terminator therefore starts at byte 3.
    EXPECT_EQ(SysStringLen(b), 1u);
    const char* bytes = reinterpret_cast<const char*>(b);
    EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);
    SysFreeString(b);
}

struct AbsurdLength {
    const char* name;
    BSTR (*allocate)();
};

void PrintTo(const AbsurdLength& c, std::ostream* os) { *os << c.name; }

class BstrAbsurdLength : public testing::TestWithParam<AbsurdLength> {};

TEST_P(BstrAbsurdLength, GivesNull) { EXPECT_EQ(GetParam().allocate(), nullptr); }

// These lengths break 32-bit size arithmetic: 0x80000000 code units are 0x100000000 bytes, which
// wraps to 0, and 0xFFFFFFFF bytes wrap once prefix and terminator are added.
INSTANTIATE_TEST_SUITE_P(
    Lengths, BstrAbsurdLength,
    testing::Values(AbsurdLength{"CodeUnits0x80000000", [] { return SysAllocStringLen(nullptr, 0x80000000u); }},
                    AbsurdLength{"CodeUnits0xFFFFFFFF", [] { return SysAllocStringLen(nullptr, 0xFFFFFFFFu); }},
                    AbsurdLength{"CodeUnits0x40000000", [] { return SysAllocStringLen(nullptr, 0x40000000u); }},
                    AbsurdLength{"Bytes0xFFFFFFFF", [] { return SysAllocStringByteLen(nullptr, 0xFFFFFFFFu); }},
                    AbsurdLength{"Bytes0x80000000", [] { return SysAllocStringByteLen(nullptr, 0x80000000u); }}),
    [](const testing::TestParamInfo<AbsurdLength>& info) { return std::string(info.param.name); });

TEST(Bstr, ReAllocStringFromItsOwnTail) {
    BSTR b = Bstr(u"hello world");
    // The source lies inside the string being replaced, so its text has to be copied before the
    // old block is released.
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(Text(b), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 3));
    EXPECT_EQ(Text(b), u"orl");
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
}

TEST(Bstr, ReAllocStringLenWithoutTextKeepsThePrefix) {
    BSTR b = Bstr(u"abcdef");
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 3));
    EXPECT_EQ(Text(b), u"abc");
    // Growing from 3 to 5 units keeps "abc" and zeroes the two new ones.
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 5));
    EXPECT_EQ(Text(b), std::u16string(u"abc\0\0", 5));
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);
}

TEST(Bstr, ReAllocFailuresLeaveTheStringAlone) {
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
    BSTR b = Bstr(u"keep");
    EXPECT_FALSE(SysReAllocStringLen(&b, nullptr, 0x80000000u));
    EXPECT_EQ(Text(b), u"keep");
    SysFreeString(b);
}

TEST(Bstr, ReAllocToNullTextStoresNullString) {
    BSTR b = Bstr(u"gone");
    // Success with null text leaves a null pointer, so there is nothing left to free.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
}

}  // namespace
