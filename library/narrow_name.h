// The library's narrow form of file and element names: WTF-8 (utf.h), so
// that every name a file holds passes through unchanged and opens the same
// element again: characters outside Windows-1252, such as the U+3800-U+4840
// stream names of installer files, and names with an unpaired surrogate,
// which other writers leave. For a well-formed name it is UTF-8. A BSTR ends
// at its first NUL character on the way in.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/bstr.h"

// The name up to its first NUL (a null BSTR is empty), as WTF-8.
std::string NarrowName(BSTR name);
// The same for a name the platform gives (not a BSTR).
std::string NarrowName(std::u16string_view name);
// The wide form for a platform call; an ill-formed piece (which no name
// this library made holds) becomes U+FFFD.
std::u16string WideName(std::string_view name);

// True for a null or zero-length BSTR, which no name argument may be.
inline bool EmptyName(BSTR name) { return name == nullptr || SysStringLen(name) == 0; }
