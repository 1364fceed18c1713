// SSElementInfo: its properties through the method table and IDispatch, and
// the filling of a record from a STATSTG.
#include <cstdlib>
#include <ctime>
#include <functional>

#include "library/ss_element_info.h"
#include "platform/text/date_time.h"
#include "tests/library/library_fixture.h"

namespace {

// Fixture for records of SSElementInfo. Its two parameterised fixtures for times and sizes, like
// the one for properties, derive from it and are filled from case tables further down. The tests
// reach a record in two ways: NewRecord creates a blank one from its class id, while
// NewElementInfo, called by the filling tests, returns one already filled from a STATSTG and a
// name.
class ElementInfoTest : public LibraryTest {
protected:
    ComPtr<ISSElementInfo> NewRecord() { return Create<ISSElementInfo>(CLSID_SSElementInfo, IID_ISSElementInfo); }
};

TEST_F(ElementInfoTest, ANewRecordHoldsNullStringsZerosAndZeroTimes) {
    ComPtr<ISSElementInfo> r = NewRecord();
    OwnedBstr text = Bstr(u"x");
    ASSERT_EQ(r->get_Name(text.Out()), S_OK);
    EXPECT_EQ(text.get(), nullptr);
    ASSERT_EQ(r->get_CLSID(text.Out()), S_OK);
    EXPECT_EQ(text.get(), nullptr);
    // The numeric outputs begin with values other than the expected ones, so a get that returned
    // S_OK without writing its result would fail the comparisons below.
    EnumSSElementType type = eetStream;
    LONG size = 1;
    ULONG mode = 1, locks = 1, bits = 1;
    DATE m = 1, c = 1, a = 1;
    EXPECT_EQ(r->get_Type(&type), S_OK);
    EXPECT_EQ(r->get_Size(&size), S_OK);
    EXPECT_EQ(r->get_Mode(&mode), S_OK);
    EXPECT_EQ(r->get_LocksSupported(&locks), S_OK);
    EXPECT_EQ(r->get_StateBits(&bits), S_OK);
    EXPECT_EQ(r->get_ModificationTime(&m), S_OK);
    EXPECT_EQ(r->get_CreationTime(&c), S_OK);
    EXPECT_EQ(r->get_AccessTime(&a), S_OK);
    EXPECT_EQ(type, eetUnknown);
    EXPECT_EQ(size, 0);
    // The OR of the three masks is zero only if each of them is zero.
    EXPECT_EQ(mode | locks | bits, 0u);
    EXPECT_EQ(m, 0.0);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(a, 0.0);
}

// Each put keeps what it is given, unchecked.
struct PropertyCase {
    const char* name;
    // The put and its check are separate callables, because the properties differ in value type
    // and a table needs one common signature. The test calls put first and then reads_back on the
    // same record.
    std::function<HRESULT(ISSElementInfo*)> put;
    std::function<bool(ISSElementInfo*)> reads_back;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// message. Without it, the message would hold a dump of the object's bytes.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface is used because ElementInfoTest already brings in the GoogleTest base class;
// TestWithParam would bring it in a second time.
class PropertyTest : public ElementInfoTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTest, ReadsBackWhatWasPut) {
    ComPtr<ISSElementInfo> r = NewRecord();
    EXPECT_EQ(GetParam().put(r.get()), S_OK);
    EXPECT_TRUE(GetParam().reads_back(r.get()));
}

// T is deduced from both the getter and the expected value, so the two must agree exactly. That is
// why the table writes LONG{-5} or ULONG{0x12} and not a bare literal, which would not compile.
// Comparing a DATE with == is sound here, since a put and a get do no arithmetic on it.
template <typename T>
std::function<bool(ISSElementInfo*)> Reads(HRESULT (ISSElementInfo::*get)(T*), T expected) {
    return [get, expected](ISSElementInfo* r) {
        T value{};
        return (r->*get)(&value) == S_OK && value == expected;
    };
}

// A null `expected` means that the get must give a null BSTR, which is told apart from an empty
// one: u"" requires a string that is present and has no characters. The lambda keeps only the
// pointer, so pass a literal or other text that outlives the test.
std::function<bool(ISSElementInfo*)> ReadsText(HRESULT (ISSElementInfo::*get)(BSTR*), const char16_t* expected) {
    return [get, expected](ISSElementInfo* r) {
        OwnedBstr value;
        if ((r->*get)(value.Out()) != S_OK) return false;
        return expected == nullptr ? value.get() == nullptr : value.get() != nullptr && value.View() == expected;
    };
}

// The text is captured by value with its full length, so embedded NULs reach the put. With `null`
// set the text is ignored and a null BSTR is passed. The BSTR's owner ends with the lambda, before
// the value is read back, so the record cannot lean on the caller's string.
std::function<HRESULT(ISSElementInfo*)> PutsText(HRESULT (ISSElementInfo::*put)(BSTR), std::u16string text,
                                                 bool null = false) {
    return [put, text, null](ISSElementInfo* r) {
        OwnedBstr value = null ? OwnedBstr() : Bstr(text);
        return (r->*put)(value.get());
    };
}

// The values lie outside what a checking setter might allow: a type of 7, a size of -5, a date of
// 1e9. NameCutAtNul gives the length 5 explicitly, since the literal alone would end at its NUL;
// the BSTR then holds five characters and only "ab" is read back. The last lambda turns each
// case's name into the test's name, so the names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Properties, PropertyTest,
    ::testing::Values(
        PropertyCase{"TypeOutsideTheEnumeration", [](ISSElementInfo* r) { return r->put_Type(EnumSSElementType(7)); },
                     Reads(&ISSElementInfo::get_Type, EnumSSElementType(7))},
        PropertyCase{"NegativeSize", [](ISSElementInfo* r) { return r->put_Size(-5); },
                     Reads(&ISSElementInfo::get_Size, LONG{-5})},
        PropertyCase{"ModificationTime", [](ISSElementInfo* r) { return r->put_ModificationTime(36526.5); },
                     Reads(&ISSElementInfo::get_ModificationTime, DATE{36526.5})},
        PropertyCase{"NegativeCreationTime", [](ISSElementInfo* r) { return r->put_CreationTime(-109205.25); },
                     Reads(&ISSElementInfo::get_CreationTime, DATE{-109205.25})},
        PropertyCase{"AccessTime", [](ISSElementInfo* r) { return r->put_AccessTime(1e9); },
                     Reads(&ISSElementInfo::get_AccessTime, DATE{1e9})},
        PropertyCase{"Mode", [](ISSElementInfo* r) { return r->put_Mode(0x12); },
                     Reads(&ISSElementInfo::get_Mode, ULONG{0x12})},
        PropertyCase{"LocksSupported", [](ISSElementInfo* r) { return r->put_LocksSupported(0xFFFFFFFFu); },
                     Reads(&ISSElementInfo::get_LocksSupported, ULONG{0xFFFFFFFFu})},
        PropertyCase{"StateBits", [](ISSElementInfo* r) { return r->put_StateBits(0x80000001u); },
                     Reads(&ISSElementInfo::get_StateBits, ULONG{0x80000001u})},
        PropertyCase{"Name", PutsText(&ISSElementInfo::put_Name, u"\u3800Stream \u00e9"),
                     ReadsText(&ISSElementInfo::get_Name, u"\u3800Stream \u00e9")},
        PropertyCase{"NameCutAtNul", PutsText(&ISSElementInfo::put_Name, std::u16string(u"ab\0cd", 5)),
                     ReadsText(&ISSElementInfo::get_Name, u"ab")},
        PropertyCase{"NullNameStoresNone", PutsText(&ISSElementInfo::put_Name, u"", true),
                     ReadsText(&ISSElementInfo::get_Name, nullptr)},
        PropertyCase{"EmptyNameStoresEmpty", PutsText(&ISSElementInfo::put_Name, u""),
                     ReadsText(&ISSElementInfo::get_Name, u"")},
        PropertyCase{"Clsid", PutsText(&ISSElementInfo::put_CLSID, u"{FFDCB081-799B-11D3-866E-1E8256000000}"),
                     ReadsText(&ISSElementInfo::get_CLSID, u"{FFDCB081-799B-11D3-866E-1E8256000000}")},
        PropertyCase{"NullClsidStoresNone", PutsText(&ISSElementInfo::put_CLSID, u"", true),
                     ReadsText(&ISSElementInfo::get_CLSID, nullptr)}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

// A null output pointer is refused by the return value alone. The closing check requires that no
// error object is left behind for the caller to pick up.
TEST_F(ElementInfoTest, GetsWithANullPointerGiveEPointer) {
    ComPtr<ISSElementInfo> r = NewRecord();
    EXPECT_EQ(r->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(r->get_Type(nullptr), E_POINTER);
    EXPECT_EQ(r->get_Size(nullptr), E_POINTER);
    EXPECT_EQ(r->get_ModificationTime(nullptr), E_POINTER);
    EXPECT_EQ(r->get_CreationTime(nullptr), E_POINTER);
    EXPECT_EQ(r->get_AccessTime(nullptr), E_POINTER);
    EXPECT_EQ(r->get_Mode(nullptr), E_POINTER);
    EXPECT_EQ(r->get_LocksSupported(nullptr), E_POINTER);
    EXPECT_EQ(r->get_CLSID(nullptr), E_POINTER);
    EXPECT_EQ(r->get_StateBits(nullptr), E_POINTER);
    EXPECT_FALSE(TakeError().present);
}

TEST_F(ElementInfoTest, PropertiesThroughDispatchByName) {
    ComPtr<ISSElementInfo> r = NewRecord();
    OwnedVariant result;
    ASSERT_EQ(DispatchByName(r.get(), u"Size", DISPATCH_PROPERTYPUT, {I4Arg(42)}, {}, result.Out()), S_OK);
    ASSERT_EQ(DispatchByName(r.get(), u"Size", DISPATCH_PROPERTYGET, {}, {}, result.Out()), S_OK);
    ASSERT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    OwnedBstr name = Bstr(u"Contents");
    ASSERT_EQ(DispatchByName(r.get(), u"Name", DISPATCH_PROPERTYPUT, {BstrArg(name.get())}, {}, result.Out()), S_OK);
    // The name is put as "Name" and read as "name", so the lookup must ignore case.
    ASSERT_EQ(DispatchByName(r.get(), u"name", DISPATCH_PROPERTYGET, {}, {}, result.Out()), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string_view(result.bstrVal, SysStringLen(result.bstrVal)), u"Contents");
    // Automation has no enumeration type of its own, so the value travels as a VT_I4. It is read
    // back through the method table to show that both routes reach the same field.
    ASSERT_EQ(DispatchByName(r.get(), u"Type", DISPATCH_PROPERTYPUT, {I4Arg(eetStorage)}, {}, result.Out()), S_OK);
    EnumSSElementType type = eetUnknown;
    ASSERT_EQ(r->get_Type(&type), S_OK);
    EXPECT_EQ(type, eetStorage);
    ASSERT_EQ(DispatchByName(r.get(), u"CLSID", DISPATCH_PROPERTYGET, {}, {}, result.Out()), S_OK);
    // A string that was never set arrives as a VT_BSTR with a null pointer, not as VT_EMPTY, so
    // the variant's type stays the same whether or not there is a value.
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(result.bstrVal, nullptr);
}

// Filling a record from a STATSTG, under several time zones.
class TimeZone {
public:
    // The zone belongs to the whole process, so it is changed for the lifetime of this object and
    // put back afterwards; otherwise later tests would run in the wrong zone.
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // The text is copied before setenv runs, because setenv may invalidate the pointer that
        // getenv returned.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // The C library keeps the zone it has already parsed; tzset makes it read TZ again.
        tzset();
    }
    // A variable that was unset is removed again and not set to an empty text, which is a
    // different state. That is what had_ records.
    ~TimeZone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore the old zone a second time, possibly while another object's zone is in
    // force.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// A FILETIME tick is 100 nanoseconds.
constexpr ULONGLONG kTicksPerSecond = 10000000;
// FILETIME counts from 1601-01-01, and this noon is 145731.5 days later: 145731.5 * 86400 *
// 10000000 gives the number.
constexpr ULONGLONG kNoon2000Ticks = 125912016000000000ull;  // 2000-01-01 12:00:00 UTC

struct FillCase {
    const char* name;
    const char* tz;        // POSIX TZ: "UTC-2" is two hours east of UTC
    ULONGLONG mtime;       // FILETIME ticks
    DATE expected;         // the DATE read back
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillTest : public ElementInfoTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTest, TimesAreReadInLocalTime) {
    // The zone is set before the record is filled and stays in force until the test ends, so it
    // covers both the filling and the get, whichever of them converts the time.
    TimeZone zone(GetParam().tz);
    STATSTG stat{};
    stat.type = STGTY_STREAM;
    stat.mtime = TicksToFileTime(GetParam().mtime);
    ComPtr<ISSElementInfo> r = NewElementInfo(stat, u"s");
    DATE m = -1;
    ASSERT_EQ(r->get_ModificationTime(&m), S_OK);
    // Half a second of tolerance absorbs the rounding of a day's fraction, yet still rejects a
    // result that is a whole second off.
    EXPECT_NEAR(m, GetParam().expected, 0.5 / 86400);
}

// DATE 36526 is 2000-01-01, so 1601-01-01 is 36526 - 145731 = -109205. In a negative DATE the
// fraction still counts forward from midnight, so 02:00 on that day is -109205 - 2/24, not plus.
// Five hours west, tick zero falls on the evening before 1601 begins, and that reads as 0.0; so
// does a time past the year 9999, where DATE ends. With 1.5 seconds added to noon, only one second
// remains.
INSTANTIATE_TEST_SUITE_P(
    TimeZones, FillTest,
    ::testing::Values(FillCase{"ZeroAtUtc", "UTC0", 0, -109205.0},
                      FillCase{"ZeroEastOfUtc", "UTC-2", 0, -109205.0 - 2.0 / 24},
                      FillCase{"ZeroWestOfUtc", "UTC+5", 0, 0.0},
                      FillCase{"NoonAtUtc", "UTC0", kNoon2000Ticks, 36526.5},
                      FillCase{"NoonEastOfUtc", "UTC-2", kNoon2000Ticks, 36526.5 + 2.0 / 24},
                      FillCase{"NoonWestOfUtc", "UTC+5", kNoon2000Ticks, 36526.5 - 5.0 / 24},
                      FillCase{"PartsOfASecondDropped", "UTC0", kNoon2000Ticks + kTicksPerSecond * 3 / 2,
                               36526.5 + 1.0 / 86400},
                      FillCase{"PastTheYear9999", "UTC0", 0x7FFFFFFFFFFFFFFFull, 0.0}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(ElementInfoTest, FillingTakesEveryFieldOfTheStatstg) {
    TimeZone zone("UTC0");
    STATSTG stat{};
    stat.type = STGTY_STORAGE;
    // The size needs more than 32 bits, so only its low half, 5, fits the LONG that is read back.
    stat.cbSize.QuadPart = 0x100000005ull;
    stat.ctime = TicksToFileTime(kNoon2000Ticks);
    // One day of ticks later than the creation time, which makes the expected DATE exactly 1
    // greater.
    stat.atime = TicksToFileTime(kNoon2000Ticks + 86400 * kTicksPerSecond);
    stat.grfMode = 0x12;
    stat.grfLocksSupported = 4;
    stat.clsid = CLSID_SSFile;
    stat.grfStateBits = 9;
    // The name is passed beside the STATSTG, whose own name pointer stays null here.
    ComPtr<ISSElementInfo> r = NewElementInfo(stat, u"\u3800\u4840");
    OwnedBstr text;
    ASSERT_EQ(r->get_Name(text.Out()), S_OK);
    EXPECT_EQ(text.View(), u"\u3800\u4840");
    ASSERT_EQ(r->get_CLSID(text.Out()), S_OK);
    EXPECT_EQ(text.View(), u"{FFDCB081-799B-11D3-866E-1E8256000000}");
    EnumSSElementType type = eetUnknown;
    LONG size = 0;
    ULONG mode = 0, locks = 0, bits = 0;
    DATE c = 0, a = 0;
    // These results are not tested, but each variable starts at a value other than the expected
    // one, so a get that wrote nothing would fail below.
    r->get_Type(&type);
    r->get_Size(&size);
    r->get_Mode(&mode);
    r->get_LocksSupported(&locks);
    r->get_StateBits(&bits);
    r->get_CreationTime(&c);
    r->get_AccessTime(&a);
    EXPECT_EQ(type, eetStorage);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(mode, 0x12u);
    EXPECT_EQ(locks, 4u);
    EXPECT_EQ(bits, 9u);
    // Exact comparison works because noon is half a day, and one half has an exact binary form.
    EXPECT_EQ(c, 36526.5);
    EXPECT_EQ(a, 36527.5);
}

// A 64-bit stream size and the signed 32-bit value it is expected to become.
struct SizeCase {
    const char* name;
    ULONGLONG size;
    LONG expected;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeTest : public ElementInfoTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, KeepsTheLow32BitsAsSigned) {
    STATSTG stat{};
    stat.cbSize.QuadPart = GetParam().size;
    ComPtr<ISSElementInfo> r = NewElementInfo(stat, u"");
    LONG size = 0;
    ASSERT_EQ(r->get_Size(&size), S_OK);
    EXPECT_EQ(size, GetParam().expected);
    OwnedBstr text;
    ASSERT_EQ(r->get_CLSID(text.Out()), S_OK);
    // A filled record gives text even for a zero class id, whereas a blank record gives a null
    // string.
    EXPECT_EQ(text.View(), u"{00000000-0000-0000-0000-000000000000}");
}

// Conversion keeps the low 32 bits and does not clamp: 0x80000000 becomes the smallest LONG,
// 0xFFFFFFFF becomes -1, and 0x300000007 loses its upper half and becomes 7.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest,
                         ::testing::Values(SizeCase{"Small", 100, 100}, SizeCase{"TwoToThe31", 0x80000000ull, INT32_MIN},
                                           SizeCase{"JustBelowTwoToThe32", 0xFFFFFFFFull, -1},
                                           SizeCase{"AboveTwoToThe32", 0x300000007ull, 7}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
