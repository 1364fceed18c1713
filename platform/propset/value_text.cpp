/*
 * Turns a Value into text for display and reads a value back from text. FormatValue deals with raw
 * bytes, vectors and arrays itself and gives single values and elements to Scalar, which picks a
 * form by type. ParseValue goes the other way for a single value of a given type, and GuessType
 * proposes a type from the look of the text. A VT_FILETIME can be a date or a length of time,
 * which the type cannot tell, so callers pass a duration flag. The text is not a full copy of the
 * value: long blobs are cut, and ParseValue refuses vectors and arrays.
 */
#include "platform/propset/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation/date_text.h"
#include "platform/com/com.h"
#include "platform/propset/property_names.h"
#include "platform/text/date_time.h"
#include "platform/text/terminal_text.h"
#include "platform/text/utf.h"

namespace propset {

namespace {

// How many bytes of a blob are displayed; the text in front still gives the full size.
constexpr std::size_t kShownBytes = 32;
// A FILETIME tick is 100 nanoseconds, so a fraction of a second has up to 7 digits.
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Gives the shortest digits that read back as the same double. to_chars writes no NUL, so the end
// comes from result.ptr.
std::string Number(double real) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, real);
    return std::string(text, result.ptr);
}

// bytes must hold 16 bytes, as decoding and ParseValue supply. The first three fields are put
// together from the lowest byte up, whatever the machine's byte order, and the last eight bytes
// are taken as they stand.
std::string GuidText(std::string_view bytes) {
    GUID guid;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    guid.Data1 = b(0) | (b(1) << 8) | (b(2) << 16) | (static_cast<DWORD>(b(3)) << 24);
    guid.Data2 = static_cast<WORD>(b(4) | (b(5) << 8));
    guid.Data3 = static_cast<WORD>(b(6) | (b(7) << 8));
    for (int i = 0; i < 8; ++i) guid.Data4[i] = b(8 + i);
    // The braced form has 38 characters; the 39th place is for the NUL, which the returned text
    // leaves out.
    OLECHAR text[39];
    StringFromGUID2(guid, text, 39);
    return Utf16ToUtf8(std::u16string_view(text, 38));
}

// Three bytes give "3 bytes: 01 02 03" and an empty value gives "0 bytes".
std::string Bytes(std::string_view bytes) {
    std::string text = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
    if (!bytes.empty()) text += ":";
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    if (bytes.size() > kShownBytes) text += " ...";
    return text;
}

std::string FileTime(std::uint64_t ticks) {
    SYSTEMTIME st;
    const FILETIME ft = TicksToFileTime(ticks);
    // A tick count beyond what the system can convert to a date is displayed as a plain number.
    if (!FileTimeToSystemTime(&ft, &st)) return std::to_string(ticks) + " ticks";
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    std::string result = text;
    const std::uint64_t fraction = ticks % kTicksPerSecond;
    // 2,500,000 ticks give ".2500000", which is trimmed to ".25". The fraction is not 0 here, so
    // the trimming stops at a digit before it can reach the point.
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%07llu", static_cast<unsigned long long>(fraction));
        result += text;
        while (result.back() == '0') result.pop_back();
    }
    return result + "Z";
}

