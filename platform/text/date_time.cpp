// FILETIME, SYSTEMTIME and automation DATE conversions.
#include "platform/text/date_time.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

namespace {

constexpr LONGLONG kSecondsPerDay = 86400;
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
// Days from 1601-01-01 to 1899-12-30, the DATE epoch.
constexpr LONGLONG kDaysFrom1601To1899 = 109205;
// DATE range: 0100-01-01 ... 9999-12-31 (day numbers from 1899-12-30).
constexpr LONGLONG kMinDateDay = -657434;
constexpr LONGLONG kMaxDateDay = 2958465;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil); any month 1-12 and any day count relative to its 1st.
constexpr LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

struct Civil {
    LONGLONG year;
    unsigned month;
    unsigned day;
};

constexpr Civil CivilFromDays(LONGLONG z) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Civil{static_cast<LONGLONG>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Day numbers relative to 1899-12-30 (DATE) and 1601-01-01 (FILETIME).
constexpr LONGLONG kDateEpochFromUnix = DaysFromCivil(1899, 12, 30);  // -25569
constexpr LONGLONG kFileEpochFromUnix = DaysFromCivil(1601, 1, 1);
static_assert(kDateEpochFromUnix == -25569);
static_assert(kDateEpochFromUnix - kFileEpochFromUnix == kDaysFrom1601To1899);

constexpr bool IsLeap(LONGLONG y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr unsigned DaysInMonth(LONGLONG y, unsigned m) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 0 = Sunday; 1899-12-30 was a Saturday.
WORD DayOfWeekOfDateDay(LONGLONG day) { return static_cast<WORD>(((day + 6) % 7 + 7) % 7); }

// Fills calendar fields from a day number (since 1899-12-30) and a second of
// that day.
void FillSystemTime(LONGLONG day, LONGLONG second, WORD ms, SYSTEMTIME* st) {
    Civil c = CivilFromDays(day + kDateEpochFromUnix);
    st->wYear = static_cast<WORD>(c.year);
    st->wMonth = static_cast<WORD>(c.month);
    st->wDay = static_cast<WORD>(c.day);
    st->wDayOfWeek = DayOfWeekOfDateDay(day);
    st->wHour = static_cast<WORD>(second / 3600);
    st->wMinute = static_cast<WORD>(second / 60 % 60);
    st->wSecond = static_cast<WORD>(second % 60);
    st->wMilliseconds = ms;
}

// A day number (since 1899-12-30) and a second of the day as a DATE: the time
// is added to a day on or after the epoch and subtracted from one before it.
DATE DateFromDaySecond(LONGLONG day, LONGLONG second) {
    double t = static_cast<double>(second) / static_cast<double>(kSecondsPerDay);
    return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

}  // namespace

long LocalUtcOffsetSeconds() {
    // An offset changes only at a whole second, so one computed for the
    // current second and the current TZ value stays right for both. tzset
    // (which makes a changed TZ count, and looks at /etc/localtime again)
    // and localtime_r run once per second and TZ value on each thread.
    struct Cached {
        bool valid = false;
        std::time_t second = 0;
        bool tz_set = false;
        std::string tz;
        long offset = 0;
    };
    thread_local Cached cached;
    const std::time_t now = std::time(nullptr);
    const char* tz = std::getenv("TZ");
    if (cached.valid && cached.second == now && cached.tz_set == (tz != nullptr) &&
        (tz == nullptr || cached.tz == tz))
        return cached.offset;
    tzset();
    std::tm local{};
    const long offset = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    cached.valid = false;
    try {
        cached.tz.assign(tz != nullptr ? tz : "");
    } catch (const std::bad_alloc&) {
        return offset;  // not kept
    }
    cached.tz_set = tz != nullptr;
    cached.second = now;
    cached.offset = offset;
    cached.valid = true;
    return offset;
}

BOOL VariantTimeToSystemTime(DATE date, SYSTEMTIME* st) {
    if (st == nullptr || !std::isfinite(date)) return FALSE;
    if (date <= static_cast<double>(kMinDateDay - 1) || date >= static_cast<double>(kMaxDateDay + 1)) return FALSE;
    // The whole part (toward zero) is the day, the absolute fraction the time.
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    auto day = static_cast<LONGLONG>(whole);
    auto second = static_cast<LONGLONG>(std::floor(fraction * static_cast<double>(kSecondsPerDay) + 0.5));
    if (second >= kSecondsPerDay) {
        second -= kSecondsPerDay;
        ++day;
    }
    if (day < kMinDateDay || day > kMaxDateDay) return FALSE;
    FillSystemTime(day, second, 0, st);
    return TRUE;
}

BOOL SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date) {
    if (st == nullptr || date == nullptr) return FALSE;
    if (st->wMonth < 1 || st->wMonth > 12 || st->wDay > 31) return FALSE;
    LONGLONG year = st->wYear;
    if (year < 30) {
        year += 2000;
    } else if (year < 100) {
        year += 1900;
    } else if (year > 9999) {
        return FALSE;
    }
    // Day 0 is the last day of the previous month; days past the month's end
    // roll into the next month, hours, minutes and seconds likewise.
    LONGLONG day = DaysFromCivil(year, st->wMonth, 1) - kDateEpochFromUnix + st->wDay - 1;
    LONGLONG second = LONGLONG{st->wHour} * 3600 + LONGLONG{st->wMinute} * 60 + st->wSecond;
    day += second / kSecondsPerDay;
    second %= kSecondsPerDay;
    if (day < kMinDateDay || day > kMaxDateDay) return FALSE;
    *date = DateFromDaySecond(day, second);
    return TRUE;
}

FILETIME DateToFileTime(DATE date) {
    constexpr FILETIME kZero{0, 0};
    // 0.0 (30 December 1899, the empty DATE) gives the zero
    // FILETIME, as do dates outside the years 100 to 9999 and before 1601.
    if (date == 0.0 || !std::isfinite(date)) return kZero;
    if (date < static_cast<double>(kMinDateDay) || date > static_cast<double>(kMaxDateDay)) return kZero;
    // Round to the nearest second by adding (or, at or below 0, subtracting)
    // half a second, then take the whole seconds of the absolute fraction.
    double half_second = 0.5 / static_cast<double>(kSecondsPerDay);
    date += date > 0 ? half_second : -half_second;
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    auto day = static_cast<LONGLONG>(whole);
    auto second = static_cast<LONGLONG>(std::floor(fraction * static_cast<double>(kSecondsPerDay)));
    if (second >= kSecondsPerDay) {
        second -= kSecondsPerDay;
        ++day;
    }
    // The calendar fields taken as UTC, without any local-time conversion.
    LONGLONG days_since_1601 = day + kDaysFrom1601To1899;
    if (days_since_1601 < 0) return kZero;
    auto ticks = static_cast<ULONGLONG>(days_since_1601 * kSecondsPerDay + second) * kTicksPerSecond;
    return TicksToFileTime(ticks);
}

DATE FileTimeToDate(const FILETIME& ft) { return FileTimeToDate(ft, LocalUtcOffsetSeconds()); }

DATE FileTimeToDate(const FILETIME& ft, long offset_seconds) {
    // Whole seconds since 1601-01-01 in local time.
    auto utc_seconds = static_cast<LONGLONG>(FileTimeToTicks(ft) / kTicksPerSecond);
    LONGLONG local_seconds = utc_seconds + offset_seconds;
    if (local_seconds < 0) return 0.0;
    LONGLONG days_since_1601 = local_seconds / kSecondsPerDay;
    LONGLONG second = local_seconds % kSecondsPerDay;
    LONGLONG day = days_since_1601 - kDaysFrom1601To1899;
    if (day > kMaxDateDay) return 0.0;
    return DateFromDaySecond(day, second);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (ft == nullptr || st == nullptr) return FALSE;
    ULONGLONG ticks = FileTimeToTicks(*ft);
    if (ticks >= 0x8000000000000000ull) return FALSE;
    auto seconds = static_cast<LONGLONG>(ticks / kTicksPerSecond);
    auto ms = static_cast<WORD>(ticks % kTicksPerSecond / 10'000);
    LONGLONG days_since_1601 = seconds / kSecondsPerDay;
    FillSystemTime(days_since_1601 - kDaysFrom1601To1899, seconds % kSecondsPerDay, ms, st);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (st == nullptr || ft == nullptr) return FALSE;
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
        st->wMilliseconds > 999) {
        return FALSE;
    }
    LONGLONG days_since_1601 = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kFileEpochFromUnix;
    LONGLONG seconds = days_since_1601 * kSecondsPerDay + LONGLONG{st->wHour} * 3600 + LONGLONG{st->wMinute} * 60 +
                       st->wSecond;
    ULONGLONG ticks = static_cast<ULONGLONG>(seconds) * kTicksPerSecond + ULONGLONG{st->wMilliseconds} * 10'000;
    *ft = TicksToFileTime(ticks);
    return TRUE;
}

namespace {

BOOL ShiftFileTime(const FILETIME* in, FILETIME* out, LONGLONG offset_seconds) {
    if (in == nullptr || out == nullptr) return FALSE;
    ULONGLONG ticks = FileTimeToTicks(*in);
    if (offset_seconds >= 0) {
        auto delta = static_cast<ULONGLONG>(offset_seconds) * kTicksPerSecond;
        if (ticks > ~0ull - delta) return FALSE;
        ticks += delta;
    } else {
        auto delta = static_cast<ULONGLONG>(-offset_seconds) * kTicksPerSecond;
        if (ticks < delta) return FALSE;
        ticks -= delta;
    }
    *out = TicksToFileTime(ticks);
    return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    return ShiftFileTime(utc, local, LocalUtcOffsetSeconds());
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    return ShiftFileTime(local, utc, -static_cast<LONGLONG>(LocalUtcOffsetSeconds()));
}
