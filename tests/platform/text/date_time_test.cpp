/*
 * Tests the conversions among three forms of a time: the DATE, a count of days from 30 December
 * 1899; the SYSTEMTIME with its separate fields; and the FILETIME, ticks from the start of 1601.
 * Tables pin known values and range limits, and round trips check that two directions agree. Tests
 * that depend on the local zone use a fixture that sets TZ and puts it back, as the environment
 * belongs to the whole process. DateToFileTime reads its fields as UTC while FileTimeToDate gives
 * local time, so going there and back shifts a time by the local offset.
 */
#include "platform/text/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <optional>
#include <string>

namespace {

// A FILETIME tick is 100 ns.
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ull;
// 2000-01-01 12:00 UTC. As a DATE it is 36526.5, and 1601-01-01 is -109205, so 145731.5 days of
// 86400 seconds lie between: 12591201600 seconds.
constexpr ULONGLONG kNoon2000Ticks = 125912016000000000ull;

// Sets TZ for one test and restores it afterwards.
class TimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, since a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // An empty saved_ means TZ was not set at all, which is different from being set to an
            // empty string.
            unsetenv("TZ");
        }
        tzset();
    }
    // In a TZ string the sign counts westwards: "EST5" is five hours behind UTC and "IST-5:30" is
    // five and a half hours ahead.
    static void Use(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// Expected values in reading order. SYSTEMTIME itself has the day of week between month and day,
// so Show puts the fields in that order when it builds one.
struct Fields {
    int year, month, day, hour, minute, second, day_of_week;
};

// Nothing is checked, so that tests can build invalid times too; a value is only cut to a WORD.
// The day of week stays 0, whatever the date.
SYSTEMTIME MakeSystemTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Turns all eight fields into one string, so a single comparison covers the struct and a failure
// prints both times in full.
std::string Show(const SYSTEMTIME& st) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d dow %d", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return buffer;
}

std::string Show(const Fields& f) {
    return Show(SYSTEMTIME{static_cast<WORD>(f.year), static_cast<WORD>(f.month), static_cast<WORD>(f.day_of_week),
                           static_cast<WORD>(f.day), static_cast<WORD>(f.hour), static_cast<WORD>(f.minute),
                           static_cast<WORD>(f.second), 0});
}

// --- VariantTimeToSystemTime -------------------------------------------------

TEST(VariantTimeToSystemTime, Table) {
    struct Case {
        DATE date;
        Fields expected;
    };
    // 29221.7508765432 shows the rounding: the fraction is 64875.73 seconds, rounded to 64876,
    // which is 18:01:16. For -5.25 the day is -5 (25 December) and 0.25 is 06:00. In the negative
    // carry case the time still moves forward, from the 25th to the 26th.
    const Case cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 6}},
        {2.0, {1900, 1, 1, 0, 0, 0, 1}},
        {25569.0, {1970, 1, 1, 0, 0, 0, 4}},
        {36526.0, {2000, 1, 1, 0, 0, 0, 6}},
        {36526.5, {2000, 1, 1, 12, 0, 0, 6}},
        {29221.0, {1980, 1, 1, 0, 0, 0, 2}},
        {29222.0, {1980, 1, 2, 0, 0, 0, 3}},
        // Windows' own results: rounding to the nearest second.
        {29221.7508765432, {1980, 1, 1, 18, 1, 16, 2}},
        {29221.9888884444, {1980, 1, 1, 23, 44, 0, 2}},
        // Negative DATEs: the whole part is the day, the absolute fraction the time.
        {-5.25, {1899, 12, 25, 6, 0, 0, 1}},
        {-0.25, {1899, 12, 30, 6, 0, 0, 6}},
        {0.25, {1899, 12, 30, 6, 0, 0, 6}},
        {-1.75, {1899, 12, 29, 18, 0, 0, 5}},
        // Half a second and more carries into the next minute, hour and day.
        {36526.0 + 86399.4 / 86400, {2000, 1, 1, 23, 59, 59, 6}},
        {36526.0 + 86399.6 / 86400, {2000, 1, 2, 0, 0, 0, 0}},
        {36526.0 + 59.6 / 86400, {2000, 1, 1, 0, 1, 0, 6}},
        {-5.0 - 86399.6 / 86400, {1899, 12, 26, 0, 0, 0, 2}},
        // Range limits.
        {-657434.0, {100, 1, 1, 0, 0, 0, 5}},
        {-657434.5, {100, 1, 1, 12, 0, 0, 5}},
        {2958465.0, {9999, 12, 31, 0, 0, 0, 5}},
        {2958465.0 + 86399.0 / 86400, {9999, 12, 31, 23, 59, 59, 5}},
        {2958465.99999, {9999, 12, 31, 23, 59, 59, 5}},
    };
    for (const Case& c : cases) {
        // 17 digits identify a double exactly, which matters for cases that differ by a fraction
        // of a second.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.date);
        SYSTEMTIME st;
        // Filled with a pattern so that a field the conversion leaves unwritten, the milliseconds
        // for instance, shows up in the comparison.
        std::memset(&st, 0xAB, sizeof st);
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st));
        EXPECT_EQ(Show(st), Show(c.expected));
    }
}

