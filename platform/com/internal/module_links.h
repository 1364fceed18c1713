// Which platform library a module file was built against, read from its
// ELF dynamic section without loading it. Internal to the component runtime.
#pragma once

#include <string>

// True when the module at `path` names a platform library
// (libtarvix-platform.so*) that is not the one this process runs: another
// SONAME (another ABI), or the same SONAME found first in another file along
// the module's RUNPATH (RPATH), with $ORIGIN expanded. *other receives that
// library's name or path. False when the module links this process's
// platform library, links none, or cannot be read as ELF (loading it then
// says what is wrong).
bool LinksOtherPlatform(const std::string& path, std::string* other);
