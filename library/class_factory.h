// The class factories of the library: one per class, made on the first
// request under a lock and kept for later ones. A kept factory does not hold
// the library-wide count; LockServer raises and lowers it.
#pragma once

#include "platform/base/unknown.h"

// DllGetClassObject: null ppv gives E_POINTER; a CLSID that is none of the
// four classes CLASS_E_CLASSNOTAVAILABLE; otherwise the class's factory is
// asked for `riid` (E_OUTOFMEMORY when it cannot be made).
HRESULT GetLibraryClassObject(REFCLSID clsid, REFIID riid, void** ppv);
