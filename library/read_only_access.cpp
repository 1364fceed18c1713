/*
 * Reads an object's access mode through Stat and raises the shared refusal from it, either before
 * a change or once a change has failed.
 */
#include "library/read_only_access.h"

#include "library/method_guard.h"

namespace {

template <typename I>
bool ReadOnlyMode(I* object) {
    // STGM_READ is 0, so a zeroed STATSTG would look read-only; Stat must succeed first.
    STATSTG stat{};
    return SUCCEEDED(object->Stat(&stat, STATFLAG_NONAME)) && (stat.grfMode & 0x3) == STGM_READ;
}

template <typename I>
void Refuse(I* object) {
    if (object != nullptr && ReadOnlyMode(object)) throw CExceptionMessage(kReadOnlyFileText, STG_E_ACCESSDENIED);
}

}  // namespace

bool OpenedForReading(IStorage* storage) { return ReadOnlyMode(storage); }
bool OpenedForReading(IStream* stream) { return ReadOnlyMode(stream); }
void RefuseChangeIfReadOnly(IStorage* storage) { Refuse(storage); }
void RefuseChangeIfReadOnly(IStream* stream) { Refuse(stream); }

void ThrowIfChangeFailed(IStream* stream, HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    RefuseChangeIfReadOnly(stream);
    throw HResultError(hr);
}
