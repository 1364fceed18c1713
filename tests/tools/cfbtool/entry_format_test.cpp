// The field texts ls -l and stat print.
#include "tools/cfbtool/entry_format.h"

#include <gtest/gtest.h>

namespace {

struct ClsidCase {
    const char* name;
    CLSID clsid;
    const char* text;
};

void PrintTo(const ClsidCase& c, std::ostream* os) { *os << c.name; }

class ClsidTextTest : public testing::TestWithParam<ClsidCase> {};

TEST_P(ClsidTextTest, IsTheRegistryForm) { EXPECT_EQ(ClsidText(GetParam().clsid), GetParam().text); }

// The first three fields are printed as numbers, and the eight bytes after them in array order
// with a dash after the second. EveryNibble uses distinct digits, so a swapped byte or a
// lower-case letter would show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClsidTextTest,
    testing::Values(ClsidCase{"Null", CLSID{}, "{00000000-0000-0000-0000-000000000000}"},
                    ClsidCase{"WordDocument",
                              CLSID{0x00020906, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
                              "{00020906-0000-0000-C000-000000000046}"},
                    ClsidCase{"EveryNibble",
                              CLSID{0x1234ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}},
                              "{1234ABCD-EF01-2345-6789-ABCDEF012345}"}),
    [](const testing::TestParamInfo<ClsidCase>& info) { return std::string(info.param.name); });

TEST(EntryFormatTest, TimesAndStateBits) {
    EXPECT_EQ(TimeText(FILETIME{0, 0}), "-");
    // 2024-05-01T13:45:09Z: 133590447090000000 ticks of 100 ns since 1601.
    const unsigned long long ticks = 133590447090000000ULL;
    // FILETIME takes the low 32 bits first, then the high ones. TimeText stops at whole seconds.
    EXPECT_EQ(TimeText(FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}), "2024-05-01T13:45:09Z");
    // 42 is 0x2A, padded to eight digits.
    EXPECT_EQ(StateBitsText(42), "0x0000002A");
}

FILETIME FromTicks(unsigned long long ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct ExactTimeCase {
    const char* name;
    unsigned long long ticks;
    const char* text;
};

void PrintTo(const ExactTimeCase& c, std::ostream* os) { *os << c.name; }

class ExactTimeTest : public testing::TestWithParam<ExactTimeCase> {};

// Writing and then parsing must give the same tick count, down to the last 100 ns.
TEST_P(ExactTimeTest, WritesAndReadsBack) {
    std::string text;
    AppendExactTime(FromTicks(GetParam().ticks), &text);
    EXPECT_EQ(text, GetParam().text);
    // A start value other than zero makes the NotSet row prove that parsing "-" really stores
    // zero.
    FILETIME back{1, 1};
    ASSERT_TRUE(ParseExactTime(text, &back));
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(static_cast<unsigned long long>(back.dwHighDateTime) << 32 | back.dwLowDateTime, GetParam().ticks);
}

// One second is 10,000,000 ticks, hence the seven decimals. Zero means no time, so the table's
// earliest real time is one second into 1601.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExactTimeTest,
    testing::Values(ExactTimeCase{"NotSet", 0, "-"},
                    ExactTimeCase{"WholeSecond", 133590447090000000ULL, "2024-05-01T13:45:09.0000000Z"},
                    ExactTimeCase{"HundredNanoseconds", 133590447091234567ULL, "2024-05-01T13:45:09.1234567Z"},
                    ExactTimeCase{"FirstSecondOf1601", 10000000ULL, "1601-01-01T00:00:01.0000000Z"},
                    ExactTimeCase{"Year9999", 2650467743999999999ULL, "9999-12-31T23:59:59.9999999Z"}),
    [](const testing::TestParamInfo<ExactTimeCase>& info) { return std::string(info.param.name); });

TEST(ExactTimeTest, ReadsShortFractionsAndRefusesOtherForms) {
    FILETIME time{};
    ASSERT_TRUE(ParseExactTime("2024-05-01T13:45:09.5Z", &time));
    // A short fraction is filled up on the right: .5 is 5,000,000 ticks, not 5.
    EXPECT_EQ(static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime,
              133590447095000000ULL);
    ASSERT_TRUE(ParseExactTime("2024-05-01T13:45:09Z", &time));
    // The refused forms include a point without digits, an eighth decimal, hour 24, month 0, a
    // year before 1601 and text after the Z.
    for (const char* bad : {"", "2024-05-01", "2024-05-01T13:45:09", "2024-05-01 13:45:09Z", "2024-05-01T13:45:09.Z",
                            "2024-05-01T13:45:09.12345678Z", "2024-05-01T24:00:00Z", "2024-00-01T00:00:00Z",
                            "1600-12-31T23:59:59Z", "2024-05-01T13:45:09Zx", "--"})
        EXPECT_FALSE(ParseExactTime(bad, &time)) << bad;
}

}  // namespace