TEST(VariantTimeToSystemTime, OutsideTheRangeFails) {
    // The limits apply to the rounded time. 2958465.999999 is 86399.91 seconds into the last day
    // and rounds into the year 10000, so it fails, while 2958465.99999 is 86399.14 seconds and
    // passes in the table above.
    const DATE dates[] = {-657435.0, -657435.5, -1e9, 2958466.0, 2958465.999999, 1e300, NAN, INFINITY, -INFINITY};
    for (DATE date : dates) {
        SYSTEMTIME st{};
        EXPECT_FALSE(VariantTimeToSystemTime(date, &st)) << date;
    }
    EXPECT_FALSE(VariantTimeToSystemTime(1.0, nullptr));
}

// --- SystemTimeToVariantTime -------------------------------------------------

TEST(SystemTimeToVariantTime, Table) {
    struct Case {
        SYSTEMTIME st;
        DATE expected;
    };
    // Years below 30 count from 2000 and 30 to 99 from 1900: 29 gives 47119 (2029) and 30 gives
    // 10959 (1930). For days before 0 the time of day is subtracted: 18:00 on 29 December 1899 is
    // -1 - 0.75 = -1.75.
    const Case cases[] = {
        {MakeSystemTime(1980, 1, 1), 29221.0},
        {MakeSystemTime(1980, 1, 2), 29222.0},
        {MakeSystemTime(1899, 12, 30), 0.0},
        {MakeSystemTime(1900, 1, 1), 2.0},
        {MakeSystemTime(1970, 1, 1), 25569.0},
        {MakeSystemTime(2000, 1, 1, 12), 36526.5},
        {MakeSystemTime(1980, 1, 1, 18, 1, 16), 29221.75087962963},
        // Milliseconds are ignored, the day of week too.
        {MakeSystemTime(1980, 1, 1, 18, 1, 16, 999), 29221.75087962963},
        // Day 0 is the last day of the previous month.
        {MakeSystemTime(1980, 1, 0), 29220.0},
        {MakeSystemTime(2001, 3, 0), 36950.0},  // = 28 February 2001
        // Days beyond the month's end roll into the next month.
        {MakeSystemTime(2001, 2, 29), 36951.0},  // = 1 March 2001
        {MakeSystemTime(2001, 3, 1), 36951.0},
        {MakeSystemTime(2000, 2, 29), 36585.0},  // a leap day stays
        {MakeSystemTime(2001, 4, 31), 37012.0},  // = 1 May 2001
        {MakeSystemTime(2001, 12, 31, 24), 37257.0},  // hour 24 rolls into 1 January 2002
        // Two-digit years.
        {MakeSystemTime(90, 12, 31), 33238.0},
        {MakeSystemTime(30, 1, 1), 10959.0},
        {MakeSystemTime(29, 1, 1), 47119.0},
        {MakeSystemTime(0, 1, 1), 36526.0},
        // Before 1899-12-30 the time is subtracted; on 1899-12-30 the positive form.
        {MakeSystemTime(1899, 12, 25, 6), -5.25},
        {MakeSystemTime(1899, 12, 29, 18), -1.75},
        {MakeSystemTime(1899, 12, 30, 6), 0.25},
        // Range limits.
        {MakeSystemTime(100, 1, 1), -657434.0},
        {MakeSystemTime(100, 1, 1, 12), -657434.5},
        {MakeSystemTime(9999, 1, 1), 2958101.0},
        {MakeSystemTime(9999, 12, 31), 2958465.0},
        {MakeSystemTime(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.st));
        // A value that no row expects, so a conversion that reports success without writing the
        // result is noticed.
        DATE date = -1e9;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &date));
        // 1e-9 day is about 0.09 ms. That allows for floating-point error but not for a wrong
        // second, which is about 1.2e-5 day.
        EXPECT_NEAR(date, c.expected, 1e-9);
    }
}

