// Element names: their validity and the order the directory keeps them in.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace storage {

// The simple (one-to-one, locale-independent) uppercase form of a code unit;
// surrogates and code units without one map to themselves.
char16_t SimpleUpcase(char16_t c);

// The format's order of sibling names: a shorter name comes first; names of
// equal length compare code unit by code unit after SimpleUpcase. Returns
// <0, 0 or >0. Names comparing equal are the same name.
int CompareNames(std::u16string_view a, std::u16string_view b);

// True when name can be given to a new element: 1 to 31 code units, none of
// them '/', '\\', ':' or '!'.
bool IsValidNewName(std::u16string_view name);

// The name as a view, up to its terminator; at most limit + 1 code units are
// looked at, so a name longer than limit gives a view of limit + 1 units.
std::u16string_view NameView(const OLECHAR* name, std::size_t limit);

}  // namespace storage
