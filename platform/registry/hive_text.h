// The text form of a hive file, UTF-8, one item per line:
//
//   ; comment (lines starting with ";" are skipped, as are blank lines)
//   []                                the root key itself
//   [Software\Tarvix\Corvane]         a key, by its path from the root
//   @=sz:"default value"              the default (unnamed) value
//   "Name"=sz:"text"                  REG_SZ (stored with its NUL)
//   "Count"=dword:0000002a            REG_DWORD
//   "Blob"=hex:01,00,ff               REG_BINARY
//   "Other"=hex(7):41,00,00,00        any other type, or data that the
//                                     forms above cannot carry exactly
//
// Values belong to the key of the section above them. Every key is listed
// as a section of its own (so empty keys persist); a section also creates
// the keys on its path. In quoted names and texts, \\ \" \n \r \t stand for
// themselves and \uXXXX for any UTF-16 unit (used for other control
// characters and unpaired surrogates). Key names cannot contain "\"; in
// section lines "%XXXX" stands for a UTF-16 unit and is used for "%",
// control characters and unpaired surrogates. Leading blanks and trailing
// blanks or CR of a line are ignored.
//
// Writing a hive and parsing the result gives the same tree: every name,
// type and byte. Comments are not kept. Internal to the registry layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"

struct HiveParseError {
    std::size_t line = 0;  // 1-based
    std::string message;
};

// Parses `text` into *root (which must be empty). On failure returns false,
// fills *error and leaves *root partly filled.
bool ParseHive(std::string_view text, HiveKey* root, HiveParseError* error);

// The text of the hive below `root`, headed by a comment naming
// `hive_name`. `expected_size` (the size of the file it replaces, say) only
// saves the text's growing.
std::string WriteHive(const HiveKey& root, std::string_view hive_name, std::size_t expected_size = 0);
