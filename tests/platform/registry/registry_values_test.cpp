/*
 * Writes one value of each listed kind and reads it back twice, the second time after ForgetCache,
 * to show that type and bytes survive storage exactly. ValueCases supplies the table, and
 * ValueRoundTrip runs one test for each entry, named after its label.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "tests/platform/registry/registry_fixture.h"

namespace {

// The data is kept as raw bytes, so a case can hold text with no NUL, an odd byte count or a DWORD
// that is too short.
struct ValueCase {
    const char* label;
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.label; }

// Type and content need not agree: a REG_DWORD of two bytes or a REG_SZ of three must come back
// unaltered, not padded or cut. Name and text cases include quotes, line breaks and percent signs,
// which a text file has to escape.
std::vector<ValueCase> ValueCases() {
    const std::u16string odd_name = u"a\\b\"c=d]e[f\nnewline\ttab%25;x \u00e9\u4e2d\U0001F600";
    return {
        {"TextValue", u"Text", REG_SZ, TextBytes(u"hello world")},
        {"DefaultValueEmptyText", u"", REG_SZ, TextBytes(u"")},
        {"TextWithEscapes", u"Escapes", REG_SZ, TextBytes(u"C:\\dir\\\"quoted\"\r\n=[]@;%")},
        {"NonAsciiText", u"Unicode", REG_SZ, TextBytes(u"\u00e4\u00f6\u00fc \u0416 \u4e2d\u6587 \U0001F600")},
        {"TextWithEmbeddedNul", u"Nul", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}},
        {"UnterminatedText", u"NoNul", REG_SZ, {'a', 0, 'b', 0}},
        {"OddSizedText", u"Odd", REG_SZ, {'a', 0, 'b'}},
        {"LoneSurrogateText", u"Lone", REG_SZ, {0x00, 0xD8, 'x', 0, 0, 0}},
        {"Dword", u"Count", REG_DWORD, {0x2a, 0, 0, 0}},
        {"DwordAllBits", u"Max", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {"ShortDword", u"Short", REG_DWORD, {1, 2}},
        {"BinaryWithNuls", u"Blob", REG_BINARY, {0, 1, 0, 0xff, 0, 0x7f}},
        {"EmptyBinary", u"Empty", REG_BINARY, {}},
        {"NoneType", u"None", REG_NONE, {9, 8}},
        {"OtherType", u"Multi", 7, {'a', 0, 0, 0, 0, 0}},
        {"HugeTypeNumber", u"Huge", 0xfedcba98, {1}},
        {"OddCharactersInName", odd_name, REG_SZ, TextBytes(u"x")},
        {"LongestName", std::u16string(16383, u'n'), REG_BINARY, {1, 2, 3}},
        {"LargeData", u"Large", REG_BINARY, std::vector<BYTE>(100000, 0xab)},
    };
}

class ValueRoundTrip : public RegistryTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRoundTrip, ReadsBackSameTypeAndBytesBeforeAndAfterReload) {
    const ValueCase& c = GetParam();
    HKEY key = CreateKey(u"Software\\Tarvix\\Test");
    ASSERT_EQ(RegSetValueEx(key, c.name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    // The first pass reads before the cache is dropped and the second after. The same handle
    // serves both, so it has to stay usable across ForgetCache.
    for (int pass = 0; pass < 2; ++pass) {
        DWORD type = 0;
        LONG rc = 0;
        const std::vector<BYTE> read = QueryBytes(key, c.name.c_str(), &type, &rc);
        ASSERT_EQ(rc, ERROR_SUCCESS) << "pass " << pass;
        EXPECT_EQ(type, c.type) << "pass " << pass;
        EXPECT_EQ(read, c.data) << "pass " << pass;
        ForgetCache();
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueRoundTrip, ::testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
