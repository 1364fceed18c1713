// The work of the recovery fuzz target, kept apart from libFuzzer so that
// the test suite replays its stored inputs through the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Plans the recovery of the bytes as a compound file and returns "" or a
// sentence naming a broken promise of the plan (recovery.h): extents inside
// the file that add up to each item's count, no item holding more than it
// should, the items together within the cap, tree items after the storages
// that hold them, and the order of the kinds.
std::string PlanAndCheckRecovery(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
