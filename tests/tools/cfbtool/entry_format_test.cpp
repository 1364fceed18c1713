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
    EXPECT_EQ(TimeText(FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}), "2024-05-01T13:45:09Z");
    EXPECT_EQ(StateBitsText(42), "0x0000002A");
}

}  // namespace
