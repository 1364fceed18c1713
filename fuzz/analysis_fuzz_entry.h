// The work of the analysis fuzz target, kept apart from libFuzzer so that
// the test suite replays its stored inputs through the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Analyses the bytes as a compound file with everything kept (entries,
// runs, digests) and returns "" or a sentence naming a broken promise of
// the analysis layer: every sector and every byte accounted for once, runs
// that follow each other, mini runs covering the mini stream, counts that
// hold every finding, entries and runs that name entries of the directory.
std::string AnalyzeAndAccount(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
