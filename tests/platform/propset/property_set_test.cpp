// The codec on hand-built streams: every type, the code pages, the padding
// rules, the dictionary forms, damage, and what writing keeps.
#include "platform/propset/property_set.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/propset/code_page.h"
#include "platform/propset/property_edit.h"
#include "platform/propset/property_names.h"
#include "platform/propset/value_text.h"
#include "tests/platform/propset/property_stream_builder.h"

namespace {

using namespace propset;
using namespace propset_test;

// Builds property-set streams byte by byte, decodes them, and checks the values, names and damage
// texts that come out. The writing tests mostly decode a stream, edit the set, encode it together
// with the original stream, and decode the result again, so that both the change and everything
// left alone can be checked. Tables of cases cover value types, dictionary forms, kinds of damage
// and texts to parse. Several helpers patch or slice streams at fixed positions, which hold only
// for a stream with one section, whose section starts at byte 48.
constexpr GUID kOther{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The value takes two bytes, and the extra zero pair pads it to a multiple of 4.
std::string CodePage(std::uint16_t cp) { return Typed(VT_I2, U16(cp) + U16(0)); }

// Builds from numbers so that zero bytes are kept; a string literal turned into a std::string
// would end at the first zero.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// A one-section stream: code page, then property 2 holding `value`.
std::string OneValue(std::uint16_t cp, const std::string& value) {
    // The code page comes first, so the value under test is always the second property. Second()
    // depends on this order.
    return BuildStream({{kOther, {{kCodePageId, CodePage(cp)}, {2, value}}}});
}

Value Number(VARTYPE type, std::int64_t integer) {
    Value value;
    value.type = type;
    value.integer = integer;
    return value;
}

// Sets only the type; the caller fills in the text, bounds or items that the type needs.
Value Empty(VARTYPE type) {
    Value value;
    value.type = type;
    return value;
}

// Looks at the sections first and at the set as a whole only if none of them reports damage.
std::string FirstDamageOf(const PropertySet& set) {
    for (const Section& section : set.sections) {
        if (!section.damage.empty()) return section.damage[0];
    }
    return set.damage.empty() ? "" : set.damage[0];
}

// Uses at(), so a decode that yields too few properties raises an exception and does not read out
// of range.
const Property& Second(const PropertySet& set) { return set.sections.at(0).properties.at(1); }

struct TypeCase {
    const char* name;
    std::uint16_t code_page;
    std::string stored;  // the typed value, canonical (so it encodes back the same)
    VARTYPE type;
    const char* shown;
};

class DecodesType : public ::testing::TestWithParam<TypeCase> {};

// Checks both directions. The stored bytes must be in canonical form, with zero padding, because
// encoding the decoded value has to reproduce them exactly.
TEST_P(DecodesType, ShowsTheValueAndEncodesTheSameBytes) {
    const TypeCase& c = GetParam();
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(OneValue(c.code_page, c.stored), &set), DecodeResult::kDecoded)
        << (set.sections.empty() || set.sections[0].damage.empty() ? "" : set.sections[0].damage[0]);
    const Property& property = Second(set);
    EXPECT_EQ(property.value.type, c.type);
    EXPECT_EQ(FormatValue(property.value, false), c.shown);
    std::string encoded;
    std::string error;
    ASSERT_TRUE(EncodeValue(property.value, c.code_page, &encoded, &error)) << error;
    EXPECT_EQ(encoded, c.stored);
}

// 3.25 has an exact binary form in both float and double, so the R4 and R8 cases can share it and
// print it without rounding.
const double kPi = 3.25;
// Copies the bytes in the machine's own order, which is the stored order on a little-endian
// machine.
std::string R8Bytes(double d) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &d, 8);
    return s;
}

