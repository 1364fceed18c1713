// Time services: FILETIME (100-ns ticks since 1601-01-01 00:00 UTC),
// SYSTEMTIME calendar fields and the automation DATE (days since
// 1899-12-30, the absolute fraction being the time of day).
//
// Local time is the C library's (localtime_r / tm_gmtoff), so it follows TZ.
#pragma once

#include "platform/base/types.h"

using DATE = double;

// Automation DATE <-> calendar fields.
//
// VariantTimeToSystemTime: FALSE outside the days -657434 (0100-01-01) ...
// 2958465 (9999-12-31), that is for a DATE <= -657435.0 or >= 2958466.0, for
// NaN and infinities, and when rounding carries past 9999-12-31 23:59:59.
// Rounds to the nearest second (half a second rounds up and carries into
// minutes, hours and days); wMilliseconds is 0 and wDayOfWeek is filled in
// (0 = Sunday). A negative DATE counts its whole part (toward zero) as the
// day and the absolute fraction as the time: -5.25 is 1899-12-25 06:00, and
// -0.25 is the same instant as 0.25.
extern "C" BOOL VariantTimeToSystemTime(DATE date, SYSTEMTIME* st);
// SystemTimeToVariantTime: ignores wMilliseconds and wDayOfWeek, and gives
// the positive form for times on 1899-12-30 (06:00 is 0.25, not -0.25). wMonth must be
// 1-12 and wDay 0-31, else FALSE; day 0 is the last day of the previous month
// and a day beyond the month's end rolls into the next month (2/29/2001 is
// 3/1/2001). Years 0-29 are 2000-2029, 30-99 are 1930-1999, 100-9999 stand as
// they are; any other year gives FALSE. Hours, minutes and seconds beyond
// their range roll over into the next unit.
extern "C" BOOL SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date);

// The two conversions the library applies to element times.
//
// DateToFileTime: half a second is added to a DATE above 0 and subtracted
// otherwise; the whole seconds of the resulting calendar fields are taken as
// UTC (no local-time conversion). 0.0, a DATE below -657434 or above 2958465
// (so also 9999-12-31 after midnight), and a date before 1601 give the zero
// FILETIME.
FILETIME DateToFileTime(DATE date);
// FileTimeToDate: the FILETIME (UTC) moved to local time by the offset from
// UTC in force now (also for dates in another season), whole seconds only.
// Before 1601-01-01 local, or after the year 9999, the result is 0.0.
DATE FileTimeToDate(const FILETIME& ft);
// The same by `offset_seconds` (east positive), for a caller converting many
// times by one LocalUtcOffsetSeconds().
DATE FileTimeToDate(const FILETIME& ft, long offset_seconds);

// FILETIME <-> calendar fields, both UTC. FileTimeToSystemTime fails for
// FILETIMEs >= 0x8000000000000000; SystemTimeToFileTime validates every field
// (year 1601-30827, month 1-12, day within the month, hour < 24, minute and
// second < 60, milliseconds < 1000) and fills no day of week.
extern "C" BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

// UTC <-> local FILETIME by the offset from UTC in force now. FALSE when the
// result would fall outside the 64-bit unsigned range.
extern "C" BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
extern "C" BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

// The offset of local time from UTC now, in seconds (east positive). It
// follows a change of TZ at once and a change of the offset (a daylight-saving
// transition) at its second; a changed /etc/localtime is seen from the next
// second on. Kept per thread for the current second and TZ value.
long LocalUtcOffsetSeconds();

// FILETIME <-> 64-bit tick count.
inline constexpr ULONGLONG FileTimeToTicks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline constexpr FILETIME TicksToFileTime(ULONGLONG ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
