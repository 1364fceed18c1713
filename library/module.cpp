/*
 * Keeps an atomic count and one cached type library, whose mutex is held through load and lookup
 * so that a concurrent release cannot drop it in mid-use.
 */
#include "library/module.h"

#include <atomic>
#include <mutex>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

namespace {

std::atomic<long> g_count{0};
std::mutex g_typelib_mutex;
ComPtr<ITypeLib> g_typelib;  // guarded by g_typelib_mutex

}  // namespace

void ModuleAddRef() noexcept { ++g_count; }
void ModuleRelease() noexcept { --g_count; }
long ModuleCount() noexcept { return g_count.load(); }

HRESULT LibraryTypeInfo(REFIID iid, ITypeInfo** info) {
    *info = nullptr;
    std::lock_guard lock(g_typelib_mutex);
    if (!g_typelib) {
        const HRESULT hr =
            LoadRegTypeLib(LIBID_TARVIXLib, kTarvixLibMajorVersion, kTarvixLibMinorVersion, 0, g_typelib.Out());
        if (FAILED(hr)) return hr;
    }
    return g_typelib->GetTypeInfoOfGuid(iid, info);
}

void ReleaseLibraryTypeLib() noexcept {
    ComPtr<ITypeLib> released;
    {
        std::lock_guard lock(g_typelib_mutex);
        // The reference moves out under the lock, but its Release runs after the lock is gone.
        std::swap(released, g_typelib);
    }
}