// The counts follow the type. An LPSTR counts bytes with the terminator, so "café" in code page
// 1252 has 5 and is padded to 8; in UTF-16 "hi" has 6. An LPWSTR counts characters, so "ok" has 3.
// A CF size of 6 covers a 4-byte format and 2 bytes of data. A CY is a number of ten-thousandths:
// 123456 is 12.3456. An array lists its element type, the number of dimensions, a count and a
// lower bound for each dimension, and then the elements.
INSTANTIATE_TEST_SUITE_P(
    Types, DecodesType,
    ::testing::Values(
        TypeCase{"I1", 1252, Typed(VT_I1, Bytes({0xFE, 0, 0, 0})), VT_I1, "-2"},
        TypeCase{"UI1", 1252, Typed(VT_UI1, Bytes({0xFE, 0, 0, 0})), VT_UI1, "254"},
        TypeCase{"I2PaddedToFour", 1252, Typed(VT_I2, Bytes({0xFF, 0xFF, 0, 0})), VT_I2, "-1"},
        TypeCase{"UI2", 1252, Typed(VT_UI2, Bytes({0xFF, 0xFF, 0, 0})), VT_UI2, "65535"},
        TypeCase{"I4", 1252, Typed(VT_I4, U32(0xFFFFFFF6)), VT_I4, "-10"},
        TypeCase{"UI4", 1252, Typed(VT_UI4, U32(0xFFFFFFF6)), VT_UI4, "4294967286"},
        TypeCase{"INT", 1252, Typed(VT_INT, U32(7)), VT_INT, "7"},
        TypeCase{"UINT", 1252, Typed(VT_UINT, U32(7)), VT_UINT, "7"},
        TypeCase{"ERROR", 1252, Typed(VT_ERROR, U32(0x80004005)), VT_ERROR, "-2147467259"},
        TypeCase{"I8", 1252, Typed(VT_I8, U32(0xFFFFFFFF) + U32(0xFFFFFFFF)), VT_I8, "-1"},
        TypeCase{"UI8", 1252, Typed(VT_UI8, U32(0xFFFFFFFF) + U32(0xFFFFFFFF)), VT_UI8, "18446744073709551615"},
        TypeCase{"BoolTrueIsFFFF", 1252, Typed(VT_BOOL, Bytes({0xFF, 0xFF, 0, 0})), VT_BOOL, "true"},
        TypeCase{"BoolFalse", 1252, Typed(VT_BOOL, Bytes({0, 0, 0, 0})), VT_BOOL, "false"},
        TypeCase{"R4", 1252, Typed(VT_R4, Bytes({0, 0, 0x50, 0x40})), VT_R4, "3.25"},
        TypeCase{"R8", 1252, Typed(VT_R8, R8Bytes(kPi)), VT_R8, "3.25"},
        TypeCase{"CY", 1252, Typed(VT_CY, U32(123456) + U32(0)), VT_CY, "12.3456"},
        TypeCase{"DATE", 1252, Typed(VT_DATE, R8Bytes(45000.5)), VT_DATE, "2023-03-15T12:00:00"},
        // 2024-05-06T07:08:09Z plus 0.5 s.
        TypeCase{"FILETIME", 1252, Typed(VT_FILETIME, U32(0x26B8DDC0) + U32(0x01DA9F84)), VT_FILETIME,
                 "2024-05-06T07:08:09.5Z"},
        TypeCase{"LPSTR1252", 1252, Typed(VT_LPSTR, U32(5) + "caf\xE9" + Bytes({0, 0, 0, 0})), VT_LPSTR, "caf\xC3\xA9"},
        TypeCase{"LPSTREmpty", 1252, Typed(VT_LPSTR, U32(1) + Bytes({0, 0, 0, 0})), VT_LPSTR, ""},
        TypeCase{"BSTR", 1252, Typed(VT_BSTR, U32(3) + "ab" + Bytes({0, 0})), VT_BSTR, "ab"},
        TypeCase{"LPSTRUtf8", 65001, Typed(VT_LPSTR, U32(4) + "\xC3\xA9!" + Bytes({0})), VT_LPSTR, "\xC3\xA9!"},
        TypeCase{"LPSTRUtf16CountsBytes", 1200, Typed(VT_LPSTR, U32(6) + Bytes({'h', 0, 'i', 0, 0, 0, 0, 0})),
                 VT_LPSTR, "hi"},
        TypeCase{"LPSTRUtf16BigEndian", 1201, Typed(VT_LPSTR, U32(6) + Bytes({0, 'h', 0, 'i', 0, 0, 0, 0})),
                 VT_LPSTR, "hi"},
        TypeCase{"LPSTRShiftJis", 932, Typed(VT_LPSTR, U32(5) + Bytes({0x93, 0xFA, 0x96, 0x7B, 0, 0, 0, 0})),
                 VT_LPSTR, "\xE6\x97\xA5\xE6\x9C\xAC"},
        TypeCase{"LPWSTRCountsCharacters", 1252, Typed(VT_LPWSTR, U32(3) + Bytes({'o', 0, 'k', 0, 0, 0, 0, 0})),
                 VT_LPWSTR, "ok"},
        TypeCase{"BLOB", 1252, Typed(VT_BLOB, U32(3) + Bytes({1, 2, 3, 0})), VT_BLOB, "3 bytes: 01 02 03"},
        TypeCase{"CF", 1252, Typed(VT_CF, U32(6) + U32(0xFFFFFFFF) + Bytes({9, 8, 0, 0})), VT_CF,
                 "clipboard format -1, 2 bytes: 09 08"},
        TypeCase{"CLSID", 1252,
                 Typed(VT_CLSID, Bytes({0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B,
                                        0x27, 0xB3, 0xD9})),
                 VT_CLSID, "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"},
        TypeCase{"EMPTY", 1252, Typed(VT_EMPTY, ""), VT_EMPTY, ""},
        TypeCase{"NULL", 1252, Typed(VT_NULL, ""), VT_NULL, "null"},
        TypeCase{"VectorOfI2PackedThenPadded", 1252,
                 Typed(VT_VECTOR | VT_I2, U32(3) + Bytes({1, 0, 2, 0, 3, 0, 0, 0})), VT_VECTOR | VT_I2, "[1, 2, 3]"},
        TypeCase{"VectorOfLpstrEachPadded", 1252,
                 Typed(VT_VECTOR | VT_LPSTR, U32(2) + U32(2) + "a" + Bytes({0, 0, 0}) + U32(4) + "bcd" + Bytes({0})),
                 VT_VECTOR | VT_LPSTR, "[\"a\", \"bcd\"]"},
        TypeCase{"VectorOfVariant", 1252,
                 Typed(VT_VECTOR | VT_VARIANT,
                       U32(2) + Typed(VT_LPSTR, U32(2) + "x" + Bytes({0, 0, 0})) + Typed(VT_I4, U32(5))),
                 VT_VECTOR | VT_VARIANT, "[\"x\", 5]"},
        TypeCase{"VectorOfBool", 1252, Typed(VT_VECTOR | VT_BOOL, U32(1) + Bytes({0xFF, 0xFF, 0, 0})),
                 VT_VECTOR | VT_BOOL, "[true]"},
        TypeCase{"ArrayTwoByTwo", 1252,
                 Typed(VT_ARRAY | VT_I4, U32(VT_I4) + U32(2) + U32(2) + U32(0) + U32(2) + U32(1) + U32(1) + U32(2) +
                                             U32(3) + U32(4)),
                 VT_ARRAY | VT_I4, "2x2 [1, 2, 3, 4]"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

// A type that the codec does not know must not count as damage, and its bytes must survive a
// rewrite of the section around it.
TEST(PropertySet, KeepsAnUnknownTypeAsRawBytes) {
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(OneValue(1252, Typed(0x0999, Bytes({1, 2, 3, 4, 5, 6, 7, 8}))), &set),
              DecodeResult::kDecoded);
    EXPECT_TRUE(Second(set).value.raw);
    EXPECT_EQ(Second(set).value.type, 0x0999);
    EXPECT_EQ(Second(set).value.bytes, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(TypeName(0x0999), "0x0999");
    // Not the last value: its span ends at the next offset, and a section
    // rebuilt with a new property keeps it as it was.
    const std::string stream = BuildStream(
        {{kOther, {{kCodePageId, CodePage(1252)}, {3, Typed(0x0999, Bytes({1, 2}))}, {4, Typed(VT_I4, U32(7))}}}});
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    // Only the two stored bytes, without anything of the value that follows.
    EXPECT_EQ(set.sections[0].properties[1].value.bytes, Bytes({1, 2}));
    std::string error;
    // Adding property 9 marks the section as changed, which forces a rebuild and so puts the
    // unknown value through the writer.
    ASSERT_TRUE(SetProperty(&set, 0, 9, Number(VT_I4, 1), &error)) << error;
    std::string out;
    ASSERT_TRUE(EncodePropertySet(stream, set, &out, &error)) << error;
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded) << FirstDamageOf(again);
    EXPECT_EQ(again.sections[0].properties[1].value.bytes, Bytes({1, 2}));
}

// The code page is stored as a signed 16-bit VT_I2, in which 65001 would read as -535. Both the
// section's code page and the property's own value have to show the unsigned number.
TEST(PropertySet, ReadsTheCodePageUnsigned) {
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(OneValue(65001, Typed(VT_I4, U32(1))), &set), DecodeResult::kDecoded);
    EXPECT_EQ(set.sections[0].code_page, 65001);
    EXPECT_EQ(set.sections[0].properties[0].value.integer, 65001);
}

TEST(PropertySet, WithoutACodePageASectionIsWindows1252) {
    PropertySet set;
    // The stream has no code page property, so property 2 is at index 0. The byte 0x80 is the euro
    // sign in Windows-1252, which makes the fallback visible.
    const std::string stream = BuildStream({{kOther, {{2, Typed(VT_LPSTR, U32(2) + "\x80" + Bytes({0, 0, 0}))}}}});
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    EXPECT_EQ(set.sections[0].code_page, 1252);
    EXPECT_EQ(set.sections[0].properties[0].value.text, u"\u20AC");
}

TEST(PropertySet, EachSectionHasItsOwnCodePage) {
    // The same two bytes are two characters in code page 1252 and the single letter é in UTF-8, so
    // a code page shared between the sections would give a wrong text in one of them.
    const std::string text = Typed(VT_LPSTR, U32(3) + "\xC3\xA9" + Bytes({0, 0}));
    const std::string stream = BuildStream({{kDocumentSummaryInformation, {{kCodePageId, CodePage(1252)}, {2, text}}},
                                            {kUserDefinedProperties, {{kCodePageId, CodePage(65001)}, {2, text}}}});
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    EXPECT_EQ(set.sections[0].properties[1].value.text, u"\u00C3\u00A9");
    EXPECT_EQ(set.sections[1].properties[1].value.text, u"\u00E9");
}

struct DictionaryCase {
    const char* name;
    std::uint16_t code_page;
    // The raw entry: a count, then an id, a length and the name's bytes for each name.
    std::string dictionary;
    std::u16string first;
    std::u16string second;
};

class DecodesDictionary : public ::testing::TestWithParam<DictionaryCase> {};

TEST_P(DecodesDictionary, NamesTheProperties) {
    const DictionaryCase& c = GetParam();
    // The dictionary stands before the code page that its names need, so the decoder cannot simply
    // read the properties in order.
    const std::string stream = BuildStream({{kOther,
                                             {{kDictionaryId, c.dictionary},
                                              {kCodePageId, CodePage(c.code_page)},
                                              {2, Typed(VT_I4, U32(1))},
                                              {3, Typed(VT_I4, U32(2))}}}});
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded)
        << (set.sections[0].damage.empty() ? "" : set.sections[0].damage[0]);
    ASSERT_EQ(set.sections[0].dictionary.size(), 2u);
    EXPECT_EQ(*NameOf(set.sections[0], 2), c.first);
    EXPECT_EQ(*NameOf(set.sections[0], 3), c.second);
    std::uint32_t id = 0;
    // The reverse lookup, from a name to its id, has to agree with NameOf.
    EXPECT_TRUE(FindName(set.sections[0], c.second, &id));
    EXPECT_EQ(id, 3u);
    // Writing the dictionary again gives the same bytes.
    std::string error;
    // A new named property changes the dictionary, so this makes the writer produce it again, with
    // the old names encoded in the section's code page.
    ASSERT_TRUE(SetNamedProperty(&set, 0, u"Third", Number(VT_I4, 3), &error)) << error;
    std::string out;
    ASSERT_TRUE(EncodePropertySet(stream, set, &out, &error)) << error;
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded);
    ASSERT_EQ(again.sections[0].dictionary.size(), 3u);
    EXPECT_EQ(again.sections[0].dictionary[0].name, c.first);
    // The new name is appended after the two existing ones, which keep their places.
    EXPECT_EQ(again.sections[0].dictionary[2].name, u"Third");
}

