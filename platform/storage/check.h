// A strict structural check of a compound file, for tools and tests. Unlike
// the engine's reader, which accepts the deviations real writers produce,
// the check reports every departure from the format it can find.
#pragma once

#include <string>
#include <vector>

#include "platform/storage/os/file_system.h"

namespace storage {

// Reads the file at path (UTF-8) through fs and returns one line of text per
// problem found: header fields, DIFAT/FAT/mini FAT chains (out-of-range
// sectors, cycles, sectors claimed twice, chain lengths that do not match
// sizes), directory trees (cycles, shared entries, name order, siblings
// with the same name, red-black colouring and black heights), entry fields
// (name length, types, zero fields a stream or storage must hold), mini
// stream consistency, and
// sectors that are neither free nor reachable (leaked). Whole sectors past
// the last one the FAT numbers are not a defect: a writer stopped while
// growing the file leaves them, no chain may reach them, and the next
// writer reuses or cuts them; nor is the sector holding the range-lock
// bytes (at 2 GiB) marked end-of-chain outside every chain. The file is
// read a sector at a time (header, DIFAT, FAT, directory, mini FAT), never
// its stream data, so memory grows with its tables only. An empty vector
// means the file is sound. A file that cannot be read at all yields one
// line saying why.
std::vector<std::string> CheckCompoundFile(FileSystem& fs, const std::string& path);
std::vector<std::string> CheckCompoundFile(const std::string& path);

}  // namespace storage
