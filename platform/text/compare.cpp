// Case-insensitive comparison of 8-bit text.
#include "platform/text/compare.h"

#include <algorithm>

namespace {

// ASCII letters fold to upper case (as the registry and the compound-file
// name order do), so '_' sorts after the letters.
unsigned char Fold(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - ('a' - 'A')) : b;
}

}  // namespace

int AnsiCompareTextInsensitive(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = Fold(a[i]);
        unsigned char y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool AnsiSameTextInsensitive(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareTextInsensitive(a, b) == 0;
}
