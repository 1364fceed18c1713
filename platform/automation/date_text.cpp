/*
 * Converts between DATE values and text, with SYSTEMTIME as the broken-down form in both
 * directions. Parsing moves one Cursor over the text and collects results in one Fields, which
 * starts out as midnight of day 0 so that a missing date or time needs no special handling. The
 * date part is tried first, then the time part; each works on a copy of the cursor and moves the
 * caller's cursor only on success, so a failed date leaves the time parser at the same starting
 * point. ParseDate then insists that the whole text was used.
 */
#include "platform/automation/date_text.h"

#include <cstdio>

namespace automation {

namespace {

bool IsBlank(OLECHAR c) { return c == u' ' || c == u'\t'; }
bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }
OLECHAR Upper(OLECHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<OLECHAR>(c - u'a' + u'A') : c; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes the table; ParseDatePart checks the month before calling.
// February has 29 days in 2000 but 28 in 1900.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A cursor over the text being parsed.
struct Cursor {
    const OLECHAR* text;
    std::size_t length;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= length; }
    // Gives 0 at the end, which matches no separator, letter or digit, so callers can test the
    // next character without a length check.
    OLECHAR Peek() const { return AtEnd() ? OLECHAR{0} : text[pos]; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(text[pos])) ++pos;
    }
    // Reads 1 to max_digits decimal digits; false (cursor unmoved) if none.
    bool Number(int max_digits, int* value, int* digits) {
        std::size_t p = pos;
        int v = 0;
        while (p < length && IsDigit(text[p]) && static_cast<int>(p - pos) < max_digits) v = v * 10 + (text[p++] - u'0');
        // A run longer than max_digits is refused rather than split: with a maximum of 2, "123"
        // fails instead of giving 12 and leaving "3".
        if (p == pos || (p < length && IsDigit(text[p]))) return false;
        *digits = static_cast<int>(p - pos);
        *value = v;
        pos = p;
        return true;
    }
};

struct Fields {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// Goes by the number of digits typed, not by the value: "29" becomes 2029 and "30" becomes 1930,
// while "0029" stays 29 and is then refused by the caller's lower limit of 100.
int ExpandYear(int year, int digits) {
    if (digits > 2) return year;
    return year < 30 ? 2000 + year : 1900 + year;
}

// date := n sep n sep n, with sep '-' or '/' used twice.
bool ParseDatePart(Cursor* c, Fields* f) {
    Cursor probe = *c;
    int n[3], digits[3];
    OLECHAR separator = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            const OLECHAR s = probe.Peek();
            // The second separator must repeat the first, so "1970-1/2" fails.
            if ((s != u'-' && s != u'/') || (k == 2 && s != separator)) return false;
            separator = s;
            ++probe.pos;
        }
        if (!probe.Number(4, &n[k], &digits[k])) return false;
    }
    // Three or more digits in the first number mean year first; otherwise the order is month, day,
    // year. "1970/1/2" and "1/2/1970" both give 2 January.
    if (digits[0] >= 3) {
        f->year = n[0];
        f->month = n[1];
        f->day = n[2];
        if (digits[1] > 2 || digits[2] > 2) return false;
    } else {
        f->month = n[0];
        f->day = n[1];
        f->year = ExpandYear(n[2], digits[2]);
        if (digits[2] == 3) return false;
    }
    if (f->year < 100 || f->year > 9999 || f->month < 1 || f->month > 12) return false;
    if (f->day < 1 || f->day > DaysInMonth(f->year, f->month)) return false;
    *c = probe;
    return true;
}

// Reads AM/PM (or A/P) at the cursor; 0 when absent, 'A' or 'P' otherwise.
char ParseMeridiem(Cursor* c) {
    const OLECHAR first = Upper(c->Peek());
    if (first != u'A' && first != u'P') return 0;
    std::size_t p = c->pos + 1;
    if (p < c->length && Upper(c->text[p]) == u'M') ++p;
    // The marker must end at a blank or at the end of the text, so "8 Apples" is not read as 8 AM.
    // The cursor has not moved yet at this point.
    if (p < c->length && !IsBlank(c->text[p])) return 0;
    c->pos = p;
    return static_cast<char>(first);
}

// time := h:mm[:ss] [ampm] | h ampm
bool ParseTimePart(Cursor* c, Fields* f) {
    Cursor probe = *c;
    int digits = 0;
    if (!probe.Number(2, &f->hour, &digits)) return false;
    bool has_colon = false;
    if (probe.Peek() == u':') {
        has_colon = true;
        ++probe.pos;
        if (!probe.Number(2, &f->minute, &digits)) return false;
        if (probe.Peek() == u':') {
            ++probe.pos;
            if (!probe.Number(2, &f->second, &digits)) return false;
        }
    }
    // Blanks before the marker are skipped on a second copy, so they are consumed only if a marker
    // follows.
    Cursor after = probe;
    after.SkipBlanks();
    const char meridiem = ParseMeridiem(&after);
    if (meridiem != 0) {
        probe = after;
    } else if (!has_colon) {
        // A bare number such as "8" is no time; it needs a colon or a marker.
        return false;
    }
    if (f->hour > 23 || f->minute > 59 || f->second > 59) return false;
    // 1 PM becomes 13 and 12 PM stays 12, while 12 AM becomes 0. The range check above has already
    // run on the hour as typed.
    if (meridiem == 'P' && f->hour < 12) f->hour += 12;
    if (meridiem == 'A' && f->hour == 12) f->hour = 0;
    *c = probe;
    return true;
}

}  // namespace

HRESULT FormatDate(DATE date, bool date_and_time, std::string* text) {
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st)) return E_INVALIDARG;
    const bool day_zero = st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30;
    const bool midnight = st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0;
    char buffer[32];
    int n;
    // Day 0 is tested before midnight, so the value 0 is written as "00:00:00", not as a date.
    if (!date_and_time && day_zero) {
        n = std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
    } else if (!date_and_time && midnight) {
        n = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    } else {
        n = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                          st.wMinute, st.wSecond);
    }
    text->assign(buffer, static_cast<std::size_t>(n));
    return S_OK;
}

HRESULT ParseDate(const OLECHAR* text, std::size_t length, DATE* date) {
    Cursor c{text, length};
    Fields f;
    c.SkipBlanks();
    const bool has_date = ParseDatePart(&c, &f);
    bool has_time = false;
    if (has_date) {
        if (c.Peek() == u'T' || c.Peek() == u't') {
            ++c.pos;
            has_time = ParseTimePart(&c, &f);
            // After a "T" a valid time is required; after blanks a failed time is caught by the
            // end-of-text check below.
            if (!has_time) return DISP_E_TYPEMISMATCH;
        } else {
            c.SkipBlanks();
            if (!c.AtEnd()) has_time = ParseTimePart(&c, &f);
        }
    } else {
        has_time = ParseTimePart(&c, &f);
    }
    c.SkipBlanks();
    if ((!has_date && !has_time) || !c.AtEnd()) return DISP_E_TYPEMISMATCH;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(f.year);
    st.wMonth = static_cast<WORD>(f.month);
    st.wDay = static_cast<WORD>(f.day);
    st.wHour = static_cast<WORD>(f.hour);
    st.wMinute = static_cast<WORD>(f.minute);
    st.wSecond = static_cast<WORD>(f.second);
    if (!SystemTimeToVariantTime(&st, date)) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

}  // namespace automation
