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
        if (i == 2) out->push_back('-');
        AppendHex(clsid.Data4[i], 2, out);
    }
    out->push_back('}');
}

std::string ClsidText(REFCLSID clsid) { return TextOf(AppendClsid, clsid); }

void AppendTime(const FILETIME& time, std::string* out) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    constexpr ULONGLONG kTicksPerSecond = 10000000;
    constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
    const std::time_t seconds = static_cast<std::time_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    std::tm parts{};
    if (ticks == 0 || gmtime_r(&seconds, &parts) == nullptr) {
        out->push_back('-');
        return;
    }
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    out->append(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string TimeText(const FILETIME& time) { return TextOf(AppendTime, time); }

void AppendStateBits(DWORD bits, std::string* out) {
    out->append("0x");
    AppendHex(bits, 8, out);
}

std::string StateBitsText(DWORD bits) { return TextOf(AppendStateBits, bits); }
