/*
 * Checks the text form of element names and paths in both directions, mostly through tables of
 * cases. Names are first written and read back, then read from text that the writer would not
 * produce, including malformed text. The path tests build on that: the text is split at slashes,
 * each part is unescaped, and a part may end in an entry escape. The last test starts from a path
 * and requires its text to read back as the same path.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/cfbtool/path_escape.h"

namespace {

// `written` is the one spelling EscapeName must produce for `element`, and it must also read back
// to it.
struct EscapeCase {
    const char* name;
    std::u16string element;
    std::string written;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeNameTest : public ::testing::TestWithParam<EscapeCase> {};

// Checks both directions on the same row, so a change to the writer that the reader does not
// follow fails here.
TEST_P(EscapeNameTest, WritesTheNameAndReadsItBack) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(EscapeName(c.element), c.written);
    std::u16string read;
    std::string error;
    ASSERT_TRUE(UnescapeName(c.written, &read, &error)) << error;
    EXPECT_EQ(read, c.element);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeNameTest,
    ::testing::Values(EscapeCase{"Plain", u"Item 1", "Item 1"},
                      EscapeCase{"SummaryInformation", u"\x05SummaryInformation", "\\x05SummaryInformation"},
                      EscapeCase{"CompObj", u"\x01" u"CompObj", "\\x01CompObj"},
                      EscapeCase{"Backslash", u"a\\b", "a\\\\b"}, EscapeCase{"Slash", u"a/b", "a\\x2Fb"},
                      EscapeCase{"Delete", u"a\x7F", "a\\x7F"}, EscapeCase{"C1Control", u"\x85x", "\\x85x"},
                      EscapeCase{"Latin1Letter", u"caf\u00E9", "caf\xC3\xA9"},
                      EscapeCase{"Greek", u"\u0394\u03BF\u03BA", "\xCE\x94\xCE\xBF\xCE\xBA"},
                      EscapeCase{"Japanese", u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
                      EscapeCase{"InstallerNames", u"\u3800\u4840", "\xE3\xA0\x80\xE4\xA1\x80"},
                      EscapeCase{"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      EscapeCase{"LoneSurrogate", u"\xD800x", "\\uD800x"},
                      EscapeCase{"ZeroWidthSpace", u"a\u200Bb", "a\\u200Bb"},
                      EscapeCase{"Noncharacter", u"\uFFFE", "\\uFFFE"}, EscapeCase{"Dot", u".", "\\x2E"},
                      EscapeCase{"DotDot", u"..", "\\x2E."}, EscapeCase{"ThreeDots", u"...", "..."},
                      EscapeCase{"Backslash05", u"\\\x05", "\\\\\\x05"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// `element` is compared only when `valid` is true, so the refused rows leave it empty.
struct UnescapeCase {
    const char* name;
    std::string written;
    bool valid;
    std::u16string element;
};

void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }

class UnescapeNameTest : public ::testing::TestWithParam<UnescapeCase> {};

// Covers the reader alone. It accepts more than EscapeName writes, so these rows cannot go into
// the round-trip table above.
TEST_P(UnescapeNameTest, AcceptsEveryEscapeAndRefusesMalformedText) {
    const UnescapeCase& c = GetParam();
    std::u16string read;
    std::string error;
    EXPECT_EQ(UnescapeName(c.written, &read, &error), c.valid);
    if (c.valid) {
        EXPECT_EQ(read, c.element);
    } else {
        // A refusal must also explain itself, though the wording is left open.
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnescapeNameTest,
    ::testing::Values(UnescapeCase{"LowerCaseHex", "\\x0a\\u00e9", true, u"\n\u00E9"},
                      UnescapeCase{"EscapedPrintable", "\\x41B", true, u"AB"},
                      UnescapeCase{"UnknownEscape", "a\\q", false, u""},
                      UnescapeCase{"ShortHex", "\\x4", false, u""}, UnescapeCase{"ShortUnicode", "\\u12", false, u""},
                      UnescapeCase{"TrailingBackslash", "a\\", false, u""}, UnescapeCase{"Empty", "", false, u""},
                      UnescapeCase{"TruncatedUtf8", "\xC3", false, u""},
                      UnescapeCase{"OverlongUtf8", "\xC0\xAF", false, u""},
                      UnescapeCase{"EncodedLoneHighSurrogate", "a\xED\xA0\x80", true, u"a\xD800"},
                      UnescapeCase{"EncodedLoneLowSurrogate", "\xED\xB0\x80" "b", true, u"\xDC00" u"b"},
                      UnescapeCase{"EncodedSurrogatePair", "\xED\xA0\x80\xED\xB0\x80", false, u""},
                      UnescapeCase{"EntryEscapeInAName", "a\\#3", false, u""}),
    [](const ::testing::TestParamInfo<UnescapeCase>& info) { return std::string(info.param.name); });

// `path` is compared for valid rows only. An empty one means the root when `valid` is true.
struct PathCase {
    const char* name;
    std::string text;
    bool valid;
    ElementPath path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ParsePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ParsePathTest, SplitsAtSlashes) {
    const PathCase& c = GetParam();
    ElementPath path;
    std::string error;
    EXPECT_EQ(ParsePath(c.text, &path, &error), c.valid);
    if (c.valid) {
        EXPECT_EQ(path, c.path);
    }
}

// Splitting comes before unescaping, so "a\x2Fb" stays one element named "a/b". A single slash at
// the end adds no element, but an empty name between two slashes is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ParsePathTest,
    ::testing::Values(PathCase{"Root", "/", true, {}}, PathCase{"Nested", "/Data/Item 1", true, {u"Data", u"Item 1"}},
                      PathCase{"TrailingSlash", "/Data/", true, {u"Data"}},
                      PathCase{"EscapedNames", "/\\x05Summary/a\\x2Fb", true, {u"\x05Summary", u"a/b"}},
                      PathCase{"Relative", "Data", false, {}}, PathCase{"Empty", "", false, {}},
                      PathCase{"EmptyName", "/a//b", false, {}}, PathCase{"BadEscape", "/a\\z", false, {}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// The entry escape: the child with that directory entry, with or without
// the name typed before it, only at the end of a name.
TEST(ParsePath, ReadsEntryEscapes) {
    const struct {
        const char* name;
        std::string text;
        bool valid;
        // An element given by its entry alone has an empty name, and one given by name alone
        // carries PathName::kByName as its entry.
        std::vector<std::pair<std::u16string, std::uint32_t>> path;  // names and entries
    } cases[] = {
        {"NameAndEntry", "/many/item01\\#27", true, {{u"many", PathName::kByName}, {u"item01", 27}}},
        {"EntryAlone", "/\\#5/x", true, {{u"", 5}, {u"x", PathName::kByName}}},
        {"EscapedNameAndEntry", "/a\\x00b\\#7", true, {{std::u16string(u"a\0b", 3), 7}}},
        {"EscapedBackslashIsNoEntry", "/a\\\\#7", true, {{u"a\\#7", PathName::kByName}}},
        {"Largest", "/\\#4294967294", true, {{u"", 4294967294u}}},
        {"PastThirtyTwoBits", "/\\#4294967295", false, {}},
        {"NoDigits", "/a\\#", false, {}},
        {"NotAtTheEnd", "/a\\#3b", false, {}},
        {"Signed", "/a\\#-3", false, {}},
    };
    // "\\#" after an escaped backslash is plain text: in "/a\\#7" the first two backslashes make
    // one, and "#7" is part of the name. The row with a NUL passes the length 3 explicitly, since
    // the string would otherwise end after "a". The largest entry accepted is 4294967294, and the
    // next number is refused although it still fits in 32 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementPath path;
        std::string error;
        ASSERT_EQ(ParsePath(c.text, &path, &error), c.valid) << error;
        if (!c.valid) {
            // The message must blame the entry escape, which shows that the row was not refused
            // for some other reason.
            EXPECT_NE(error.find("entry escape"), std::string::npos) << error;
            continue;
        }
        // The loop below indexes both lists, so their sizes must match before it runs.
        ASSERT_EQ(path.size(), c.path.size());
        for (std::size_t i = 0; i < path.size(); ++i) {
            // Name and entry are compared separately, so a failure shows which of the two is
            // wrong.
            EXPECT_EQ(std::u16string(path[i]), c.path[i].first);
            EXPECT_EQ(path[i].entry, c.path[i].second);
        }
        // This holds because the valid rows are already spelled the way the writer spells them; a
        // row with lower-case hex would fail here.
        EXPECT_EQ(FormatPath(path), c.text) << "written back as read";
    }
}

// Starts from names that each need care: a leading control, a backslash, the name ".." and a
// character beyond ASCII. The empty path has to be written as "/", since an empty text is not a
// path.
TEST(FormatPath, IsReadBackAsTheSamePath) {
    const ElementPath path{u"\x01" u"Ole", u"a\\b", u"..", u"\u65E5"};
    const std::string text = FormatPath(path);
    EXPECT_EQ(text, "/\\x01Ole/a\\\\b/\\x2E./\xE6\x97\xA5");
    ElementPath read;
    std::string error;
    ASSERT_TRUE(ParsePath(text, &read, &error));
    EXPECT_EQ(read, path);
    EXPECT_EQ(FormatPath({}), "/");
}

}  // namespace
