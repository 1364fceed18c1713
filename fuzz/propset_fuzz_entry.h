// One input of the property-set fuzz target, shared with the replay of its
// stored corpus in the test suite (tests/platform/propset).
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `data` as a property-set stream, shows every value, writes it
// back unchanged and rebuilt, and sets one property; aborts (a finding)
// when a rule breaks: an unchanged set must write back as its own bytes,
// a rebuilt section must decode again to the same properties, an accepted
// change must read back.
void PropsetFuzzOne(const std::uint8_t* data, std::size_t size);