TEST(SystemTimeToVariantTime, InvalidFieldsFail) {
    // Days up to 31 roll over in a short month, but 32 is refused in any month. The range is
    // tested after rolling, so day 0 of January 100 fails although each field by itself is
    // acceptable.
    const SYSTEMTIME cases[] = {
        MakeSystemTime(1980, 13, 1),      // month 13
        MakeSystemTime(1980, 0, 1),       // month 0
        MakeSystemTime(1980, 1, 32),      // day 32
        MakeSystemTime(10000, 1, 1),      // year above 9999
        MakeSystemTime(65535, 1, 1),      // year -1
        MakeSystemTime(100, 1, 0),        // rolls back to 31 December 99
        MakeSystemTime(9999, 12, 31, 24), // rolls into the year 10000
        MakeSystemTime(9999, 12, 32),
    };
    for (const SYSTEMTIME& st : cases) {
        DATE date = 123.0;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &date)) << Show(st);
    }
    SYSTEMTIME ok = MakeSystemTime(2000, 1, 1);
    EXPECT_FALSE(SystemTimeToVariantTime(&ok, nullptr));
    DATE date;
    EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &date));
}

TEST(VariantTime, RoundTripsWholeSeconds) {
    // The days include both ends of the range, both sides of day 0, 1601-01-01 (-109205), the turn
    // from February to March 1900 (60 and 61) and a leap day (36585).
    for (LONGLONG day : {-657434LL, -109205LL, -400LL, -5LL, -1LL, 0LL, 1LL, 60LL, 61LL, 29221LL, 36585LL, 2958465LL}) {
        for (LONGLONG second : {0LL, 1LL, 43200LL, 64876LL, 86399LL}) {
            // The time of day goes away from zero: 06:00 is 21600 seconds, so day -5 gives -5.25
            // and day 5 would give 5.25. Day 0 takes the positive form.
            DATE date = day >= 0 ? day + second / 86400.0 : day - second / 86400.0;
            SCOPED_TRACE(testing::Message() << day << " " << second);
            SYSTEMTIME st;
            ASSERT_TRUE(VariantTimeToSystemTime(date, &st));
            DATE back = 0;
            ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
            EXPECT_NEAR(back, date, 1e-9);
        }
    }
}

// --- DateToFileTime -----------------------------------------------------------