// Handles the tick count as a length of time: 15,000,000 ticks give "1.5", and whole seconds have
// no point.
std::string Seconds(std::uint64_t ticks) {
    std::string text = std::to_string(ticks / kTicksPerSecond);
    const std::uint64_t fraction = ticks % kTicksPerSecond;
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%07llu", static_cast<unsigned long long>(fraction));
        text += digits;
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

// quoted is set for elements of a vector or array, where a bare string containing a comma could
// not be told from two elements.
std::string Scalar(const Value& value, bool duration, bool quoted) {
    switch (value.type) {
        case VT_EMPTY: return "";
        case VT_NULL: return "null";
        case VT_BOOL: return value.integer != 0 ? "true" : "false";
        // The field is signed, so without the cast a value of 2^63 or more would come out
        // negative.
        case VT_UI8: return std::to_string(static_cast<std::uint64_t>(value.integer));
        case VT_R4:
        case VT_R8: return Number(value.real);
        case VT_CY: {
            const std::int64_t v = value.integer;
            // Currency is stored in ten-thousandths. The sign is printed apart from the digits,
            // since -5000 / 10000 is 0 and would lose it; this way the text is "-0.5000". Negating
            // as unsigned also works for the lowest 64-bit value, which has no positive
            // counterpart.
            const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            char text[40];
            std::snprintf(text, sizeof text, "%s%llu.%04llu", v < 0 ? "-" : "",
                          static_cast<unsigned long long>(magnitude / 10000),
                          static_cast<unsigned long long>(magnitude % 10000));
            return text;
        }
        case VT_DATE: {
            std::string text;
            if (FAILED(automation::FormatDate(value.real, true, &text))) return Number(value.real);
            // Puts a T in place of the space after a ten-character date, as in the FILETIME form.
            if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
            return text;
        }
        case VT_FILETIME:
            return duration ? Seconds(static_cast<std::uint64_t>(value.integer))
                            : FileTime(static_cast<std::uint64_t>(value.integer));
        case VT_BSTR:
        case VT_LPSTR:
        case VT_LPWSTR:
        case VT_STREAM:
        case VT_STORAGE:
        case VT_STREAMED_OBJECT:
        case VT_STORED_OBJECT: {
            // The stored text may hold control characters, so it is made fit for one line of a
            // terminal before quotes are added.
            std::string text = TerminalText(value.text, TextLayout::kOneLine);
            if (!quoted) return text;
            std::string result = "\"";
            for (char c : text) {
                if (c == '"') result += '\\';
                result += c;
            }
            return result + "\"";
        }
        case VT_CLSID: return GuidText(value.bytes);
        case VT_CF: return "clipboard format " + std::to_string(value.clipboard_format) + ", " + Bytes(value.bytes);
        case VT_BLOB:
        case VT_BLOB_OBJECT:
        case VT_DECIMAL: return Bytes(value.bytes);
        default: break;
    }
    if (value.raw) return Bytes(value.bytes);
    // Reached by the integer types without a case of their own. Decoding has already given them
    // their sign, so VT_ERROR is displayed as a signed decimal number.
    return std::to_string(value.integer);
}

// "text" in double quotes, for messages.
std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out.append(text);
    out += '"';
    return out;
}

// Accepts decimal or 0x digits with an optional minus, and the whole text must be used up: "12 "
// and "0x" both fail. low applies to negative numbers and high to the others, which lets one
// function cover signed and unsigned 64-bit ranges.
bool ParseInteger(std::string_view text, std::int64_t low, std::uint64_t high, std::int64_t* out) {
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return false;
    if (negative) {
        // Computes the size of low without negating it directly, which would overflow for
        // INT64_MIN. For -128 it is 127 + 1 = 128; for 0 it wraps to 0, so an unsigned type
        // accepts "-0" and no other negative number.
        if (magnitude > static_cast<std::uint64_t>(-(low + 1)) + 1) return false;
        *out = static_cast<std::int64_t>(0 - magnitude);
        return true;
    }
    if (magnitude > high) return false;
    *out = static_cast<std::int64_t>(magnitude);
    return true;
}

