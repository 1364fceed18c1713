/*
 * Checks the conversions between GUIDs, their braced text and registered ProgIDs. Formatting is
 * tested for its exact text and buffer size, and parsing through tables of cases that start from a
 * sentinel value, so that each expected result also shows which fields a failing call has written.
 * CLSIDFromString may leave a partly filled result and falls back to a ProgID lookup, while
 * IIDFromString does neither. The ProgID tests write their own entries into a temporary registry.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/com/com_fixture.h"

namespace {

constexpr GUID kFile{0xFFDCB081, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
// What an output holds before the call, to see which fields a call wrote.
constexpr GUID kSentinel{0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}};

TEST(StringFromGUID2Test, WritesBracedUpperCaseText) {
    OLECHAR buffer[50];
    ASSERT_EQ(StringFromGUID2(kFile, buffer, 50), 39);
    EXPECT_EQ(std::u16string(buffer), u"{FFDCB081-799B-11D3-866E-1E8256000000}");
    // The small values show that leading zeros are kept: 0xA is written as 0000000A. The first two
    // bytes of Data4 form the fourth group and the other six the last. The buffer of 39 is an
    // exact fit.
    const GUID mixed{0x0000000A, 0x00BC, 0x0DEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    ASSERT_EQ(StringFromGUID2(mixed, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{0000000A-00BC-0DEF-0123-456789ABCDEF}");
}

TEST(StringFromGUID2Test, BufferTooSmallWritesNothing) {
    OLECHAR buffer[39];
    buffer[0] = u'#';
    // 38 units would hold the visible characters but not the terminator, so the call returns 0 and
    // leaves the buffer alone rather than cutting the text short.
    EXPECT_EQ(StringFromGUID2(kFile, buffer, 38), 0);
    EXPECT_EQ(StringFromGUID2(kFile, nullptr, 39), 0);
    EXPECT_EQ(buffer[0], u'#');
}

TEST(StringFromCLSIDTest, AllocatesTaskMemoryText) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kFile, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{FFDCB081-799B-11D3-866E-1E8256000000}");
    CoTaskMemFree(text);
    // The same pointer is reused, which is why the first text has to be freed before this call.
    ASSERT_EQ(StringFromIID(GUID_NULL, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-0000-000000000000}");
    CoTaskMemFree(text);
    EXPECT_EQ(StringFromCLSID(kFile, nullptr), E_INVALIDARG);
}

struct ParseCase {
    const char* name;
    // May be null, which both parsers accept as the all-zero GUID.
    const char16_t* text;
    HRESULT expected;
    GUID stored;  // what the output holds afterwards (kSentinel fields untouched)
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CLSIDFromStringTest : public ComTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(CLSIDFromStringTest, ParsesOrFailsLikeThePlatform) {
    const ParseCase& c = GetParam();
    // Starting from the sentinel makes every field the call leaves alone visible in the comparison
    // below.
    GUID out = kSentinel;
    EXPECT_EQ(CLSIDFromString(c.text, &out), c.expected);
    EXPECT_EQ(out, c.stored);
}

// For "{0B*CB081-..." the digits 0 and B are read before the star stops the parse, so Data1 holds
// 0x0B and the rest keeps the sentinel.
constexpr GUID kPartialData1{0x0000000B, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}};
// For text that ends after the third group: three complete fields, with Data4 untouched.
constexpr GUID kThreeFields{0xFFDCB081, 0x799B, 0x11D3, {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}};
// For the missing dash: eight digits fill Data1, then a 7 stands where the dash should be and
// nothing more is stored.
constexpr GUID kFirstField{0xFFDCB081, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}};
// For "1G" in the last group: 86 and 6E are complete, and the digit 1 is stored as 0x01 in the
// third byte before G stops the parse.
constexpr GUID kTwoBytesOfData4{0xFFDCB081, 0x799B, 0x11D3, {0x86, 0x6E, 0x01, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}};

// Text that opens with a brace is parsed in place, storing fields as it goes, so a fault at the
// very end still leaves the whole GUID. Other text is taken as a ProgID, and a failed lookup
// zeroes the output instead of leaving the sentinel.
INSTANTIATE_TEST_SUITE_P(
    Cases, CLSIDFromStringTest,
    ::testing::Values(ParseCase{"UpperCase", u"{FFDCB081-799B-11D3-866E-1E8256000000}", S_OK, kFile},
                      ParseCase{"LowerCase", u"{ffdcb081-799b-11d3-866e-1e8256000000}", S_OK, kFile},
                      ParseCase{"NullTextIsNullClsid", nullptr, S_OK, CLSID_NULL},
                      ParseCase{"TrailingTextStillStoresTheGuid", u"{FFDCB081-799B-11D3-866E-1E8256000000}x",
                                CO_E_CLASSSTRING, kFile},
                      ParseCase{"BadCharacterInData1KeepsDigitsRead", u"{0B*CB081-799B-11D3-866E-1E8256000000}",
                                CO_E_CLASSSTRING, kPartialData1},
                      ParseCase{"TruncatedAfterData3", u"{FFDCB081-799B-11D3", CO_E_CLASSSTRING, kThreeFields},
                      ParseCase{"MissingDash", u"{FFDCB081799B-11D3-866E-1E8256000000}", CO_E_CLASSSTRING,
                                kFirstField},
                      ParseCase{"BadCharacterInData4", u"{FFDCB081-799B-11D3-866E-1G8256000000}", CO_E_CLASSSTRING,
                                kTwoBytesOfData4},
                      ParseCase{"MissingClosingBrace", u"{FFDCB081-799B-11D3-866E-1E8256000000", CO_E_CLASSSTRING,
                                kFile},
                      ParseCase{"UnknownProgIDZeroesOutput", u"No.Such.Class", CO_E_CLASSSTRING, CLSID_NULL},
                      ParseCase{"UnbracedGuidIsAProgID", u"FFDCB081-799B-11D3-866E-1E8256000000", CO_E_CLASSSTRING,
                                CLSID_NULL},
                      ParseCase{"EmptyText", u"", CO_E_CLASSSTRING, CLSID_NULL}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

class IIDFromStringTest : public ComTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(IIDFromStringTest, ParsesOrFailsLikeThePlatform) {
    const ParseCase& c = GetParam();
    GUID out = kSentinel;
    EXPECT_EQ(IIDFromString(c.text, &out), c.expected);
    EXPECT_EQ(out, c.stored);
}

// Unlike CLSIDFromString, a failure here leaves the output wholly untouched. Text of the wrong
// length gives E_INVALIDARG, ProgIDs included, while text of the right 38 characters with a bad
// digit gives CO_E_IIDSTRING.
INSTANTIATE_TEST_SUITE_P(
    Cases, IIDFromStringTest,
    ::testing::Values(ParseCase{"Valid", u"{FFDCB081-799B-11D3-866E-1E8256000000}", S_OK, kFile},
                      ParseCase{"LowerCase", u"{ffdcb081-799b-11d3-866e-1e8256000000}", S_OK, kFile},
                      ParseCase{"NullTextIsNullGuid", nullptr, S_OK, GUID_NULL},
                      ParseCase{"TooLong", u"{FFDCB081-799B-11D3-866E-1E8256000000}x", E_INVALIDARG, kSentinel},
                      ParseCase{"TooShort", u"{FFDCB081-799B-11D3}", E_INVALIDARG, kSentinel},
                      ParseCase{"ProgID", u"Tarvix.SSFile.1", E_INVALIDARG, kSentinel},
                      ParseCase{"BadCharacter", u"{FFDCB081-799B-11D3-866E-1E825600000Z}", CO_E_IIDSTRING,
                                kSentinel}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(GuidTextTest, RoundTripsThroughText) {
    // All zeros and all ones are the extremes of each field, with an ordinary value between them.
    const GUID guids[] = {GUID_NULL, kFile, {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const GUID& guid : guids) {
        OLECHAR text[39];
        ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
        GUID back = kSentinel;
        EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
        EXPECT_EQ(back, guid);
    }
}

class ProgIDTest : public ComTest {};

TEST_F(ProgIDTest, LooksUpRegisteredProgIDsBothWays) {
    // Each direction has its own entry: a name leads to its class through this one, and a class to
    // its name through the next. Writing only one would leave the other lookup failing.
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Tarvix.SSFile.1\\CLSID", nullptr, GuidText(kFile)), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(kFile) + u"\\ProgID", nullptr, u"Tarvix.SSFile.1"),
              ERROR_SUCCESS);
    GUID out = kSentinel;
    EXPECT_EQ(CLSIDFromString(u"Tarvix.SSFile.1", &out), S_OK);
    EXPECT_EQ(out, kFile);
    out = kSentinel;
    EXPECT_EQ(CLSIDFromProgID(u"tarvix.ssfile.1", &out), S_OK);  // key names ignore case
    EXPECT_EQ(out, kFile);
    LPOLESTR progid = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kFile, &progid), S_OK);
    EXPECT_EQ(std::u16string(progid), u"Tarvix.SSFile.1");
    CoTaskMemFree(progid);
}

TEST_F(ProgIDTest, UnknownOrMalformedEntriesFail) {
    // The name is registered, but its class text cannot be parsed. The caller gets the same error
    // as for an unknown name, and a zeroed output.
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Broken.ProgID\\CLSID", nullptr, u"{not a guid}"), ERROR_SUCCESS);
    GUID out = kSentinel;
    EXPECT_EQ(CLSIDFromProgID(u"Broken.ProgID", &out), CO_E_CLASSSTRING);
    EXPECT_EQ(out, CLSID_NULL);
    out = kSentinel;
    // As a registry path this name would point at a subkey of CLSID. It fails as a ProgID and
    // zeroes the output as well.
    EXPECT_EQ(CLSIDFromProgID(u"CLSID\\Nested", &out), CO_E_CLASSSTRING);
    EXPECT_EQ(out, CLSID_NULL);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &out), E_INVALIDARG);
    // Any non-null value serves here: the failing lookup must replace it with null, so that a
    // caller does not free a stray pointer.
    LPOLESTR progid = reinterpret_cast<LPOLESTR>(&out);
    // The entries written by the previous test are not seen, because each test has a temporary
    // registry of its own.
    EXPECT_EQ(ProgIDFromCLSID(kFile, &progid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progid, nullptr);
    EXPECT_EQ(ProgIDFromCLSID(kFile, nullptr), E_INVALIDARG);
}

}  // namespace
