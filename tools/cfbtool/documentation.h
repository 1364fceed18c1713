// The manual page and the bash completion script, both made from the
// command table that --help prints, so the three cannot drift apart.
#pragma once

#include <cstdio>
#include <span>

#include "tools/cfbtool/command_line.h"

// The commands in the order the overview lists them.
std::span<const Command* const> CommandTable();

// The overview "cfbtool --help" prints.
void PrintOverview(std::FILE* out);

// cfbtool(1) in man(7) markup.
void PrintManPage(std::FILE* out);

// A bash script that completes command names, their options, and the PATH
// arguments inside the compound file named on the line.
void PrintBashCompletion(std::FILE* out);
