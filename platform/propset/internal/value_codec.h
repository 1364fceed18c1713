// The typed values of a property set, one at a time.
#pragma once

#include <string>
#include <string_view>

#include "platform/propset/property_set.h"

namespace propset {

// Decodes the typed value (type word, padding, value) at data[at, limit)
// into *value, with strings in `code_page`. True with *used the bytes the
// value takes (its trailing padding excluded); false with *damage saying
// what does not fit or make sense. A type this layer does not know decodes
// as raw, taking everything up to `limit`.
bool DecodeTypedValue(std::string_view data, std::size_t at, std::size_t limit, std::uint16_t code_page,
                      Value* value, std::size_t* used, std::string* damage);

}  // namespace propset
