/*
 * Formats the type, class, times and state bits of an element as text, and reads exact times back.
 * The Append functions do the formatting, and TextOf wraps them for callers that want a string
 * returned. A time goes from 100 ns ticks since 1601 to Unix seconds and then to calendar fields;
 * ParseExactTime takes the same steps backwards.
 */
#include "tools/cfbtool/entry_format.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/text/utf.h"

std::string TypeText(DWORD type) {
    if (type == STGTY_STORAGE) return "storage";
    if (type == STGTY_STREAM) return "stream";
    return "type " + std::to_string(type);
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::uint64_t value, int digits, std::string* out) {
    // Writes the highest digit first and pads with zeros: 0x2A in 8 digits starts at shift 28 and
    // gives "0000002A". Bits above `digits` are dropped.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out->push_back(kHex[(value >> shift) & 0xF]);
}

template <typename Append, typename Value>
std::string TextOf(Append append, const Value& value) {
    std::string text;
    append(value, &text);
    return text;
}

}  // namespace

void AppendClsid(REFCLSID clsid, std::string* out) {
    out->push_back('{');
    AppendHex(clsid.Data1, 8, out);
    out->push_back('-');
    AppendHex(clsid.Data2, 4, out);
    out->push_back('-');
    AppendHex(clsid.Data3, 4, out);
    out->push_back('-');
    for (int i = 0; i < 8; ++i) {
        // The first three fields print as numbers, but Data4 prints byte by byte: two bytes, a
        // dash, then six.
        if (i == 2) out->push_back('-');
        AppendHex(clsid.Data4[i], 2, out);
    }
    out->push_back('}');
}

std::string ClsidText(REFCLSID clsid) { return TextOf(AppendClsid, clsid); }

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000;
// 369 years with 89 leap days are 134774 days of 86400 seconds.
constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

ULONGLONG TicksOf(const FILETIME& time) {
    // The high half is widened before the shift, which would otherwise be as wide as the type
    // itself.
    return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The time to the second, and with `exact` its fraction in 100 ns.
void AppendIsoTime(const FILETIME& time, bool exact, std::string* out) {
    const ULONGLONG ticks = TicksOf(time);
    const std::time_t seconds = static_cast<std::time_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    std::tm parts{};
    // Zero ticks stand for no time and are tested here, since gmtime_r would turn them into a date
    // in 1601.
    if (ticks == 0 || gmtime_r(&seconds, &parts) == nullptr) {
        out->push_back('-');
        return;
    }
    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                          parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (n > 0 && exact)
        n += std::snprintf(text + n, sizeof text - n, ".%07u", static_cast<unsigned>(ticks % kTicksPerSecond));
    out->append(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    out->push_back('Z');
}

// Reads `digits` decimal digits at *at.
bool ReadDecimal(std::string_view text, std::size_t* at, int digits, int* value) {
    // *at must not lie past the end, or the subtraction would wrap. It moves only after a
    // successful read, which keeps that true.
    if (text.size() - *at < static_cast<std::size_t>(digits)) return false;
    *value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[*at + i];
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + (c - '0');
    }
    *at += digits;
    return true;
}

bool Expect(std::string_view text, std::size_t* at, char c) {
    if (*at >= text.size() || text[*at] != c) return false;
    ++*at;
    return true;
}

}  // namespace

void AppendTime(const FILETIME& time, std::string* out) { AppendIsoTime(time, false, out); }

void AppendExactTime(const FILETIME& time, std::string* out) { AppendIsoTime(time, true, out); }

bool ParseExactTime(std::string_view text, FILETIME* time) {
    if (text == "-") {
        *time = FILETIME{};
        return true;
    }
    std::tm parts{};
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDecimal(text, &at, 4, &year) || !Expect(text, &at, '-') || !ReadDecimal(text, &at, 2, &month) ||
        !Expect(text, &at, '-') || !ReadDecimal(text, &at, 2, &day) || !Expect(text, &at, 'T') ||
        !ReadDecimal(text, &at, 2, &hour) || !Expect(text, &at, ':') || !ReadDecimal(text, &at, 2, &minute) ||
        !Expect(text, &at, ':') || !ReadDecimal(text, &at, 2, &second))
        return false;
    ULONGLONG fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 7; ++at, ++digits)
            fraction = fraction * 10 + static_cast<ULONGLONG>(text[at] - '0');
        if (digits == 0) return false;
        // Scales a short fraction to ticks: ".5" reads 5, and six more factors of ten make it
        // 5000000, half a second. An eighth digit is left unread and fails the test for "Z".
        for (; digits < 7; ++digits) fraction *= 10;
    }
    if (!Expect(text, &at, 'Z') || at != text.size()) return false;
    // Second 60 admits a leap second, which timegm carries into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const long long seconds = static_cast<long long>(timegm(&parts)) + kSecondsFrom1601To1970;
    // A date before 1601 is negative here and would become a huge number in the unsigned
    // conversion below. At the other end, year 9999 gives about 2.65e18 ticks, which fits in 64
    // bits.
    if (seconds <= 0) return false;
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds) * kTicksPerSecond + fraction;
    // *time is written only now, so text that is refused leaves it untouched.
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

std::string TimeText(const FILETIME& time) { return TextOf(AppendTime, time); }

void AppendStateBits(DWORD bits, std::string* out) {
    out->append("0x");
    // All eight digits are written, so zero gives "0x00000000".
    AppendHex(bits, 8, out);
}

std::string StateBitsText(DWORD bits) { return TextOf(AppendStateBits, bits); }