// Takes no surrounding spaces and no leading plus. "inf" and "nan" do parse, so a caller that
// needs a finite number has to test the range.
bool ParseDouble(std::string_view text, double* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "YYYY-MM-DD[THH:MM:SS[.fffffff]][Z]" as UTC ticks.
bool ParseFileTime(std::string_view text, std::uint64_t* ticks) {
    unsigned year, month, day, hour = 0, minute = 0, second = 0;
    int used = 0;
    const std::string s(text);
    // %n stores how far the scan got and is not counted in the result, hence 3 for three numbers.
    if (std::sscanf(s.c_str(), "%4u-%2u-%2u%n", &year, &month, &day, &used) != 3) return false;
    std::size_t at = static_cast<std::size_t>(used);
    std::uint64_t fraction = 0;
    if (at < s.size() && (s[at] == 'T' || s[at] == ' ')) {
        if (std::sscanf(s.c_str() + at + 1, "%2u:%2u:%2u%n", &hour, &minute, &second, &used) != 3) return false;
        // used now counts from the character after the T or space, so that separator is added as
        // 1.
        at += 1 + static_cast<std::size_t>(used);
        if (at < s.size() && s[at] == '.') {
            std::uint64_t scale = kTicksPerSecond / 10;
            ++at;
            const std::size_t start = at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
                // Each digit is worth a tenth of the one before: ".25" gives 2 * 1,000,000 + 5 *
                // 100,000 = 2,500,000 ticks. After the seventh digit scale is 0, so further digits
                // are accepted without effect.
                fraction += (s[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            if (at == start) return false;
        }
    }
    if (at < s.size() && s[at] == 'Z') ++at;
    if (at != s.size()) return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    FILETIME ft;
    // The system call refuses dates that do not exist, such as 30 February, which the scan above
    // lets through. SYSTEMTIME stops at milliseconds, so the fraction is added to the ticks
    // afterwards.
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    *ticks = FileTimeToTicks(ft) + fraction;
    return true;
}

}  // namespace

std::string FormatValue(const Value& value, bool duration) {
    if (value.raw) return Bytes(value.bytes);
    // A single string is left unquoted here, unlike one inside a vector.
    if ((value.type & (VT_VECTOR | VT_ARRAY)) == 0) return Scalar(value, duration, false);
    std::string text;
    if (value.type & VT_ARRAY) {
        // An array starts with its dimensions, as in "2x3 [...]", since the items follow as one
        // flat list. The lower bounds are not displayed.
        for (std::size_t d = 0; d < value.bounds.size(); ++d) {
            if (d > 0) text += 'x';
            text += std::to_string(value.bounds[d].size);
        }
        text += " ";
    }
    text += "[";
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) text += ", ";
        // Elements do not receive the duration flag, so a FILETIME inside a vector is displayed as
        // a date.
        text += Scalar(value.items[i], false, true);
    }
    return text + "]";
}