// In the first case the count takes 4 bytes, "Abc" takes 8 + 4 and "Z" takes 8 + 2, so two zero
// bytes bring 26 up to 28. Under code page 1200 the lengths count characters: "Bc" has 3 with its
// terminator, takes 6 bytes and is padded to 8 before anything can follow. In code page 932 one
// Japanese letter and its terminator count as 3.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodesDictionary,
    ::testing::Values(
        // Names unpadded in an 8-bit code page; the dictionary padded to 4.
        DictionaryCase{"Windows1252", 1252,
                       U32(2) + U32(2) + U32(4) + "Abc" + Bytes({0}) + U32(3) + U32(2) + "Z" + Bytes({0, 0, 0}), u"Abc",
                       u"Z"},
        // Each name padded to 4 under code page 1200.
        DictionaryCase{"Utf16NamesPadded", 1200,
                       U32(2) + U32(2) + U32(2) + Bytes({'A', 0, 0, 0}) + U32(3) + U32(3) +
                           Bytes({'B', 0, 'c', 0, 0, 0, 0, 0}),
                       u"A", u"Bc"},
        // A length counts bytes in a multi-byte code page.
        DictionaryCase{"ShiftJisCountsBytes", 932,
                       U32(2) + U32(2) + U32(3) + Bytes({0x93, 0xFA, 0}) + U32(3) + U32(2) + "q" + Bytes({0, 0, 0}),
                       u"\u65E5", u"q"},
        DictionaryCase{"Utf8", 65001, U32(2) + U32(2) + U32(3) + "\xC3\xA9" + Bytes({0}) + U32(3) + U32(2) + "q" + Bytes({0, 0, 0}),
                       u"\u00E9", u"q"}),
    [](const ::testing::TestParamInfo<DictionaryCase>& info) { return info.param.name; });

