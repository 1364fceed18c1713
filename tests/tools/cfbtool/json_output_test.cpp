// The JSON texts of ls --json and stat --json.
#include "tools/cfbtool/json_output.h"

#include <gtest/gtest.h>

namespace {

// The expected text includes the surrounding quotes, which AppendJsonName writes itself.
struct NameCase {
    const char* name;
    std::u16string element;
    const char* json;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class JsonNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(JsonNameTest, IsTheNamesText) {
    std::string out;
    AppendJsonName(GetParam().element, &out);
    EXPECT_EQ(out, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNameTest,
    testing::Values(NameCase{"Plain", u"Workbook", "\"Workbook\""},
                    NameCase{"ControlCharacters", u"\u0005Summary\u001F\u007F", "\"\\u0005Summary\\u001f\\u007f\""},
                    NameCase{"ShortEscapes", u"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
                    NameCase{"QuoteAndBackslash", u"say \"hi\\\"", "\"say \\\"hi\\\\\\\"\""},
                    NameCase{"NonAscii", u"日本語 Ελληνικά", "\"日本語 Ελληνικά\""},
                    NameCase{"SurrogatePair", u"\U0001F600", "\"\U0001F600\""},
                    NameCase{"LoneHighSurrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, "\"a\\ud800b\""},
                    NameCase{"LoneLowSurrogate", std::u16string{char16_t(0xDC00)}, "\"\\udc00\""},
                    NameCase{"ReversedPair", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
                             "\"\\udc00\\ud800\""},
                    NameCase{"Empty", u"", "\"\""}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(JsonTextTest, ReplacesInvalidUtf8) {
    std::string out;
    // This function takes UTF-8, where the byte FF is not valid, so it becomes U+FFFD. The literal
    // is split to keep b out of the hex escape.
    AppendJsonText("a\xFF" "b\"", &out);
    EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\\\"\"");
}

TEST(EntryJsonTest, HasEveryField) {
    STATSTG stat{};
    stat.type = STGTY_STORAGE;
    stat.clsid = CLSID{0x00020906, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    stat.grfStateBits = 42;
    const unsigned long long ticks = 133590447091234567ULL;
    stat.mtime = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    std::string out;
    AppendEntryJson(stat, {u"Dir", u"\u0005Sub"}, true, &out);
    EXPECT_EQ(out,
              "{\"path\": \"/Dir/\\\\x05Sub\", \"name\": \"\\u0005Sub\", \"type\": \"storage\", \"size\": 0, "
              "\"clsid\": \"{00020906-0000-0000-C000-000000000046}\", \"state_bits\": 42, "
              "\"modified\": \"2024-05-01T13:45:09.1234567Z\", \"created\": null, \"accessed\": null}");
    // The function appends, so the earlier object must go first, or its "accessed" field would be
    // found below.
    out.clear();
    // An empty path stands for the root, shown as "/" with an empty name. Passing false leaves out
    // the accessed field.
    AppendEntryJson(stat, {}, false, &out);
    EXPECT_NE(out.find("\"path\": \"/\", \"name\": \"\""), std::string::npos) << out;
    EXPECT_EQ(out.find("accessed"), std::string::npos) << out;
}

}  // namespace