bool ParseValue(std::string_view text, VARTYPE type, bool duration, Value* value, std::string* error) {
    // The value is built aside and moved out at the end, so a failure leaves *value as it was and
    // puts the reason into *error.
    Value result;
    result.type = type;
    auto integer = [&](std::int64_t low, std::uint64_t high) {
        if (ParseInteger(text, low, high, &result.integer)) return true;
        *error = Quoted(text) + " is not a whole number in the range of " + TypeName(type);
        return false;
    };
    bool ok = true;
    switch (type) {
        case VT_I1: ok = integer(INT8_MIN, INT8_MAX); break;
        case VT_UI1: ok = integer(0, UINT8_MAX); break;
        case VT_I2: ok = integer(INT16_MIN, INT16_MAX); break;
        case VT_UI2: ok = integer(0, UINT16_MAX); break;
        case VT_I4:
        case VT_INT:
        case VT_ERROR: ok = integer(INT32_MIN, INT32_MAX); break;
        case VT_UI4:
        case VT_UINT: ok = integer(0, UINT32_MAX); break;
        case VT_I8: ok = integer(INT64_MIN, INT64_MAX); break;
        // Numbers above INT64_MAX are kept by their bits in the signed field; Scalar casts them
        // back for display.
        case VT_UI8: ok = integer(0, UINT64_MAX); break;
        case VT_BOOL:
            // The match is exact, so "True" is refused.
            if (text == "true" || text == "1") {
                result.integer = 1;
            } else if (text == "false" || text == "0") {
                result.integer = 0;
            } else {
                *error = Quoted(text) + " is not true or false";
                ok = false;
            }
            break;
        case VT_R4:
        case VT_R8:
            if (!ParseDouble(text, &result.real)) {
                *error = Quoted(text) + " is not a number";
                ok = false;
            }
            break;
        case VT_CY: {
            double real;
            // The limit times 10,000 is 9.2e18, just under the largest 64-bit integer, so the
            // rounding below cannot overflow. The negated comparison also refuses "nan", for which
            // every comparison is false.
            if (!ParseDouble(text, &real) || !(std::fabs(real) < 9.2e14)) {
                *error = Quoted(text) + " is not a currency amount";
                ok = false;
            } else {
                result.integer = static_cast<std::int64_t>(std::llround(real * 10000));
            }
            break;
        }
        case VT_DATE: {
            const std::u16string wide = Utf8ToUtf16(text);
            if (FAILED(automation::ParseDate(wide.c_str(), wide.size(), &result.real))) {
                *error = Quoted(text) + " is not a date";
                ok = false;
            }
            break;
        }
        case VT_FILETIME: {
            std::uint64_t ticks = 0;
            if (duration) {
                double seconds;
                ok = ParseDouble(text, &seconds) && seconds >= 0 && seconds < 1.8e12;
                // Decimals are allowed: "1.5" becomes 15,000,000 ticks, the number that Seconds
                // displays as "1.5".
                ticks = ok ? static_cast<std::uint64_t>(std::llround(seconds * kTicksPerSecond)) : 0;
                if (!ok) *error = Quoted(text) + " is not a number of seconds";
            } else {
                ok = ParseFileTime(text, &ticks);
                if (!ok) *error = Quoted(text) + " is not a date (YYYY-MM-DDTHH:MM:SSZ)";
            }
            result.integer = static_cast<std::int64_t>(ticks);
            break;
        }
        case VT_BSTR:
        case VT_LPSTR:
        case VT_LPWSTR:
            // Bad UTF-8 is refused and not replaced, so the stored text cannot differ silently
            // from what was given.
            if (!Utf8ToUtf16(text, InvalidUtf::kReject, &result.text)) {
                *error = "the text is not valid UTF-8";
                ok = false;
            }
            break;
        case VT_CLSID: {
            const std::u16string wide = Utf8ToUtf16(text);
            GUID guid;
            if (wide.size() != 38 || FAILED(CLSIDFromString(wide.c_str(), &guid))) {
                *error = Quoted(text) + " is not a braced CLSID";
                ok = false;
                break;
            }
            // The first three fields are written lowest byte first, the order GuidText reads: a
            // Data1 of 0x00020906 becomes 06 09 02 00.
            for (int i = 0; i < 4; ++i) result.bytes.push_back(static_cast<char>(guid.Data1 >> (8 * i)));
            for (int i = 0; i < 2; ++i) result.bytes.push_back(static_cast<char>(guid.Data2 >> (8 * i)));
            for (int i = 0; i < 2; ++i) result.bytes.push_back(static_cast<char>(guid.Data3 >> (8 * i)));
            for (BYTE b : guid.Data4) result.bytes.push_back(static_cast<char>(b));
            break;
        }
        case VT_BLOB: {
            std::string digits;
            // Spaces are dropped wherever they stand, so "01 ff" and "01ff" both give two bytes,
            // and an empty text gives an empty blob.
            for (char c : text) {
                if (c != ' ') digits += c;
            }
            ok = digits.size() % 2 == 0;
            for (std::size_t i = 0; ok && i < digits.size(); i += 2) {
                unsigned byte = 0;
                const auto r = std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
                // Both digits must be used up; otherwise "1g" would pass as 1.
                ok = r.ec == std::errc() && r.ptr == digits.data() + i + 2;
                result.bytes.push_back(static_cast<char>(byte));
            }
            if (!ok) *error = "a blob is given as pairs of hex digits";
            break;
        }
        default:
            *error = TypeName(type) + " values cannot be given as text";
            ok = false;
            break;
    }
    if (ok) *value = std::move(result);
    return ok;
}

// The order of the tests decides: "2024" is a VT_I4 before a date is tried. A number outside 32
// bits, such as "5000000000", or one with a decimal point ends up as text.
VARTYPE GuessType(std::string_view text) {
    if (text == "true" || text == "false") return VT_BOOL;
    std::int64_t integer;
    // Text starting with "0x" is left as a string, although ParseInteger could read it.
    if (!text.empty() && text.substr(0, 2) != "0x" && ParseInteger(text, INT32_MIN, INT32_MAX, &integer))
        return VT_I4;
    std::uint64_t ticks;
    if (ParseFileTime(text, &ticks)) return VT_FILETIME;
    return VT_LPSTR;
}

}  // namespace propset
