// What the library keeps for the whole module: the count of live objects
// and class-factory locks that DllCanUnloadNow reads, and the registered
// type library from which every object serves IDispatch.
#pragma once

#include "platform/automation/typelib/typelib.h"

// The library-wide count. Each object holds one ModuleLock from construction
// to destruction; LockServer(TRUE / FALSE) raises and lowers the same count.
void ModuleAddRef() noexcept;
void ModuleRelease() noexcept;
long ModuleCount() noexcept;

class ModuleLock {
public:
    ModuleLock() noexcept { ModuleAddRef(); }
    ~ModuleLock() { ModuleRelease(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

// The type information of interface `iid` from the type library TARVIXLib
// as registered (LoadRegTypeLib, version 1.0), loaded on first use and kept.
// *info receives a reference the caller releases. Fails with what
// LoadRegTypeLib returns (TYPE_E_LIBNOTREGISTERED when the library is not
// registered; nothing is kept then, so a later call tries again) or what
// GetTypeInfoOfGuid returns.
HRESULT LibraryTypeInfo(REFIID iid, ITypeInfo** info);

// Releases the kept type library (for DllCanUnloadNow, once the count is 0).
void ReleaseLibraryTypeLib() noexcept;
