// Well-known class names and installer stream names.
#include <gtest/gtest.h>

#include "platform/formats/class_names.h"
#include "platform/formats/msi_names.h"

namespace {

// The "Unknown" row ends in the same eight bytes as the Word and Excel rows, so a lookup that
// compared only that part would fail here.
TEST(ClassNames, NamesWellKnownClassesOnly) {
    const struct {
        const char* name;
        CLSID clsid;
        const char* expected;
    } cases[] = {
        {"Word", {0x00020906, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Word 97-2003 document"},
        {"Excel", {0x00020820, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Excel 97-2003 worksheet"},
        {"PowerPoint",
         {0x64818D10, 0x4F9B, 0x11CF, {0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8}},
         "Microsoft PowerPoint 97-2003 presentation"},
        {"Installer", {0x000C1084, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Windows Installer database"},
        {"Null", CLSID_NULL, nullptr},
        {"Unknown", {0x12345678, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A class that is not in the table gives a null pointer, not an empty string.
        const char* name = formats::WellKnownClassName(c.clsid);
        if (c.expected == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.expected);
        }
    }
}

// Stored names as UTF-16LE bytes in hex, as the installer database of the
// test corpus (msi-basic.msi) holds them, and how installer tools show them.
std::u16string FromHex(const char* hex) {
    std::u16string out;
    // Takes four digits, one UTF-16 unit, per step. The tests run left to right and stop at the
    // terminator, so nothing past it is read and an incomplete last group is dropped.
    for (std::size_t i = 0; hex[i] != 0 && hex[i + 1] != 0 && hex[i + 2] != 0 && hex[i + 3] != 0; i += 4) {
        const std::string unit(hex + i, 4);
        const unsigned value = static_cast<unsigned>(std::stoul(unit, nullptr, 16));
        // Swaps the two bytes, because the text lists the low byte first: "4048" parses as 0x4048
        // and becomes the unit 0x4840.
        out.push_back(static_cast<char16_t>((value >> 8) | (value & 0xFF) << 8));
    }
    return out;
}

TEST(MsiNames, DecodesAndEncodesStoredNames) {
    const struct {
        const char* name;
        const char* stored_hex;
        std::u16string readable;
    } cases[] = {
        {"Cabinet", "25413643a64726412548", u"basic.cab"},
        {"Columns", "40483f3bf2433844b145", u"!_Columns"},
        {"StringData", "40483f3f77456c446a3be4452448", u"!_StringData"},
        {"OddLengthTable", "40480f432f42", u"!File"},
        {"LongTable", "4048ca413043b13b3b42264637421c42344668442642", u"!AdminExecuteSequence"},
        {"Unpacked", "0500530075006d006d00", u"\x0005Summ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string stored = FromHex(c.stored_hex);
        EXPECT_EQ(formats::DecodeMsiName(stored), c.readable);
        // A row counts as packed when its stored and readable forms differ. In "Unpacked" they are
        // equal, so decoding must leave the name alone and the packed check must say no. In the
        // "!File" row three stored units become five characters.
        const bool packed = stored != c.readable;
        EXPECT_EQ(formats::IsPackedMsiName(stored), packed);
        if (packed) {
            // Encoding must give back the exact stored units, the leading mark for "!" included.
            EXPECT_EQ(formats::EncodeMsiName(c.readable), stored);
        }
    }
}

TEST(MsiNames, KeepsCharactersOutsideTheSet) {
    // A mark anywhere but first, and letters outside the packed set, stay.
    EXPECT_EQ(formats::DecodeMsiName(u"a\x4840-\x00E9"), u"a\x4840-\x00E9");
    // Mixes characters that get packed with a hyphen, a space and an accented letter that stay as
    // they are, so the round trip must keep their order across the breaks between packed runs.
    EXPECT_EQ(formats::DecodeMsiName(formats::EncodeMsiName(u"x-y z.\x00E9_1")), u"x-y z.\x00E9_1");
}

}  // namespace
