// The process-wide cache of loaded class modules, keyed by path. Internal
// to the component runtime.
#pragma once

#include <functional>
#include <string>

#include "platform/com/com.h"

// Loads the module at `path` (once per process) and runs `use` with its
// DllGetClassObject; CoFreeUnusedLibraries leaves the module loaded until
// `use` has returned. Returns what `use` returns, or CO_E_DLLNOTFOUND when
// the file does not exist, or CO_E_ERRORINDLL when it cannot be loaded or
// lacks the entry point (the module is then not kept).
HRESULT UseClassModule(const std::string& path, const std::function<HRESULT(DllGetClassObjectFunc)>& use);
