// One input of the VBA fuzz target, shared with the replay of its stored
// corpus in the test suite (tests/platform/formats).
#pragma once

#include <cstddef>
#include <cstdint>

// Decompresses `data` as a VBA compressed container with a small output
// limit, and decodes it as a dir stream (raw and decompressed), reading
// each module's source from the same bytes; aborts (a finding) when a rule
// breaks: the output passes its limit, a failure leaves no reason, a
// decoded module has no stream name.
void VbaFuzzOne(const std::uint8_t* data, std::size_t size);
