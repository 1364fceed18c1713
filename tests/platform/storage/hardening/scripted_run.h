// The scripted run shared by the crash and fault tests: a fixed mix of
// operations over one file in memory (creating, writing across the
// mini-stream cutoff, resizing, renaming, destroying, moving, copying,
// committing, reopening), and the judging of the bytes left on "disk".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/storage/hardening/operations.h"

namespace hardening {

inline const std::string kScriptPath = "/faults/script.cfb";

// A step of the script: an operation, or closing and reopening the file.
struct Step {
    std::optional<Operation> op;
};

std::vector<Step> Script();
std::string Describe(const Step& step);

// How closely bytes on disk are judged: a sound file passes the strict
// check; a file a failed write has just touched only has to open and read
// (a short write may have left part of a sector past the end).
enum class Judge { kSound, kReadable };

// "" when the bytes, opened as a compound file, hold one of the two states.
std::string ImageHolds(const std::vector<std::uint8_t>& bytes, const Node& before, const Node& after,
                       Judge judge = Judge::kSound);

// "" when the bytes pass the strict check and, opened as a compound file,
// hold one of the states; *which then receives the first such state's index.
// Otherwise the defect, or how the content differs from the last state.
std::string ImageHoldsOneOf(const std::vector<std::uint8_t>& bytes, const std::vector<Node>& states,
                            std::size_t* which);

}  // namespace hardening
