// Files cfbtool cannot open in place: standard input ("-") and /dev/fd/N
// (or /proc/self/fd/N) when they are a pipe or another file that is not
// regular. The engine refuses such files (it never reads from something
// that could block), so cfbtool reads them whole into memory first, at most
// kMaxInputBytes, and opens the copy there. A regular file given either way
// is opened where it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/storage/os/file_system.h"

// The name standard input's file is read under: "-".
inline constexpr char kStandardInputName[] = "-";

// The most bytes read into memory from a file that is not regular, and how
// --help states it.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{256} << 20;
inline constexpr char kMaxInputText[] = "256 MiB";

// Sets *fs and *path to what the engine opens `file` through: the real file
// system and `file` itself, standard input as /proc/self/fd/0 when it is a
// regular file, or an in-memory copy of what a pipe delivered (read once:
// later calls for the same file give the same copy). False, with *error
// saying why, when the file cannot be read or holds more than
// kMaxInputBytes.
bool InputFile(const std::string& file, storage::FileSystem** fs, std::string* path, std::string* error);

// How messages name `file`: "standard input" for "-", else file itself.
inline std::string InputName(const std::string& file) {
    return file == kStandardInputName ? "standard input" : file;
}
