#include "tools/cfbtool/entry_format.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "tools/cfbtool/utf.h"

std::string TypeText(DWORD type) {
    if (type == STGTY_STORAGE) return "storage";
    if (type == STGTY_STREAM) return "stream";
    return "type " + std::to_string(type);
}

std::string ClsidText(REFCLSID clsid) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(38);
    auto hex = [&](std::uint64_t value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text.push_back(kHex[(value >> shift) & 0xF]);
    };
    text.push_back('{');
    hex(clsid.Data1, 8);
    text.push_back('-');
    hex(clsid.Data2, 4);
    text.push_back('-');
    hex(clsid.Data3, 4);
    text.push_back('-');
    for (int i = 0; i < 8; ++i) {
        if (i == 2) text.push_back('-');
        hex(clsid.Data4[i], 2);
    }
    text.push_back('}');
    return text;
}

std::string TimeText(const FILETIME& time) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    if (ticks == 0) return "-";
    constexpr ULONGLONG kTicksPerSecond = 10000000;
    constexpr long long kSecondsFrom1601To1970 = 11644473600LL;
    const std::time_t seconds = static_cast<std::time_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr) return "-";
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string StateBitsText(DWORD bits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", bits);
    return text;
}
