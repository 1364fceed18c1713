// Self-registration of the library under HKEY_CLASSES_ROOT.
#pragma once

#include <string>

#include "platform/base/hresult.h"

// For each class (SSFile shown; the others alike):
//   Tarvix.SSFile.1  = "SSFile Class", CLSID = "{clsid}"
//   Tarvix.SSFile    = "SSFile Class", CLSID = "{clsid}", CurVer = "Tarvix.SSFile.1"
//   CLSID\{clsid}    = "SSFile Class", ProgID, VersionIndependentProgID,
//                      Programmable (empty), InprocServer32 = module_path with
//                      ThreadingModel = "Apartment", TypeLib = "{LIBID}"
// An existing class key is deleted with everything below it first. Then
// the type library carried by the module at module_path is registered.
// Returns S_OK or the first failing HRESULT. All of it is one batch of
// registry changes (RegBeginBatch): saved in one rewrite when it succeeds,
// dropped when it fails, so the registry holds the whole registration or
// what it held before.
HRESULT RegisterLibrary(const std::string& module_path);
// Removes the two ProgID keys and the class key of each class (never the
// CLSID key itself) and unregisters the type library. Keys or a type
// library already gone are no failure. One batch, as RegisterLibrary.
HRESULT UnregisterLibrary();
