// The decode panel's values without a window: each type read from known
// bytes in both byte orders, too few bytes, and values out of range.
#include "editor/ByteDecode.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <map>
#include <string>

namespace {

// Feeds short byte strings, written as hex digits or raw literals, to DecodeBytes and compares the
// text of the rows that come back. A table of DecodeCase entries drives one parameterised test,
// which turns the rows into a map by name and looks up just the rows a case lists, so a case may
// leave rows out. That map loses the order of the rows, so a separate test at the end checks the
// names in sequence.
QByteArray Hex(const char* digits) { return QByteArray::fromHex(digits); }

struct DecodeCase {
    const char* Name;
    QByteArray Bytes;
    TByteOrder Order;
    std::map<QString, QString> Expected;  // the rows checked, by name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. A failing case is then printed by its name instead of as a dump of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.Name; }

class ByteDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ByteDecodeTest, ReadsEachType) {
    const DecodeCase& c = GetParam();
    const std::vector<TDecodedValue> rows = DecodeBytes(c.Bytes, c.Order);
    std::map<QString, QString> got;
    // A name that came twice would keep its last text here; the list compared in RowsInTheirOrder
    // is what would show the extra row.
    for (const TDecodedValue& row : rows) got[row.Name] = row.Text;
    for (const auto& [name, text] : c.Expected) {
        // The comparison below uses operator[], which adds an empty string for a missing name.
        // Some cases expect an empty text, so without this check a row that had vanished would
        // pass as one that is there but empty.
        ASSERT_TRUE(got.count(name)) << name.toStdString();
        EXPECT_EQ(got[name], text) << name.toStdString();
    }
}

// No two bytes are equal, so a wrong offset or order changes the result: the first two read 0x0201
// = 513 in little endian and 0x0102 = 258 in big endian. In the GUID the order turns the first
// three fields round, while the last eight bytes stay as they lie.
const QByteArray kCounting = Hex("0102030405060708090A0B0C0D0E0F10");

// FILETIME counts steps of 100 ns from 1601, so 0x019DB1DED53E8001 is one step after the start of
// 1970. DATE is a double counting days from 1899-12-30: 45413.5 is noon on 2024-05-01. In the lone
// surrogate case 0xD800 becomes U+FFFD, 0x0041 gives A and the odd fifth byte is dropped.
INSTANTIATE_TEST_SUITE_P(
    Types, ByteDecodeTest,
    ::testing::Values(
        DecodeCase{"IntegersLittleEndian", kCounting, TByteOrder::LittleEndian,
                   {{"Int8", "1"}, {"UInt8", "1"}, {"Int16", "513"}, {"UInt16", "513"}, {"Int32", "67305985"},
                    {"UInt32", "67305985"}, {"Int64", "578437695752307201"}, {"UInt64", "578437695752307201"},
                    {"GUID", "{04030201-0605-0807-090A-0B0C0D0E0F10}"}}},
        DecodeCase{"IntegersBigEndian", kCounting, TByteOrder::BigEndian,
                   {{"Int8", "1"}, {"Int16", "258"}, {"Int32", "16909060"}, {"Int64", "72623859790382856"},
                    {"GUID", "{01020304-0506-0708-090A-0B0C0D0E0F10}"}}},
        DecodeCase{"AllOnesAreMinusOneOrTheLargest", Hex("FFFFFFFFFFFFFFFF"), TByteOrder::LittleEndian,
                   {{"Int8", "-1"}, {"UInt8", "255"}, {"Int16", "-1"}, {"UInt16", "65535"}, {"Int32", "-1"},
                    {"UInt32", "4294967295"}, {"Int64", "-1"}, {"UInt64", "18446744073709551615"},
                    {"Float", "nan"}, {"Double", "nan"}, {"FILETIME", "out of range"}, {"DATE", "out of range"}}},
        DecodeCase{"SignBitOnlyInTheFirstByteBigEndian", Hex("8000000000000001"), TByteOrder::BigEndian,
                   {{"Int8", "-128"}, {"Int16", "-32768"}, {"Int32", "-2147483648"},
                    {"Int64", "-9223372036854775807"}, {"UInt64", "9223372036854775809"}}},
        DecodeCase{"OneAsDoubleAndDate", Hex("000000000000F03F"), TByteOrder::LittleEndian,
                   {{"Float", "0"}, {"Double", "1"}, {"DATE", "1899-12-31 00:00:00"}}},
        DecodeCase{"OneAsFloatBigEndian", Hex("3FC00000"), TByteOrder::BigEndian,
                   {{"Float", "1.5"}, {"Double", ""}}},
        DecodeCase{"DateLittleEndian", Hex("00000000B02CE640"), TByteOrder::LittleEndian,
                   {{"DATE", "2024-05-01 12:00:00"}, {"Double", "45413.5"}}},
        DecodeCase{"DateBigEndian", Hex("40E62CB000000000"), TByteOrder::BigEndian,
                   {{"DATE", "2024-05-01 12:00:00"}}},
        DecodeCase{"FileTimeLittleEndian", Hex("01803ED5DEB19D01"), TByteOrder::LittleEndian,
                   {{"FILETIME", "1970-01-01 00:00:00.0000001 UTC"}}},
        DecodeCase{"FileTimeBigEndian", Hex("019DB1DED53E8001"), TByteOrder::BigEndian,
                   {{"FILETIME", "1970-01-01 00:00:00.0000001 UTC"}}},
        DecodeCase{"FileTimeZeroIs1601", Hex("0000000000000000"), TByteOrder::LittleEndian,
                   {{"FILETIME", "1601-01-01 00:00:00.0000000 UTC"}, {"DATE", "1899-12-30 00:00:00"}}},
        DecodeCase{"TextStopsAtTheFirstZero", QByteArray("Hi\x80!\0zz", 7), TByteOrder::LittleEndian,
                   {{"Windows-1252", QString::fromUtf16(u"Hi\u20AC!")}}},
        DecodeCase{"Utf16LittleEndian", QByteArray("H\0i\0\0\0z\0", 8), TByteOrder::LittleEndian,
                   {{"UTF-16", "Hi"}, {"Windows-1252", "H"}}},
        DecodeCase{"Utf16BigEndian", QByteArray("H\0i\0\0\0z\0", 8), TByteOrder::BigEndian,
                   {{"UTF-16", QString::fromUtf16(u"\u4800\u6900")}}},
        DecodeCase{"Utf16LoneSurrogateAndOddByte", Hex("00D8410042"), TByteOrder::LittleEndian,
                   {{"UTF-16", QString::fromUtf16(u"\uFFFDA")}}},
        DecodeCase{"TooFewBytesLeaveRowsEmpty", Hex("0102FF"), TByteOrder::LittleEndian,
                   {{"Int8", "1"}, {"Int16", "513"}, {"Int32", ""}, {"Int64", ""}, {"Float", ""}, {"Double", ""},
                    {"FILETIME", ""}, {"DATE", ""}, {"GUID", ""}, {"Windows-1252", QString::fromUtf16(u"\x01\x02\u00FF")}}},
        DecodeCase{"NothingAtTheEnd", QByteArray(), TByteOrder::LittleEndian,
                   {{"Int8", ""}, {"UInt64", ""}, {"Windows-1252", ""}, {"UTF-16", ""}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ByteDecodeTest, RowsInTheirOrder) {
    QStringList names;
    // Empty input still has to give the full list of fifteen rows, so the panel's layout does not
    // depend on how many bytes are left.
    for (const TDecodedValue& row : DecodeBytes(QByteArray(), TByteOrder::LittleEndian)) names << row.Name;
    EXPECT_EQ(names, (QStringList{"Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32", "Int64", "UInt64", "Float",
                                  "Double", "FILETIME", "DATE", "GUID", "Windows-1252", "UTF-16"}));
}

}  // namespace
