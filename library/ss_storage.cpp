#include "library/ss_storage.h"

HRESULT CSSStorage::get_StoragePtr(IUnknown** pVal) { return HeldPointer(kIdentity, storage_, pVal); }

HRESULT CSSStorage::Initialize(IUnknown* ipStorage) {
    return WrapGiven(kIdentity, ipStorage, IID_IStorage, false, &storage_);
}

HRESULT CSSStorage::Attach(IUnknown* ipStorage) {
    return WrapGiven(kIdentity, ipStorage, IID_IStorage, true, &storage_);
}

HRESULT CSSStorage::Detach(IUnknown** pipStorage) { return DetachHeld(&storage_, pipStorage); }
