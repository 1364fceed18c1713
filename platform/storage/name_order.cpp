/*
 * Orders, checks and measures names held as UTF-16 code units.
 */
#include "platform/storage/internal/name_order.h"

namespace storage {

// Length decides before any letter, so "b" sorts before "aa".
int CompareNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        char16_t x = SimpleUpcase(a[i]);
        char16_t y = SimpleUpcase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool IsValidNewName(std::u16string_view name) {
    if (name.empty() || name.size() > 31) return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
    return true;
}

// Stops at limit + 1 units, so an overlong name stays recognisable: with limit 31 it yields 32
// units, which IsValidNewName refuses.
std::u16string_view NameView(const OLECHAR* name, std::size_t limit) {
    std::size_t n = 0;
    while (n <= limit && name[n] != 0) ++n;
    return std::u16string_view(name, n);
}

}  // namespace storage
