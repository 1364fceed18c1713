// A compound file arriving on standard input ("-" for FILE): the engine
// opens files by path, so the bytes need one.
#pragma once

#include <string>

// The name standard input's file is read under: "-".
inline constexpr char kStandardInputName[] = "-";

// Sets *path to a path the engine can open for the file on standard input.
// A regular file redirected to it is opened where it is; a pipe is first
// copied into a temporary file that has no name in any folder (it goes away
// with the process). Later calls give the same path. False, with *error
// saying why, when standard input cannot be read or the copy cannot be
// written.
bool StandardInputPath(std::string* path, std::string* error);