struct DamageCase {
    const char* name;
    std::string stream;
    DecodeResult result;
    const char* says;  // a piece of the first damage text
};

class NamesDamage : public ::testing::TestWithParam<DamageCase> {};

// Looks at the set first and then at its sections, the reverse of FirstDamageOf, so the two can
// differ when both levels report damage.
std::string FirstDamage(const PropertySet& set) {
    if (!set.damage.empty()) return set.damage[0];
    for (const Section& section : set.sections) {
        if (!section.damage.empty()) return section.damage[0];
    }
    return "";
}

// Looks for a fragment of the first damage text only, so the wording around it may change but the
// first problem found may not.
TEST_P(NamesDamage, DecodesWhatItCanAndSaysWhy) {
    const DamageCase& c = GetParam();
    PropertySet set;
    EXPECT_EQ(DecodePropertySet(c.stream, &set), c.result);
    EXPECT_NE(FirstDamage(set).find(c.says), std::string::npos) << FirstDamage(set);
}

// The stream header takes 28 bytes and the one section entry 20, so the section, which begins with
// its size, starts at 48. The stream is taken by value, so kGood itself is not changed.
std::string WithSectionSize(std::string stream, std::uint32_t size) {
    const std::string bytes = U32(size);
    stream.replace(48, 4, bytes);
    return stream;
}

// Skips the section's size and count (8 bytes), the earlier 8-byte entries and this entry's id.
// For entry 1 the offset field is at 48 + 8 + 8 + 4 = 68.
std::string WithEntryOffset(std::string stream, std::size_t entry, std::uint32_t offset) {
    stream.replace(48 + 8 + 8 * entry + 4, 4, U32(offset));
    return stream;
}

// An undamaged base for the patched streams. Its section has a table that ends at 24, the code
// page at 24 and the value at 32.
const std::string kGood = OneValue(1252, Typed(VT_I4, U32(1)));

