/*
 * Decides which STGM mode words the engine accepts, before anything is opened or made. The checks
 * for whole files share CheckCommon and then add their own rules. Elements inside a file have a
 * separate check, because there the kind and action choose between STG_E_INVALIDFLAG and
 * STG_E_INVALIDFUNCTION.
 */
#include "platform/storage/internal/open_mode.h"

#include "platform/storage/storage.h"

namespace storage {
namespace {

// 0x3 covers the access field and 0x70 the sharing field; the rest are single flags.
constexpr DWORD kDefinedBits = 0x3 | 0x70 | STGM_PRIORITY | STGM_CREATE | STGM_CONVERT | STGM_TRANSACTED |
                               STGM_NOSCRATCH | STGM_NOSNAPSHOT | STGM_SIMPLE | STGM_DIRECT_SWMR |
                               STGM_DELETEONRELEASE;
constexpr DWORD kUnsupported = STGM_TRANSACTED | STGM_NOSCRATCH | STGM_NOSNAPSHOT | STGM_SIMPLE | STGM_DIRECT_SWMR;

DWORD ShareOf(DWORD mode) { return mode & 0x70; }

HRESULT CheckCommon(DWORD mode) {
    // Access is a number from 0 to 2, not a set of flags, so 3 has no meaning. Sharing values end
    // at 0x40, which rules out 0x50 to 0x70; a sharing field of 0 passes here and is left to the
    // callers.
    if ((mode & ~kDefinedBits) != 0 || AccessOf(mode) == 3 || ShareOf(mode) > STGM_SHARE_DENY_NONE)
        return STG_E_INVALIDFLAG;
    if ((mode & STGM_CREATE) != 0 && (mode & STGM_CONVERT) != 0) return STG_E_INVALIDFLAG;
    return S_OK;
}

}  // namespace

HRESULT CheckCreateMode(DWORD mode) {
    if (HRESULT hr = CheckCommon(mode); FAILED(hr)) return hr;
    if ((mode & (kUnsupported | STGM_PRIORITY)) != 0) return STG_E_INVALIDFLAG;
    if (AccessOf(mode) == STGM_READ || ShareOf(mode) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT CheckOpenMode(DWORD mode) {
    if (HRESULT hr = CheckCommon(mode); FAILED(hr)) return hr;
    if ((mode & (kUnsupported | STGM_CREATE | STGM_CONVERT)) != 0) return STG_E_INVALIDFLAG;
    const DWORD access = AccessOf(mode);
    const DWORD share = ShareOf(mode);
    // Priority mode goes with read access and an empty sharing field; adding even
    // STGM_SHARE_DENY_WRITE refuses it.
    if ((mode & STGM_PRIORITY) != 0) return access == STGM_READ && share == 0 ? S_OK : STG_E_INVALIDFLAG;
    if (access == STGM_READ && (share == STGM_SHARE_DENY_WRITE || share == STGM_SHARE_EXCLUSIVE)) return S_OK;
    // Writers must ask for exclusive sharing, which matches the exclusive lock OpenCompoundFile
    // takes for them.
    if (access != STGM_READ && share == STGM_SHARE_EXCLUSIVE) return S_OK;
    return STG_E_INVALIDFLAG;
}

HRESULT CheckElementMode(DWORD mode, ElementKind kind, ElementAction action) {
    if ((mode & ~kDefinedBits) != 0 || AccessOf(mode) == 3 || ShareOf(mode) > STGM_SHARE_DENY_NONE)
        return STG_E_INVALIDFLAG;
    if ((mode & STGM_CONVERT) != 0 || (action == ElementAction::kOpen && (mode & STGM_CREATE) != 0))
        return STG_E_INVALIDFLAG;
    const bool exclusive = ShareOf(mode) == STGM_SHARE_EXCLUSIVE;
    if (kind == ElementKind::kStream) {
        if ((mode & (STGM_TRANSACTED | STGM_DELETEONRELEASE | STGM_PRIORITY)) != 0) return STG_E_INVALIDFUNCTION;
        return exclusive ? S_OK : STG_E_INVALIDFLAG;
    }
    if (action == ElementAction::kCreate) {
        // The order picks the code: a mode both transacted and not exclusive gives
        // STG_E_INVALIDFLAG, not STG_E_INVALIDFUNCTION.
        if ((mode & STGM_DELETEONRELEASE) != 0 || !exclusive) return STG_E_INVALIDFLAG;
        if ((mode & (kUnsupported | STGM_PRIORITY)) != 0) return STG_E_INVALIDFUNCTION;
        return S_OK;
    }
    // Opening a storage without exclusive sharing gives STG_E_INVALIDFUNCTION, where creating one
    // gives STG_E_INVALIDFLAG.
    if ((mode & (kUnsupported | STGM_PRIORITY | STGM_DELETEONRELEASE)) != 0 || !exclusive)
        return STG_E_INVALIDFUNCTION;
    return S_OK;
}

}  // namespace storage
