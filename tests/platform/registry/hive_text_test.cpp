/*
 * Tests the conversion between a HiveKey tree and its text directly in memory, without the
 * registry calls or any file. Random trees are written, parsed and compared, which covers
 * combinations nobody would list by hand. Fixed examples then pin the exact output and the looser
 * spellings the parser must accept. The last test covers the name folding that makes lookups
 * ignore case.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/name_folding.h"

namespace {

// Units that stress the text form: escapes, separators, controls, blanks,
// non-ASCII, both halves of surrogate pairs (also unpaired).
const std::u16string kAwkwardUnits = u"aZ0 \t\n\r\"\\%[]=@;,:\x01\x1f\x7f\u00e9\u00ff\u0416\u4e2d\ufeff\xd83d\xde00\xd800\xdc00";

// Builds a name of random length from the awkward units. A key name has at least one unit and no
// backslash, since the backslash separates the names in a path; a value name may be empty or
// contain anything from the set.
std::u16string RandomName(std::mt19937& random, std::size_t max_length, bool key_name) {
    std::uniform_int_distribution<std::size_t> length(key_name ? 1 : 0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, kAwkwardUnits.size() - 1);
    std::u16string name;
    const std::size_t count = length(random);
    // Counts the units kept, not the draws, so a rejected backslash does not shorten the name.
    while (name.size() < count) {
        const char16_t unit = kAwkwardUnits[pick(random)];
        if (!key_name || unit != u'\\') name += unit;
    }
    return name;
}

// Gives a key up to four values and, while depth is above zero, up to four subkeys filled the same
// way. Started with depth 3, the tree has at most 4 + 16 + 64 = 84 keys below the root.
void FillRandomly(HiveKey& key, std::mt19937& random, int depth) {
    std::uniform_int_distribution<int> count(0, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    // Repeated entries weight the draw: type 1 comes up three times in nine and type 4 twice.
    const DWORD types[] = {0, 1, 1, 1, 3, 4, 4, 7, 0x80000000u};
    std::uniform_int_distribution<std::size_t> type_pick(0, std::size(types) - 1);
    for (int i = count(random); i > 0; --i) {
        const std::u16string name = RandomName(random, 12, false);
        // Names do repeat: the empty one alone has a chance of 1 in 13 at each draw. Such a draw
        // is skipped.
        if (key.FindValue(name) != nullptr) continue;
        const DWORD type = types[type_pick(random)];
        // The length is 0 to 9 bytes, and even for type 4. Data that does not fit its type, such
        // as text of odd length or a type 4 value of 6 bytes, must survive the round trip too.
        std::vector<BYTE> data(static_cast<std::size_t>(count(random)) * 2 + (type == 4 ? 0 : count(random) % 2));
        for (auto& b : data) b = static_cast<BYTE>(byte(random));
        if (type == 1 && data.size() >= 2 && i % 2 == 0) {  // often proper text: units then a NUL
            const std::u16string text = RandomName(random, 10, false) + u'\0';
            data.assign(reinterpret_cast<const BYTE*>(text.data()),
                        reinterpret_cast<const BYTE*>(text.data()) + text.size() * 2);
        }
        // Half of the rounds force the proper four bytes; the others keep whatever length was
        // drawn.
        if (type == 4 && i % 2 == 0) data.resize(4);
        key.SetValue(name, type, std::move(data));
    }
    if (depth == 0) return;
    for (int i = count(random); i > 0; --i) {
        std::u16string name = RandomName(random, 8, true);
        if (key.FindSubkey(name) != nullptr) continue;
        FillRandomly(*key.AddSubkey(std::move(name)), random, depth - 1);
    }
}

// Compares values by position, so their order counts, and walks both subkey maps in step.
void ExpectSameTree(const HiveKey& expected, const HiveKey& actual) {
    EXPECT_EQ(actual.name(), expected.name());
    ASSERT_EQ(actual.values().size(), expected.values().size());
    for (std::size_t i = 0; i < expected.values().size(); ++i) {
        EXPECT_EQ(actual.values()[i].name, expected.values()[i].name);
        EXPECT_EQ(actual.values()[i].type, expected.values()[i].type);
        EXPECT_EQ(actual.values()[i].data, expected.values()[i].data);
    }
    // Must stay an ASSERT: with fewer subkeys in actual, the loop below would move its iterator
    // past the end.
    ASSERT_EQ(actual.subkeys().size(), expected.subkeys().size());
    auto it = actual.subkeys().begin();
    for (const auto& [folded, subkey] : expected.subkeys()) {
        EXPECT_EQ(it->first, folded);
        ExpectSameTree(*subkey, *it->second);
        ++it;
    }
}

// The parameter is the seed, so a failing tree can be built again by running that one case.
class RandomHive : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomHive, WrittenTextParsesBackToTheSameTree) {
    std::mt19937 random(GetParam());
    HiveKey tree{std::u16string()};
    FillRandomly(tree, random, 3);
    const std::string text = WriteHive(tree, "HKEY_CURRENT_USER");
    HiveKey parsed{std::u16string()};
    HiveParseError error;
    ASSERT_TRUE(ParseHive(text, &parsed, &error)) << "line " << error.line << ": " << error.message << "\n" << text;
    ExpectSameTree(tree, parsed);
    // Writing the parsed tree again must give identical text, so loading and saving an unchanged
    // hive does not alter it.
    EXPECT_EQ(WriteHive(parsed, "HKEY_CURRENT_USER"), text);
}

// Range leaves out its upper end, so the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomHive, ::testing::Range(1u, 41u));

TEST(HiveText, WritesOneReadableLinePerValue) {
    HiveKey tree{std::u16string()};
    // In a key name only the percent sign of this example is escaped, as %0025; the quotes and the
    // closing bracket stay as they are.
    HiveKey* key = tree.AddSubkey(u"Software")->AddSubkey(u"50% \"off\"]");
    const std::u16string text = u"line1\nC:\\dir \"q\" \u00e9\U0001F600\x01";
    // Type 1 without any bytes lacks even the closing NUL, so it cannot be shown as sz:"" and
    // appears as hex(1): instead.
    key->SetValue(u"", 1, {});
    // The range runs one unit past size() to take in the closing NUL, which the sz form leaves out
    // of the file.
    key->SetValue(u"Text", 1, std::vector<BYTE>(reinterpret_cast<const BYTE*>(text.c_str()),
                                                reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1)));
    // The bytes are little-endian: 2a 00 00 80 reads as 0x8000002a.
    key->SetValue(u"n=\"1\"", 4, {0x2a, 0, 0, 0x80});
    key->SetValue(u"Bin", 3, {0, 0xff});
    key->SetValue(u"Multi", 7, {});
    const std::string written = WriteHive(tree, "HKEY_USERS");
    // Starts at the section of the root key, whose path is empty, and so leaves out the heading
    // comment, whose start is checked below.
    EXPECT_EQ(written.substr(written.find("\n[]")),
              "\n[]\n"
              "\n[Software]\n"
              "\n[Software\\50%0025 \"off\"]]\n"
              "@=hex(1):\n"
              "\"Text\"=sz:\"line1\\nC:\\\\dir \\\"q\\\" \xC3\xA9\xF0\x9F\x98\x80\\u0001\"\n"
              "\"n=\\\"1\\\"\"=dword:8000002a\n"
              "\"Bin\"=hex:00,ff\n"
              "\"Multi\"=hex(7):\n");
    EXPECT_EQ(written.rfind("; Tarvix registry hive HKEY_USERS\n", 0), 0u);
}

struct AcceptedCase {
    const char* label;
    std::string text;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.label; }

class AcceptedText : public ::testing::TestWithParam<AcceptedCase> {};

// Each text is a different spelling of the same small tree, so one body can check them all.
TEST_P(AcceptedText, ParsesToKeyKWithValueAOfOneByte) {
    HiveKey tree{std::u16string()};
    HiveParseError error;
    ASSERT_TRUE(ParseHive(GetParam().text, &tree, &error)) << "line " << error.line << ": " << error.message;
    const HiveKey* key = tree.FindSubkey(u"K");
    ASSERT_NE(key, nullptr);
    const HiveValue* value = key->FindValue(u"A");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, 3u);
    EXPECT_EQ(value->data, std::vector<BYTE>{0x5a});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedText,
    ::testing::Values(AcceptedCase{"Plain", "[K]\n\"A\"=hex:5a\n"},
                      AcceptedCase{"CrLfLineEnds", "[K]\r\n\"A\"=hex:5a\r\n"},
                      AcceptedCase{"ByteOrderMark", "\xEF\xBB\xBF[K]\n\"A\"=hex:5a\n"},
                      AcceptedCase{"NoFinalNewline", "[K]\n\"A\"=hex:5a"},
                      AcceptedCase{"IndentedAndTrailingBlanks", "  [K]\t\n\t\"A\"=hex:5A  \n"},
                      AcceptedCase{"CommentsAndBlankLines", "; c\n\n[K]\n  ; c\n\"A\"=hex:5a\n\n"},
                      AcceptedCase{"ExplicitTypeThree", "[K]\n\"A\"=hex(3):5a\n"},
                      AcceptedCase{"ParentListedAfterChild", "[K\\L]\n[K]\n\"A\"=hex:5a\n"},
                      AcceptedCase{"EscapedNameUnits", "[%004b]\n\"\\u0041\"=hex:5a\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HiveText, DefaultValueWrittenEitherWayIsOneValue) {
    HiveKey tree{std::u16string()};
    HiveParseError error;
    EXPECT_FALSE(ParseHive("[K]\n@=sz:\"1\"\n\"\"=sz:\"2\"\n", &tree, &error));
    EXPECT_EQ(error.line, 3u);
}

TEST(NameFolding, FoldingIsIdempotentAndMatchesUpperCase) {
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const char16_t folded = FoldNameUnit(static_cast<char16_t>(unit));
        ASSERT_EQ(FoldNameUnit(folded), folded) << std::hex << static_cast<unsigned>(unit);
    }
    // Includes pairs that are not a fixed distance apart: U+00FF goes up to U+0178, and the final
    // sigma U+03C2 folds to the ordinary capital U+03A3.
    EXPECT_EQ(FoldName(u"abc\u00e0\u00ff\u0101\u013a\u03c2\u0451\uff41"), u"ABC\u00c0\u0178\u0100\u0139\u03a3\u0401\uff21");
}

}  // namespace