// The patched offsets are relative to the section: 12 falls inside the table, 24 is the code
// page's own place, and 4000 is past the end. Byte 24 of the stream holds the number of sections,
// 44 the section's offset and 52 its property count. The huge array has 0x10000 by 0x10000
// elements, a product that is 0 in 32 bits, so a check on a wrapped product would accept it. The
// names "a" and "A" count as duplicates because names ignore case.
INSTANTIATE_TEST_SUITE_P(
    Streams, NamesDamage,
    ::testing::Values(
        DamageCase{"Empty", "", DecodeResult::kNotAPropertySet, "too short"},
        DamageCase{"NoByteOrderMark", std::string(64, 'x'), DecodeResult::kNotAPropertySet, "byte order"},
        DamageCase{"SectionPastTheStream", kGood.substr(0, 44) + U32(5000) + kGood.substr(48),
                   DecodeResult::kDamaged, "past the end of the stream"},
        DamageCase{"SectionSizePastTheStream", WithSectionSize(kGood, 1 << 30), DecodeResult::kDamaged,
                   "past the end"},
        DamageCase{"CountPastTheSection", kGood.substr(0, 52) + U32(0x10000000) + kGood.substr(56),
                   DecodeResult::kDamaged, "more than fit"},
        DamageCase{"OffsetInsideTheTable", WithEntryOffset(kGood, 1, 12), DecodeResult::kDamaged,
                   "outside the values"},
        DamageCase{"OffsetPastTheSection", WithEntryOffset(kGood, 1, 4000), DecodeResult::kDamaged,
                   "outside the values"},
        DamageCase{"SharedOffset", WithEntryOffset(kGood, 1, 24), DecodeResult::kDamaged, "share the offset"},
        DamageCase{"OverlappingValues",
                   BuildStream({{kOther,
                                 {{kCodePageId, CodePage(1252)},
                                  {2, Typed(VT_LPSTR, U32(12) + "abc")},
                                  {3, Typed(VT_I4, U32(1)) + Bytes({0, 0, 0, 0, 0, 0, 0, 0})}}}}),
                   DecodeResult::kDamaged, "overlaps"},
        DamageCase{"StringPastTheSection", OneValue(1252, Typed(VT_LPSTR, U32(0x7FFFFFFF) + "ab")),
                   DecodeResult::kDamaged, "runs past"},
        DamageCase{"HugeVector", OneValue(1252, Typed(VT_VECTOR | VT_I4, U32(0xFFFFFFFF))), DecodeResult::kDamaged,
                   "do not fit"},
        DamageCase{"HugeArray",
                   OneValue(1252, Typed(VT_ARRAY | VT_I4, U32(VT_I4) + U32(2) + U32(0x10000) + U32(0) +
                                                              U32(0x10000) + U32(0))),
                   DecodeResult::kDamaged, "more elements"},
        DamageCase{"VectorInsideAVariant",
                   OneValue(1252, Typed(VT_VECTOR | VT_VARIANT, U32(1) + Typed(VT_VECTOR | VT_I4, U32(0)))),
                   DecodeResult::kDamaged, "itself a vector"},
        DamageCase{"DuplicateIds",
                   BuildStream({{kOther, {{2, Typed(VT_I4, U32(1))}, {2, Typed(VT_I4, U32(2))}}}}),
                   DecodeResult::kDamaged, "twice"},
        DamageCase{"DuplicateDictionaryNames",
                   BuildStream({{kOther,
                                 {{kDictionaryId, U32(2) + U32(2) + U32(2) + "a" + Bytes({0}) + U32(3) + U32(2) + "A" +
                                                      Bytes({0, 0, 0, 0, 0})},
                                  {2, Typed(VT_I4, U32(1))},
                                  {3, Typed(VT_I4, U32(1))}}}}),
                   DecodeResult::kDamaged, "same name"},
        DamageCase{"DictionaryPastTheSection",
                   BuildStream({{kOther, {{kDictionaryId, U32(1) + U32(2) + U32(0x40000000) + "ab"}}}}),
                   DecodeResult::kDamaged, "runs past"},
        DamageCase{"ThreeSections", kGood.substr(0, 24) + U32(3) + kGood.substr(28), DecodeResult::kDamaged,
                   "3 sections"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(PropertySet, AStreamOfSeveralMebibytesDecodesInTimeLinearInItsSize) {
    // 200,000 properties and a dictionary of 50,000 names (about 4 MiB),
    // the last id and the last name repeated: work that grew with the square
    // of the count would not finish.
    constexpr std::uint32_t kCount = 200000;
    // Kept below the number of properties, so the dictionary's ids, which start at 2, fall on ids
    // that the section also uses.
    constexpr std::uint32_t kNames = 50000;
    std::string dictionary = U32(kNames);
    for (std::uint32_t i = 0; i < kNames; ++i) {
        // The last name repeats "n0", so the duplicate is as far from its first use as it can be.
        const std::string name = "n" + std::to_string(i == kNames - 1 ? 0 : i);
        dictionary += U32(i + 2) + U32(static_cast<std::uint32_t>(name.size() + 1)) + name + Bytes({0});
    }
    // The outer remainder gives 0 and not 4 when the length is already a multiple of 4.
    dictionary.append((4 - dictionary.size() % 4) % 4, '\0');
    SectionLayout section{kOther, {{kDictionaryId, dictionary}, {kCodePageId, CodePage(1252)}}};
    // Ids start at 2 because 0 and 1 are the dictionary and the code page. The last entry uses 2
    // again, the id of the first.
    for (std::uint32_t i = 0; i < kCount; ++i) section.values.emplace_back(i == kCount - 1 ? 2 : i + 2, Typed(VT_I4, U32(i)));
    const std::string stream = BuildStream({section});
    ASSERT_GT(stream.size(), 3u << 20);
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDamaged);
    const std::vector<std::string>& damage = set.sections[0].damage;
    // Exactly one message for each repeat, the property id first and the dictionary name after it.
    // More would mean that one fault is reported several times.
    ASSERT_EQ(damage.size(), 2u);
    EXPECT_NE(damage[0].find("twice"), std::string::npos) << damage[0];
    EXPECT_NE(damage[1].find("same name"), std::string::npos) << damage[1];
    EXPECT_EQ(set.sections[0].properties.size(), kCount);  // the code page and the values, less the repeated id
}

TEST(PropertySet, RefusesToRewriteADamagedSection) {
    PropertySet set;
    const std::string stream = WithEntryOffset(kGood, 1, 4000);
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDamaged);
    std::string error;
    // The refusal comes at the edit, before any encoding, because a rebuilt section could not keep
    // the values that were not decoded.
    EXPECT_FALSE(SetProperty(&set, 0, 5, Number(VT_I4, 1), &error));
    EXPECT_NE(error.find("damaged"), std::string::npos);
}

// A section whose values carry non-zero padding and a gap, so that a
// rewrite shows whether it keeps every stored span byte for byte.
std::string PaddedStream() {
    // The non-zero bytes after the code page, the title and the author cannot come from a fresh
    // encoding, which pads with zeros. The four bytes from 0x11 to 0x44 form a gap that belongs to
    // the author's span. Property 2 is the title, 4 the author and 14 the page count, which the
    // tests below reach by name.
    return BuildStream({{kSummaryInformation,
                         {{kCodePageId, Typed(VT_I2, U16(1252) + Bytes({0xAA, 0xBB}))},
                          {2, Typed(VT_LPSTR, U32(3) + "ab" + Bytes({0, 0xCC}))},
                          {4, Typed(VT_LPSTR, U32(2) + "x" + Bytes({0, 0xDD, 0xEE}) + Bytes({0x11, 0x22, 0x33, 0x44}))},
                          {14, Typed(VT_I4, U32(9))}}}});
}

TEST(PropertySetWriting, AnUnchangedSetIsItsOriginalBytes) {
    // Four more bytes follow the section, to show that even data after the last section is written
    // back.
    const std::string stream = PaddedStream() + Bytes({0x55, 0x66, 0x77, 0x88});
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    std::string out;
    std::string error;
    ASSERT_TRUE(EncodePropertySet(stream, set, &out, &error));
    EXPECT_EQ(out, stream);
}

TEST(PropertySetWriting, ARewrittenSectionKeepsEveryOtherSpan) {
    const std::string stream = PaddedStream();
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    std::string error;
    Value title = Empty(VT_LPSTR);
    title.text = u"A longer title";
    // Goes by name and finds property 2 through the section's format identifier, since this stream
    // has no dictionary.
    ASSERT_TRUE(SetByName(&set, u"Title", title, &error)) << error;
    std::string out;
    ASSERT_TRUE(EncodePropertySet(stream, set, &out, &error)) << error;
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded);
    const Section& section = again.sections[0];
    ASSERT_EQ(section.properties.size(), 4u);
    EXPECT_EQ(section.properties[1].value.text, u"A longer title");
    // The code page's span, the author's (with its gap) and the count's, as stored.
    const Section& before = set.sections[0];
    // Skips index 1, the title, which was replaced. Offsets count from the section's start, so 48
    // is added to each. The longer title grows from 12 to 24 bytes and moves the later values, so
    // it is the contents of the spans that must match, not their positions.
    for (std::size_t i : {0u, 2u, 3u}) {
        const std::string_view old_span =
            std::string_view(stream).substr(48 + before.properties[i].offset,
                                            before.properties[i].end - before.properties[i].offset);
        const std::string_view new_span =
            std::string_view(out).substr(48 + section.properties[i].offset,
                                         section.properties[i].end - section.properties[i].offset);
        EXPECT_EQ(old_span, new_span) << "property " << section.properties[i].id;
    }
    // The size field was recomputed and covers everything from the section's start to the end of
    // the stream.
    EXPECT_EQ(Get32(out, 48), out.size() - 48);
}