// The DATE's fields are taken as UTC whatever the local zone is.
TEST_F(TimeZone, DateToFileTimeTakesFieldsAsUtc) {
    struct Case {
        DATE date;
        ULONGLONG ticks;
    };
    // Ticks are the seconds since 1601 times 10'000'000. For -5.25 that is 109200 days and 21600
    // seconds, 9434901600 seconds in all. A zero result is ambiguous: it stands for 1601-01-01
    // itself and for every DATE that cannot be converted, and 0.0 is among those. The last day is
    // accepted only at midnight.
    const Case cases[] = {
        {36526.5, kNoon2000Ticks},
        {25569.0, kUnixEpochTicks},
        {-5.25, 94349016000000000ull},                         // 1899-12-25 06:00
        {29221.7508765432, 119600712760000000ull},             // 1980-01-01 18:01:16
        {36526.5 + 0.4 / 86400, kNoon2000Ticks},               // rounds down
        {36526.5 + 0.6 / 86400, kNoon2000Ticks + kTicksPerSecond},  // rounds up
        {36526.5 - 0.6 / 86400, kNoon2000Ticks - kTicksPerSecond},
        {-109205.0, 0},                                        // 1601-01-01 00:00 itself
        {-109205.25, 6ull * 3600 * kTicksPerSecond},           // 1601-01-01 06:00
        {2958465.0, 2650466880000000000ull},                   // 9999-12-31
        // Not convertible: the zero FILETIME.
        {0.0, 0},
        {-0.0, 0},
        {-109206.0, 0},                                        // 1600-12-31
        {-657434.0, 0},
        {-657435.0, 0},
        {2958465.5, 0},                                        // above 2958465
        {1e12, 0},
        {NAN, 0},
    };
    // At UTC, half an hour off the full hour to the east, and with daylight saving to the west:
    // the expected ticks are the same in all three, so any use of the local offset would fail.
    for (const char* tz : {"UTC0", "IST-5:30", "EST5EDT,M3.2.0,M11.1.0"}) {
        Use(tz);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tz << " " << std::setprecision(17) << c.date);
            FILETIME ft = DateToFileTime(c.date);
            EXPECT_EQ(FileTimeToTicks(ft), c.ticks);
        }
    }
}

// --- FileTimeToDate -----------------------------------------------------------

