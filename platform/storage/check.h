// The strict check of a compound file, for tools and tests: every finding
// of the analysis (analysis.h), damage and deviation alike, as one line of
// text each. The engine's own files must pass it with no line at all.
#pragma once

#include <string>
#include <vector>

#include "platform/storage/os/file_system.h"

namespace storage {

// Analyses the file at path (UTF-8) through fs and returns one line per
// finding (FindingText), in the order found; past kMaxFindings, a last line
// says how many more there were. An empty vector means the file is sound
// and follows the format in every detail. A file that cannot be read at all
// yields one line saying why. Memory grows with the file's directory and
// tables only.
std::vector<std::string> CheckCompoundFile(FileSystem& fs, const std::string& path);
std::vector<std::string> CheckCompoundFile(const std::string& path);

}  // namespace storage
