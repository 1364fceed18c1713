// The work of the compound-file fuzz targets, kept apart from libFuzzer so
// that the test suite can replay the stored inputs through the same code.
//
// Each function takes arbitrary bytes, never crashes or hangs on them, and
// returns "" or a sentence naming a broken promise of the engine (the fuzz
// target then aborts, the replay test fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Opens the bytes as a compound file, walks the whole tree, reads every
// stream and runs the strict check.
std::string OpenAndWalk(const std::uint8_t* data, std::size_t size);

// Opens the bytes as a compound file for writing and, when that succeeds,
// adds, renames, destroys and rewrites elements (choices taken from the
// bytes), then reopens the file: it must open, hold what was written, and
// read through.
std::string OpenModifyReopen(const std::uint8_t* data, std::size_t size);

// Reads the bytes as a sequence of calls (create, open, destroy, rename,
// move and copy elements; seek, read, write, set the size of, copy and
// clone streams, with positions and sizes at the limits of 32 and 64 bits;
// commit, revert, close and reopen) on a new compound file in an in-memory
// file system, checks every result against a model of the tree, and after
// every reopen runs the strict check and compares the whole tree.
std::string RunApiOperations(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
