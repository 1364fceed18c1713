// Readable names of well-known class identifiers, the CLSIDs that compound
// files of common programs carry on their root storage or on embedded
// objects.
#pragma once

#include "platform/base/guid.h"

namespace formats {

// The name of a well-known class ("Microsoft Word 97-2003 document"), or
// nullptr for a class not in the table (including CLSID_NULL). The string is
// static.
const char* WellKnownClassName(REFCLSID clsid);

}  // namespace formats
