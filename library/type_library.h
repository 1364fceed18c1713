// The type library TARVIXLib (LIBID {FFDCB070-799B-11D3-866E-1E8256000000},
// version 1.0, language neutral), described in the library itself: the four
// dual interfaces, the four classes and the two enumerations. The library
// exports it as TypeLibraryDescription, from which LoadTypeLib builds it.
#pragma once

#include "platform/automation/typelib/typelib_description.h"

const TypeLibDescription& TarvixTypeLibDescription() noexcept;
