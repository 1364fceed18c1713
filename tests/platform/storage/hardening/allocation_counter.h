// Counts the bytes allocated with operator new in this process while a
// measurement runs. The test binary that includes allocation_counter.cpp
// replaces the global operator new and delete.
#pragma once

#include <cstddef>

namespace hardening {

// Starts a measurement: the peak is taken relative to what is live now.
void StartCountingAllocations();
// Ends it; returns the highest number of bytes live at once above the start.
std::size_t StopCountingAllocations();

}  // namespace hardening
