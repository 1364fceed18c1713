// Automation dates as text in the invariant locale: ISO 8601 order with a
// 24-hour clock ("1970-01-02", "08:09:36", "1970-01-02 08:09:36").
#pragma once

#include <string>

#include "platform/automation/automation_types.h"
#include "platform/base/hresult.h"

namespace automation {

// Formats `date`, rounded to the nearest second. Unless `date_and_time` is
// set, a date whose day is 1899-12-30 (day 0) is written as the time alone and
// a date at midnight as the date alone. E_INVALIDARG outside the DATE range.
HRESULT FormatDate(DATE date, bool date_and_time, std::string* text);

// Parses `length` code units: a date, a time, or a date and a time separated
// by white space or "T", with white space around. Dates: yyyy-M-d, yyyy/M/d,
// M/d/yyyy or M-d-yyyy (a year of one or two digits is 2000-2029 for 0-29,
// else 19xx). Times: h:mm[:ss] with an optional AM/PM (or A/P, any case), or
// h AM/PM; AM/PM is ignored when the hour is above 12. A time alone falls on
// day 0. DISP_E_TYPEMISMATCH for anything else, an impossible day or a field
// out of range (hour 24, minute or second 60).
HRESULT ParseDate(const OLECHAR* text, std::size_t length, DATE* date);

}  // namespace automation
