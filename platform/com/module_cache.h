// The process-wide cache of loaded class modules, keyed by path. Internal
// to the component runtime.
#pragma once

#include <string>

#include "platform/com/com.h"

// Loads the module at `path` (once per process) and returns its
// DllGetClassObject in *entry. Returns S_OK, CO_E_DLLNOTFOUND when the file
// does not exist, or CO_E_ERRORINDLL when it cannot be loaded or lacks the
// entry point (the module is then not kept).
HRESULT LoadClassModule(const std::string& path, DllGetClassObjectFunc* entry);