TEST_F(TimeZone, FileTimeToDateAtUtc) {
    Use("UTC0");
    struct Case {
        ULONGLONG ticks;
        DATE expected;
    };
    // Here parts of a second are cut off, while DateToFileTime rounds them. Ticks beyond the year
    // 9999 give 0.0, which is also the DATE of 1899-12-30 00:00.
    const Case cases[] = {
        {0, -109205.0},
        {kUnixEpochTicks, 25569.0},
        {kUnixEpochTicks + kTicksPerSecond - 1, 25569.0},  // parts of a second are dropped
        {kNoon2000Ticks, 36526.5},
        {94349016000000000ull, -5.25},
        {6ull * 3600 * kTicksPerSecond, -109205.25},
        {2650467743990000000ull, 2958465.0 + 86399.0 / 86400},  // 9999-12-31 23:59:59
        {2650467744000000000ull, 0.0},                          // 10000-01-01
        {~0ull, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_NEAR(FileTimeToDate(TicksToFileTime(c.ticks)), c.expected, 1e-9);
    }
}

TEST_F(TimeZone, FileTimeToDateMovesToLocalTime) {
    // The offset of five and a half hours as a fraction of a day. For the zero FILETIME it is
    // subtracted from -109205, because 05:30 on a negative day makes the DATE smaller.
    constexpr double kOffset = 19800.0 / 86400;  // +05:30
    Use("IST-5:30");
    EXPECT_NEAR(FileTimeToDate(TicksToFileTime(kNoon2000Ticks)), 36526.5 + kOffset, 1e-9);
    EXPECT_NEAR(FileTimeToDate(TicksToFileTime(kUnixEpochTicks)), 25569.0 + kOffset, 1e-9);
    // The zero FILETIME east of UTC: just below -109205.0.
    EXPECT_NEAR(FileTimeToDate(FILETIME{0, 0}), -109205.0 - kOffset, 1e-9);

    // West of UTC the zero FILETIME lies before 1601 locally: 0.0.
    Use("EST5");
    EXPECT_EQ(FileTimeToDate(FILETIME{0, 0}), 0.0);
    // One tick short of five hours is still 31 December 1600 local time and cannot be shown; at
    // exactly five hours local time is 1601-01-01 00:00 and the conversion starts to work.
    EXPECT_EQ(FileTimeToDate(TicksToFileTime(5ull * 3600 * kTicksPerSecond - 1)), 0.0);
    EXPECT_NEAR(FileTimeToDate(TicksToFileTime(5ull * 3600 * kTicksPerSecond)), -109205.0, 1e-9);
    EXPECT_NEAR(FileTimeToDate(TicksToFileTime(kNoon2000Ticks)), 36526.5 - 5.0 / 24, 1e-9);
}

// The offset in force now applies to dates of every season.
TEST_F(TimeZone, FileTimeToDateUsesTodaysOffsetAllYear) {
    Use("EST5EDT,M3.2.0,M11.1.0");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r need not read TZ by itself, but Use has already called tzset.
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // The expectation follows the season in which the test runs: four hours behind UTC in summer,
    // five in winter. Both dates below use this one offset, so one of them is always off from what
    // the clocks showed on that day.
    const double offset = (local.tm_isdst > 0 ? -4.0 : -5.0) / 24;
    EXPECT_EQ(LocalUtcOffsetSeconds(), local.tm_isdst > 0 ? -4 * 3600 : -5 * 3600);
    const ULONGLONG january = kNoon2000Ticks;                                       // 2000-01-01 12:00 UTC
    // 182 days from 1 January lead to 1 July because 2000 is a leap year; as a DATE that is
    // 36526.5 + 182 = 36708.5.
    const ULONGLONG july = kNoon2000Ticks + 182ull * 86400 * kTicksPerSecond;       // 2000-07-01 12:00 UTC
    EXPECT_NEAR(FileTimeToDate(TicksToFileTime(january)), 36526.5 + offset, 1e-9);
    EXPECT_NEAR(FileTimeToDate(TicksToFileTime(july)), 36708.5 + offset, 1e-9);
}

// The offset is kept between calls, but a changed TZ counts at once, also
// within one second and when it goes back to a value used before.
TEST_F(TimeZone, LocalOffsetFollowsEveryChangeOfTz) {
    struct Zone {
        const char* name;
        const char* tz;  // null: unset
        long offset;     // when set
    };
    // Offsets are seconds east of UTC, so the sign is opposite to the one in the TZ string:
    // "NPT-5:45" gives 20700.
    const Zone zones[] = {
        {"Utc", "UTC0", 0},
        {"IndiaHalfHourEast", "IST-5:30", 19800},
        {"NewYorkWinterWest", "EST5", -5 * 3600},
        {"NepalQuarterHourEast", "NPT-5:45", 20700},
        {"UnsetIsTheSystemZone", nullptr, 0},
        {"KiribatiFourteenHoursEast", "LINT-14", 14 * 3600},
    };
    const FILETIME noon = TicksToFileTime(kNoon2000Ticks);
    // The second round returns to each TZ value after others were in force, so an offset kept from
    // the wrong zone would be found.
    for (int round = 0; round < 2; ++round) {
        for (const Zone& zone : zones) {
            SCOPED_TRACE(zone.name);
            if (zone.tz == nullptr) {
                // Without TZ the system's zone applies, whatever TZ said before.
                unsetenv("TZ");
                // Asked before tzset is called, so the function has to notice the missing TZ
                // itself. The tzset after it is for localtime_r, which supplies the expected
                // value.
                const long offset = LocalUtcOffsetSeconds();
                tzset();
                std::time_t now = std::time(nullptr);
                std::tm local{};
                ASSERT_NE(localtime_r(&now, &local), nullptr);
                EXPECT_EQ(offset, local.tm_gmtoff);
                continue;
            }
            setenv("TZ", zone.tz, 1);  // no tzset: the conversion must notice by itself
            EXPECT_EQ(LocalUtcOffsetSeconds(), zone.offset);
            EXPECT_NEAR(FileTimeToDate(noon), 36526.5 + static_cast<double>(zone.offset) / 86400, 1e-9);
        }
    }
}

// A daylight-saving transition within the process: a zone at UTC whose summer
// time (an hour east) starts two seconds from now. The kept offset must change
// at that second.
TEST_F(TimeZone, LocalOffsetChangesAtADaylightSavingTransition) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ASSERT_NE(gmtime_r(&now, &utc), nullptr);
    // Keep the transition on today's date (in UTC).
    while (utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec > 86400 - 10) {
        // In the last ten seconds of the UTC day the test waits for the next one; otherwise the
        // start time two seconds ahead could be 24:00:00 or later and belong to another date.
        struct timespec pause{1, 0};
        nanosleep(&pause, nullptr);
        now = std::time(nullptr);
        ASSERT_NE(gmtime_r(&now, &utc), nullptr);
    }
    // Seconds since midnight UTC at which summer time starts. The zone's standard time is UTC, so
    // the same number serves as the local time that the TZ rule asks for.
    const long start = utc.tm_hour * 3600L + utc.tm_min * 60L + utc.tm_sec + 2;
    const std::time_t transition = now + 2;
    char tz[96];
    // The rule uses the zero-based day of the year, as tm_yday counts it. For day 99 at 10:00:05
    // the string is "AAA0BBB-1,99/10:00:07,279/0": summer time from two seconds ahead until 180
    // days later, taken around the end of the year where needed.
    std::snprintf(tz, sizeof tz, "AAA0BBB-1,%d/%ld:%02ld:%02ld,%d/0", utc.tm_yday, start / 3600, start / 60 % 60,
                  start % 60, (utc.tm_yday + 180) % 365);
    SCOPED_TRACE(tz);
    Use(tz);
    const FILETIME noon = TicksToFileTime(kNoon2000Ticks);
    const long before = LocalUtcOffsetSeconds();
    const DATE date_before = FileTimeToDate(noon);
    // The clock is read after both conversions. If it is still before the transition, both ran in
    // standard time; on a slow machine it may be later, and then nothing definite can be expected
    // of them.
    if (std::time(nullptr) < transition) {
        EXPECT_EQ(before, 0);
        EXPECT_NEAR(date_before, 36526.5, 1e-9);
    }
    while (std::time(nullptr) < transition) {
        struct timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    // TZ has not changed since the first call, so only the passing of time can make the function
    // drop its kept offset.
    EXPECT_EQ(LocalUtcOffsetSeconds(), 3600);
    EXPECT_NEAR(FileTimeToDate(noon), 36526.5 + 1.0 / 24, 1e-9);
}

// One offset given: every time moves by it, whatever TZ says.
TEST_F(TimeZone, FileTimeToDateByAGivenOffset) {
    // A zone other than the offsets passed below, so a conversion that used TZ instead of its
    // argument would be noticed.
    Use("EST5");
    const FILETIME noon = TicksToFileTime(kNoon2000Ticks);
    EXPECT_NEAR(FileTimeToDate(noon, 19800), 36526.5 + 19800.0 / 86400, 1e-9);
    EXPECT_NEAR(FileTimeToDate(noon, 0), 36526.5, 1e-9);
    // One second before 1601 cannot be represented, so even the smallest negative offset turns the
    // zero FILETIME into 0.0.
    EXPECT_EQ(FileTimeToDate(FILETIME{0, 0}, -1), 0.0);
    EXPECT_NEAR(FileTimeToDate(noon, LocalUtcOffsetSeconds()), FileTimeToDate(noon), 1e-9);
}

// Written as UTC, read back as local: the time moves by the local offset.
TEST_F(TimeZone, WrittenAndReadBack) {
    // 0.0 is missing because DateToFileTime gives the zero FILETIME for it, which reads back as
    // -109205. That date itself is here and returns unchanged.
    const DATE dates[] = {-109205.0, -5.25, 1.5, 25569.0, 36526.5, 29221.75087962963, 2958465.0};
    Use("UTC0");
    for (DATE date : dates) EXPECT_NEAR(FileTimeToDate(DateToFileTime(date)), date, 1e-9) << date;
    Use("IST-5:30");
    // Noon goes in as 12:00 UTC and comes out as 17:30 local time.
    EXPECT_NEAR(FileTimeToDate(DateToFileTime(36526.5)), 36526.5 + 19800.0 / 86400, 1e-9);
}

// --- FILETIME helpers --------------------------------------------------------

TEST(FileTimeSystemTime, Table) {
    struct Case {
        ULONGLONG ticks;
        SYSTEMTIME st;
        int day_of_week;
    };
    // The second field of noon plus 1234 ms is 1 with 234 ms left over. The last row is the
    // largest signed 64-bit tick count, cut to a whole millisecond, and falls in the year 30828.
    const Case cases[] = {
        {0, MakeSystemTime(1601, 1, 1), 1},
        {kUnixEpochTicks, MakeSystemTime(1970, 1, 1), 4},
        {kNoon2000Ticks + 1234 * 10'000, MakeSystemTime(2000, 1, 1, 12, 0, 1, 234), 6},
        {119600712760000000ull, MakeSystemTime(1980, 1, 1, 18, 1, 16), 2},
        {0x7FFFFFFFFFFFFFFFull - 0x7FFFFFFFFFFFFFFFull % 10'000, MakeSystemTime(30828, 9, 14, 2, 48, 5, 477), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.st));
        FILETIME ft = TicksToFileTime(c.ticks);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        SYSTEMTIME expected = c.st;
        // The weekday is set only in the expected copy. The way back gets c.st with its weekday
        // still 0, so the result must not depend on that field.
        expected.wDayOfWeek = static_cast<WORD>(c.day_of_week);
        EXPECT_EQ(Show(st), Show(expected));
        // SystemTimeToFileTime refuses years above 30827, so the last row is converted in one
        // direction only.
        if (c.st.wYear <= 30827) {
            FILETIME back{};
            ASSERT_TRUE(SystemTimeToFileTime(&c.st, &back));
            // A SYSTEMTIME holds no more than milliseconds, so ticks below 10'000 would be lost on
            // the way.
            EXPECT_EQ(FileTimeToTicks(back), c.ticks - c.ticks % 10'000);
        }
    }
    // One more than the largest signed value: counts with the top bit set are refused.
    FILETIME too_big = TicksToFileTime(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&too_big, &st));
}

TEST(FileTimeSystemTime, InvalidFieldsFail) {
    // This conversion rolls nothing over. 29 February 2001, day 0 and hour 24 fail here, while
    // SystemTimeToVariantTime carries them into a neighbouring day.
    const SYSTEMTIME cases[] = {
        MakeSystemTime(1600, 12, 31), MakeSystemTime(30828, 1, 1),    MakeSystemTime(2001, 2, 29),
        MakeSystemTime(2000, 13, 1),  MakeSystemTime(2000, 1, 0),     MakeSystemTime(2000, 1, 1, 24),
        MakeSystemTime(2000, 1, 1, 0, 60), MakeSystemTime(2000, 1, 1, 0, 0, 60), MakeSystemTime(2000, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& st : cases) {
        FILETIME ft{};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << Show(st);
    }
}

TEST_F(TimeZone, LocalFileTime) {
    Use("IST-5:30");
    // East of UTC local time is ahead, so the offset is added towards local time and subtracted on
    // the way back.
    const ULONGLONG offset = 19800ull * kTicksPerSecond;
    FILETIME utc = TicksToFileTime(kNoon2000Ticks);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(FileTimeToTicks(local), kNoon2000Ticks + offset);
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(FileTimeToTicks(back), kNoon2000Ticks);
    // Out of the unsigned range in either direction.
    FILETIME zero{0, 0};
    // Local tick 0 less five and a half hours would be negative.
    EXPECT_FALSE(LocalFileTimeToFileTime(&zero, &back));
    FILETIME top = TicksToFileTime(~0ull);
    // The largest tick count plus the offset would wrap past 64 bits.
    EXPECT_FALSE(FileTimeToLocalFileTime(&top, &back));
    Use("EST5");
    // West of UTC the step to local time subtracts, so now it is the UTC zero that would fall
    // below the range.
    EXPECT_FALSE(FileTimeToLocalFileTime(&zero, &back));
}

}  // namespace