TEST(PropertySetWriting, KeepsTheTableOrderAndAppendsNewProperties) {
    const std::string stream = PaddedStream();
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    std::string error;
    // Property 14 exists already, so its value is replaced and it keeps its place in the table.
    ASSERT_TRUE(SetByName(&set, u"PageCount", Number(VT_I4, 12), &error)) << error;
    // VT_EMPTY names no type, so the call has to find one itself; for Created the text ends up as
    // a time.
    ASSERT_TRUE(SetByNameFromText(&set, u"Created", "2020-01-02T03:04:05Z", VT_EMPTY, &error)) << error;
    ASSERT_TRUE(RemoveByName(&set, u"Author", &error)) << error;
    std::string out;
    ASSERT_TRUE(EncodePropertySet(stream, set, &out, &error)) << error;
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded);
    std::vector<std::uint32_t> ids;
    for (const Property& property : again.sections[0].properties) ids.push_back(property.id);
    // The order is that of the table and not of the ids: 4 is gone, 14 stays where it was, and the
    // new 12 comes last.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 14, 12}));
    EXPECT_EQ(FindProperty(again.sections[0], 14)->value.integer, 12);
    EXPECT_EQ(FormatValue(FindProperty(again.sections[0], 12)->value, false), "2020-01-02T03:04:05Z");
    // Every value starts on a multiple of 4.
    for (const Property& property : again.sections[0].properties) EXPECT_EQ(property.offset % 4, 0u);
}

TEST(PropertySetWriting, UserDefinedNamesGoIntoTheirOwnSection) {
    // The stream has only the first section, so the first custom name has to bring the
    // user-defined section into being.
    const std::string stream = BuildStream({{kDocumentSummaryInformation, {{kCodePageId, CodePage(1252)}}}});
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(stream, &set), DecodeResult::kDecoded);
    std::string error;
    // None of the three names is a known property of this format, so they go into a dictionary.
    // With no type given, the texts decide: "42" becomes VT_I4 and "true" becomes VT_BOOL.
    ASSERT_TRUE(SetByNameFromText(&set, u"Project", "Alpha", VT_EMPTY, &error)) << error;
    ASSERT_TRUE(SetByNameFromText(&set, u"Count", "42", VT_EMPTY, &error)) << error;
    ASSERT_TRUE(SetByNameFromText(&set, u"Done", "true", VT_EMPTY, &error)) << error;
    std::string out;
    // A second section entry lengthens the table by 20 bytes, so the first section moves from 48
    // to 68.
    ASSERT_TRUE(EncodePropertySet(stream, set, &out, &error)) << error;
    // The first section moves past the longer section table, unchanged.
    EXPECT_EQ(std::string_view(out).substr(68, Get32(stream, 48)), std::string_view(stream).substr(48));
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded);
    ASSERT_EQ(again.sections.size(), 2u);
    EXPECT_EQ(again.sections[1].format_id, kUserDefinedProperties);
    // The new section has a code page of its own, with the same value as the section that was
    // there before.
    EXPECT_EQ(again.sections[1].code_page, 1252);
    PropertyAddress at;
    // Stored as "Count" and looked up as "count": names are compared without regard to case.
    ASSERT_TRUE(LocateProperty(again, u"count", &at));
    EXPECT_EQ(at.section, 1u);
    const Property* count = FindProperty(again.sections[1], at.id);
    EXPECT_EQ(count->value.type, VT_I4);
    EXPECT_EQ(count->value.integer, 42);
    ASSERT_TRUE(LocateProperty(again, u"Done", &at));
    EXPECT_EQ(FindProperty(again.sections[1], at.id)->value.type, VT_BOOL);
    ASSERT_TRUE(RemoveByName(&again, u"Project", &error)) << error;
    EXPECT_FALSE(LocateProperty(again, u"Project", &at));
    // Removing a named property also drops its name, which leaves Count and Done.
    EXPECT_EQ(again.sections[1].dictionary.size(), 2u);
}

struct RefusalCase {
    const char* name;
    std::uint16_t code_page;
    std::u16string text;
};

class RefusesText : public ::testing::TestWithParam<RefusalCase> {};

// A text that the code page cannot express must be refused when it is set, not replaced by
// question marks when it is written.
TEST_P(RefusesText, TheCodePageCannotHold) {
    const RefusalCase& c = GetParam();
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(OneValue(c.code_page, Typed(VT_I4, U32(1))), &set), DecodeResult::kDecoded);
    Value value = Empty(VT_LPSTR);
    value.text = c.text;
    std::string error;
    EXPECT_FALSE(SetProperty(&set, 0, 3, value, &error));
    EXPECT_NE(error.find("code page"), std::string::npos) << error;
    // A refused edit leaves the section unmarked, so encoding the set would still give back its
    // original bytes.
    EXPECT_FALSE(set.sections[0].changed);
    // The same text fails as a name too, because dictionary names are stored in the section's code
    // page.
    EXPECT_FALSE(SetNamedProperty(&set, 0, c.text, Number(VT_I4, 1), &error));
}

