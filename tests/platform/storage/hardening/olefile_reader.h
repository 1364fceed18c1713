// Reads a compound file with olefile, an independent reader, into a tree.
#pragma once

#include <string>

#include "tests/platform/storage/hardening/tree_model.h"

namespace hardening {

// False with the reason in *problem when olefile refuses the file.
bool ReadWithOlefile(const std::string& file, Node* out, std::string* problem);

}  // namespace hardening
