// The manifest's lines and the file names extract chooses.
#include "tools/cfbtool/manifest.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// One table row: the limit and position given to a FolderNames, then the element names passed to
// it in order. `files` holds the expected result at the same index as its element, so the two
// lists must be equally long.
struct NamesCase {
    const char* name;
    std::size_t max_bytes;
    bool top;
    std::vector<std::u16string> elements;
    std::vector<std::string> files;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

// The parameter carries everything a case needs, so the fixture adds no members. PrintTo above
// makes gtest print the case's name instead of its bytes.
class FolderNamesTest : public testing::TestWithParam<NamesCase> {};

// A single FolderNames serves the whole case, since each choice depends on the names it has
// already given out. Reordering a row's elements therefore changes the expected files.
TEST_P(FolderNamesTest, ChoosesUsableDistinctNames) {
    FolderNames names(GetParam().max_bytes, GetParam().top);
    std::vector<std::string> chosen;
    for (const std::u16string& element : GetParam().elements) chosen.push_back(names.Choose(element));
    EXPECT_EQ(chosen, GetParam().files);
    // The limit counts UTF-8 bytes rather than characters, and the "~N" ending has to fit within
    // it too.
    for (const std::string& file : chosen) EXPECT_LE(file.size(), GetParam().max_bytes);
}

// A name that collides gets "~2", then higher numbers until it is free, with case ignored
// throughout. "data" becomes "data~3" because "data~2" would equal "DATA~2" but for case, and "A"
// skips "A~2" because "a~2" is taken. The two length rows show how much of the start is kept: a
// limit of 20 leaves 4 bytes, "abcd", while 21 would leave 5, which would split the third two-byte
// "é", so only two stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderNamesTest,
    testing::Values(
        NamesCase{"PlainNamesStayAsWritten", 255, false, {u"Data", u"\u0005Summary", u"日本"},
                  {"Data", "\\x05Summary", "日本"}},
        NamesCase{"DotsAndSlashAreEscaped", 255, false, {u".", u"..", u"a/b"}, {"\\x2E", "\\x2E.", "a\\x2Fb"}},
        NamesCase{"ManifestNameIsTakenAtTheTopOnly", 255, true, {u".cfbtool-manifest"}, {".cfbtool-manifest~2"}},
        NamesCase{"ManifestNameBelowTheTop", 255, false, {u".cfbtool-manifest"}, {".cfbtool-manifest"}},
        NamesCase{"EqualButForAsciiCase", 255, false, {u"Data", u"DATA", u"data"}, {"Data", "DATA~2", "data~3"}},
        NamesCase{"EqualButForCaseBeyondAscii", 255, false, {u"K1", u"\u212A1", u"Ä", u"ä"},
                  {"K1", "\u212A1~2", "Ä", "ä~2"}},
        NamesCase{"TooLongKeepsItsStart", 20, false, {u"abcdefghijklmnopqrstuvwxyz"}, {"abcd~2"}},
        NamesCase{"TooLongCutsOnACharacter", 21, false, {u"ééééééééééé"}, {"éé~2"}},
        NamesCase{"EmptyName", 255, false, {u""}, {"~2"}},
        NamesCase{"FallbackAvoidsTakenNames", 255, false, {u"a~2", u"a", u"A"}, {"a~2", "a", "A~3"}}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// Fills the fields with values that show mistakes: a control character that needs escaping, a
// class id whose bytes differ within each part, and state bits with the top bit set. `created` is
// left unset, so the line must show "-" for it.
ManifestEntry SampleEntry() {
    ManifestEntry entry;
    entry.path = {u"Dir", u"\u0005Summary"};
    entry.file = "Dir/\\x05Summary";
    entry.type = STGTY_STORAGE;
    entry.clsid = CLSID{0x1234ABCD, 0xEF01, 0x2345, {0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}};
    entry.state_bits = 0xDEADBEEF;
    // A FILETIME counts steps of 100 ns since 1601, so the last seven digits, 1234567, are the
    // fraction of a second in the expected text.
    const unsigned long long ticks = 133590447091234567ULL;
    // The first cast keeps the low 32 bits and the shift brings down the high ones, in the order
    // FILETIME declares them.
    entry.modified = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return entry;
}

TEST(ManifestLineTest, RoundTripsEveryField) {
    const ManifestEntry entry = SampleEntry();
    const std::string line = FormatManifestLine(entry);
    EXPECT_EQ(line,
              "/Dir/\\x05Summary\tDir/\\x05Summary\tstorage\t{1234ABCD-EF01-2345-6789-ABCDEF012345}\t0xDEADBEEF\t"
              "2024-05-01T13:45:09.1234567Z\t-");
    ManifestEntry back;
    std::string error;
    // An assertion, so that the fields are not compared after a failed parse.
    ASSERT_TRUE(ParseManifestLine(line, &back, &error)) << error;
    EXPECT_EQ(back.path, entry.path);
    EXPECT_EQ(back.file, entry.file);
    EXPECT_EQ(back.type, entry.type);
    EXPECT_EQ(std::memcmp(&back.clsid, &entry.clsid, sizeof entry.clsid), 0);
    EXPECT_EQ(back.state_bits, entry.state_bits);
    EXPECT_EQ(back.modified.dwLowDateTime, entry.modified.dwLowDateTime);
    EXPECT_EQ(back.modified.dwHighDateTime, entry.modified.dwHighDateTime);
    // The OR of both halves is zero only if each is zero: "-" reads back as a zero time.
    EXPECT_EQ(back.created.dwLowDateTime | back.created.dwHighDateTime, 0u);
}

// `error` is a part of the expected message, not the whole of it: either the field's label or the
// number of fields found.
struct BadLineCase {
    const char* name;
    const char* line;
    const char* error;
};

void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }

class BadManifestLineTest : public testing::TestWithParam<BadLineCase> {};

TEST_P(BadManifestLineTest, IsRefusedWithItsField) {
    ManifestEntry entry;
    std::string error;
    EXPECT_FALSE(ParseManifestLine(GetParam().line, &entry, &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// a variable could not stand between them.
#define CLSID0 "{00000000-0000-0000-0000-000000000000}"
// A valid line has seven fields separated by tabs. An empty line still counts as one field, hence
// "found 1". The other rows break a single field or the tie between two: the root may not name a
// file such as "a" or be a stream, while any other element needs a file. A FILETIME starts at
// 1601, so the year 1500 has no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifestLineTest,
    testing::Values(BadLineCase{"Empty", "", "found 1"},
                    BadLineCase{"OneFieldTooMany", "/a\ta\tstream\t" CLSID0 "\t0x00000000\t-\t-\t-", "found 8"},
                    BadLineCase{"RelativePath", "a\ta\tstream\t" CLSID0 "\t0x00000000\t-\t-", "path: "},
                    BadLineCase{"RootWithAFile", "/\ta\tstorage\t" CLSID0 "\t0x00000000\t-\t-", "file: "},
                    BadLineCase{"ElementWithoutAFile", "/a\t\tstream\t" CLSID0 "\t0x00000000\t-\t-", "file: "},
                    BadLineCase{"RootAsAStream", "/\t.\tstream\t" CLSID0 "\t0x00000000\t-\t-", "type: "},
                    BadLineCase{"UnknownType", "/a\ta\tlink\t" CLSID0 "\t0x00000000\t-\t-", "type: "},
                    BadLineCase{"ClsidWithoutBraces",
                                "/a\ta\tstream\t00000000-0000-0000-0000-000000000000\t0x00000000\t-\t-", "clsid: "},
                    BadLineCase{"ShortStateBits", "/a\ta\tstream\t" CLSID0 "\t0x0\t-\t-", "state bits: "},
                    BadLineCase{"TimeWithoutZone", "/a\ta\tstream\t" CLSID0 "\t0x00000000\t2024-05-01T13:45:09\t-",
                                "time: "},
                    BadLineCase{"TimeMonth13", "/a\ta\tstream\t" CLSID0 "\t0x00000000\t2024-13-01T13:45:09Z\t-",
                                "time: "},
                    BadLineCase{"TimeBefore1601", "/a\ta\tstream\t" CLSID0 "\t0x00000000\t1500-01-01T00:00:00Z\t-",
                                "time: "}),
    [](const testing::TestParamInfo<BadLineCase>& info) { return std::string(info.param.name); });

}  // namespace
