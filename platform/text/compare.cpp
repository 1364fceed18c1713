// Case-insensitive comparison of 8-bit text.
#include "platform/text/compare.h"

#include <algorithm>

#include "platform/text/ascii.h"

int AnsiCompareTextInsensitive(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Upper-case folding, as the registry and the compound-file name order
        // do, so '_' sorts after the letters.
        const auto x = AsciiUpper(static_cast<unsigned char>(a[i]));
        const auto y = AsciiUpper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool AnsiSameTextInsensitive(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareTextInsensitive(a, b) == 0;
}