// Windows-1252 has no Japanese, code page 932 has no accented Latin letters, and 1251 is Cyrillic
// without Greek letters.
INSTANTIATE_TEST_SUITE_P(Texts, RefusesText,
                         ::testing::Values(RefusalCase{"JapaneseIn1252", 1252, u"日本"},
                                           RefusalCase{"AccentIn932", 932, u"café"},
                                           RefusalCase{"GreekIn1251", 1251, u"α"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(PropertySetWriting, EncodesTextInTheSectionsCodePage) {
    std::string encoded;
    std::string error;
    Value value = Empty(VT_LPSTR);
    value.text = u"日本";
    ASSERT_TRUE(EncodeValue(value, 932, &encoded, &error)) << error;
    // Two characters of two bytes each and a one-byte terminator give a count of 5, padded to 8.
    EXPECT_EQ(encoded, Typed(VT_LPSTR, U32(5) + Bytes({0x93, 0xFA, 0x96, 0x7B, 0, 0, 0, 0})));
    // The assignment inside the argument empties the string first, so nothing from the call above
    // can remain in it. Here U+65E5 is stored as E5 65, and the count is 6 with the two-byte
    // terminator.
    ASSERT_TRUE(EncodeValue(value, 1200, &(encoded = ""), &error)) << error;
    EXPECT_EQ(encoded, Typed(VT_LPSTR, U32(6) + Bytes({0xE5, 0x65, 0x2C, 0x67, 0, 0, 0, 0})));
}

TEST(PropertySetWriting, TheCodePageAndTheDictionaryAreNotValues) {
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(OneValue(1252, Typed(VT_I4, U32(1))), &set), DecodeResult::kDecoded);
    std::string error;
    // Changing the code page as if it were an ordinary value would leave the texts already stored
    // in the section encoded in the old one.
    EXPECT_FALSE(SetProperty(&set, 0, kCodePageId, Number(VT_I2, 65001), &error));
    EXPECT_FALSE(RemoveProperty(&set, 0, kCodePageId, &error));
    EXPECT_FALSE(SetProperty(&set, 0, kDictionaryId, Number(VT_I4, 1), &error));
    // Removing an id that the section does not have is an error, not a silent success.
    EXPECT_FALSE(RemoveProperty(&set, 0, 77, &error));
}

TEST(PropertySetWriting, ANewSetHoldsItsCodePage) {
    PropertySet set = NewPropertySet(kSummaryInformation, 1252);
    std::string error;
    ASSERT_TRUE(SetByNameFromText(&set, u"Title", "New", VT_EMPTY, &error)) << error;
    ASSERT_TRUE(SetByNameFromText(&set, u"EditTime", "90", VT_EMPTY, &error)) << error;
    std::string out;
    // No earlier stream exists to copy from, so all of the output is built from the set in memory.
    ASSERT_TRUE(EncodePropertySet("", set, &out, &error)) << error;
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded);
    EXPECT_EQ(again.sections[0].code_page, 1252);
    EXPECT_EQ(again.sections[0].properties[0].id, kCodePageId);
    EXPECT_EQ(FindProperty(again.sections[0], 2)->value.text, u"New");
    // "90" is read as seconds, while the value is stored in units of 100 nanoseconds: 90 times
    // 10,000,000 is 900,000,000.
    EXPECT_EQ(FindProperty(again.sections[0], 10)->value.integer, 900000000);
    // The second argument asks for the value as a duration, which turns the stored number back
    // into seconds.
    EXPECT_EQ(FormatValue(FindProperty(again.sections[0], 10)->value, true), "90");
    Value japanese = Empty(VT_LPSTR);
    japanese.text = u"日";
    // Windows-1252 cannot hold this letter, so a new set that starts with it gets UTF-8.
    EXPECT_EQ(CodePageForNewSet(japanese), 65001);
}

TEST(PropertySetWriting, ArraysRaiseTheVersion) {
    PropertySet set;
    ASSERT_EQ(DecodePropertySet(OneValue(1252, Typed(VT_I4, U32(1))), &set), DecodeResult::kDecoded);
    Value array = Empty(VT_ARRAY | VT_I2);
    // One dimension with two elements and a lower bound of 0; the two items below fill it.
    array.bounds = {{2, 0}};
    array.items = {Number(VT_I2, 1), Number(VT_I2, 2)};
    std::string error;
    ASSERT_TRUE(SetProperty(&set, 0, 3, array, &error)) << error;
    std::string out;
    ASSERT_TRUE(EncodePropertySet(OneValue(1252, Typed(VT_I4, U32(1))), set, &out, &error)) << error;
    PropertySet again;
    ASSERT_EQ(DecodePropertySet(out, &again), DecodeResult::kDecoded);
    // The writer sets the version itself, since the test changes nothing but the property.
    EXPECT_EQ(again.version, 1);
    EXPECT_EQ(FormatValue(FindProperty(again.sections[0], 3)->value, false), "2 [1, 2]");
}

TEST(PropertyNames, StreamNamesOfFormatIdentifiers) {
    EXPECT_EQ(StreamNameOf(kSummaryInformation), u"\005SummaryInformation");
    EXPECT_EQ(StreamNameOf(kUserDefinedProperties), u"\005DocumentSummaryInformation");
    // An identifier has 128 bits, written five at a time as 25 full groups and one of three bits.
    // That makes 26 characters after the \005, and "a" stands for zero.
    EXPECT_EQ(StreamNameOf(GUID_NULL), u"\005aaaaaaaaaaaaaaaaaaaaaaaaaa");
    // All ones: 25 groups of 31 and a last group of the three remaining bits.
    const GUID ones{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    // The digit 5 stands for 31 and "h" for 7, the most that three bits can hold. In the literal,
    // an octal escape ends after three digits, so \005 is one character and the fives after it are
    // text.
    EXPECT_EQ(StreamNameOf(ones), u"\0055555555555555555555555555h");
    // kUserDefinedProperties is left out because it shares its stream name with
    // kDocumentSummaryInformation, so the name alone cannot lead back to it.
    for (const GUID& guid : {kOther, ones, GUID_NULL, kDocumentSummaryInformation}) {
        const std::optional<GUID> back = FormatIdOfStreamName(StreamNameOf(guid));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, guid == kDocumentSummaryInformation ? kDocumentSummaryInformation : guid);
    }
    EXPECT_FALSE(FormatIdOfStreamName(u"\005NotAPropertySet").has_value());
    // The final "i" stands for 8, which does not fit into the three bits left, so the name cannot
    // belong to any identifier.
    EXPECT_FALSE(FormatIdOfStreamName(u"\0055555555555555555555555555i").has_value());
}

TEST(PropertyNames, WellKnownNamesAndTypes) {
    std::uint32_t id = 0;
    // Well-known names are found without regard to case.
    EXPECT_TRUE(WellKnownId(kSummaryInformation, "lastauthor", &id));
    EXPECT_EQ(id, 8u);
    EXPECT_STREQ(WellKnownName(kDocumentSummaryInformation, 15), "Company");
    // The code page's name holds for a format that is otherwise unknown, while an ordinary id such
    // as 2 has no name there.
    EXPECT_STREQ(WellKnownName(kOther, kCodePageId), "CodePage");
    EXPECT_EQ(WellKnownName(kOther, 2), nullptr);
    EXPECT_EQ(WellKnownType(kSummaryInformation, 10), VT_FILETIME);
    // Ids 10 and 12 are both stored as VT_FILETIME, but only 10 is a length of time, so the type
    // alone does not tell how to show the value.
    EXPECT_TRUE(IsDuration(kSummaryInformation, 10));
    EXPECT_FALSE(IsDuration(kSummaryInformation, 12));
    VARTYPE type = 0;
    // Type names are accepted without the VT_ prefix and in lower case; TypeName writes the full
    // form.
    EXPECT_TRUE(TypeFromName("vector|lpstr", &type));
    EXPECT_EQ(type, VT_VECTOR | VT_LPSTR);
    EXPECT_TRUE(TypeFromName("VT_BOOL", &type));
    EXPECT_EQ(type, VT_BOOL);
    EXPECT_FALSE(TypeFromName("VT_NOPE", &type));
    EXPECT_EQ(TypeName(VT_VECTOR | VT_VARIANT), "VT_VECTOR|VT_VARIANT");
}

TEST(ValueText, ShowsTextEscapedAsOneLine) {
    Value text = Empty(VT_LPSTR);
    // Control characters become \x and two hex digits, and a backslash is doubled so that real
    // text cannot be mistaken for an escape.
    text.text = u"line\nnext\x1B[2J\\";
    EXPECT_EQ(FormatValue(text, false), "line\\x0Anext\\x1B[2J\\\\");
}

struct ParseCase {
    const char* name;
    const char* text;
    VARTYPE type;
    bool ok;
    const char* shown;
};

class ParsesValue : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsesValue, ReadsTextOfTheType) {
    const ParseCase& c = GetParam();
    Value value;
    std::string error;
    // Stops the test when the outcome is not the expected one, so the value is formatted only
    // after a parse that succeeded.
    ASSERT_EQ(ParseValue(c.text, c.type, false, &value, &error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(FormatValue(value, false), c.shown);
    }
}

// 40000 is above the VT_I2 maximum of 32767, and February has no 30th day even in the leap year
// 2024. The shown text is the normal form and not an echo of the input: "0x10" comes back as 16,
// "1.25" as currency gets four decimals, and blob digits come back in lower case. A vector is
// refused, as it has no text form to read.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParsesValue,
    ::testing::Values(ParseCase{"I4", "-12", VT_I4, true, "-12"}, ParseCase{"I4Hex", "0x10", VT_I4, true, "16"},
                      ParseCase{"I2OutOfRange", "40000", VT_I2, false, ""},
                      ParseCase{"UI4Negative", "-1", VT_UI4, false, ""},
                      ParseCase{"Bool", "true", VT_BOOL, true, "true"},
                      ParseCase{"BoolWord", "maybe", VT_BOOL, false, ""},
                      ParseCase{"R8", "2.5", VT_R8, true, "2.5"}, ParseCase{"CY", "1.25", VT_CY, true, "1.2500"},
                      ParseCase{"FileTime", "2024-05-06T07:08:09Z", VT_FILETIME, true, "2024-05-06T07:08:09Z"},
                      ParseCase{"FileTimeDay", "2024-02-30", VT_FILETIME, false, ""},
                      ParseCase{"Text", "h\xC3\xA9", VT_LPWSTR, true, "h\xC3\xA9"},
                      ParseCase{"Clsid", "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", VT_CLSID, true,
                                "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"},
                      ParseCase{"Blob", "0a0B", VT_BLOB, true, "2 bytes: 0a 0b"},
                      ParseCase{"Vector", "1", VT_VECTOR | VT_I4, false, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ValueText, GuessesTheTypeOfANewValue) {
    EXPECT_EQ(GuessType("true"), VT_BOOL);
    EXPECT_EQ(GuessType("42"), VT_I4);
    // Too large for 32 bits, so the guess falls back to text and does not move up to a 64-bit
    // number.
    EXPECT_EQ(GuessType("99999999999"), VT_LPSTR);
    // A date without a time of day is enough to be taken as a time value.
    EXPECT_EQ(GuessType("2024-05-06"), VT_FILETIME);
    EXPECT_EQ(GuessType("hello"), VT_LPSTR);
}

}  // namespace
