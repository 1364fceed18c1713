// The Stg* functions over an open file: groups of changes, zeroing what it
// does not use, and the open, the rename, the stored name and the stored
// times of a child by its directory entry.
#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/storage_object.h"
#include "platform/storage/storage.h"

namespace {

// The engine's root storage object behind root, or an error for anything else.
HRESULT RootFile(IStorage* root, storage::CompoundFile** file) {
    // Null is tested apart because dynamic_cast turns it into null too, and it would then be
    // reported as STG_E_INVALIDPARAMETER.
    if (root == nullptr) return STG_E_INVALIDPOINTER;
    auto* object = dynamic_cast<storage::StorageObject*>(root);
    // The cast result is tested first, so a storage of another implementation never reaches
    // IsRoot.
    if (object == nullptr || !object->IsRoot()) return STG_E_INVALIDPARAMETER;
    *file = object->file().get();
    return S_OK;
}

}  // namespace

HRESULT StgBeginChanges(IStorage* root) {
    storage::CompoundFile* file = nullptr;
    // A null, foreign or non-root storage returns here, before any group is opened; the end and
    // abandon calls below filter in the same way.
    if (HRESULT hr = RootFile(root, &file); FAILED(hr)) return hr;
    return file->BeginGroup();
}

HRESULT StgEndChanges(IStorage* root) {
    storage::CompoundFile* file = nullptr;
    if (HRESULT hr = RootFile(root, &file); FAILED(hr)) return hr;
    return file->EndGroup();
}

HRESULT StgAbandonChanges(IStorage* root) {
    storage::CompoundFile* file = nullptr;
    if (HRESULT hr = RootFile(root, &file); FAILED(hr)) return hr;
    return file->AbandonGroup();
}

HRESULT StgScrubFreeSpace(IStorage* root, ULONGLONG* cleared) {
    // Checked before root, so the count can be set to 0 ahead of every later return.
    if (cleared == nullptr) return STG_E_INVALIDPOINTER;
    *cleared = 0;
    storage::CompoundFile* file = nullptr;
    if (HRESULT hr = RootFile(root, &file); FAILED(hr)) return hr;
    std::uint64_t bytes = 0;
    // The count is copied out whatever hr says, so a failed scrub still hands the caller the value
    // Scrub left in bytes.
    const HRESULT hr = file->Scrub(&bytes);
    *cleared = bytes;
    return hr;
}

HRESULT StgOpenEntry(IStorage* storage, DWORD entry, DWORD mode, REFIID iid, void** ppv) {
    if (ppv == nullptr) return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    // Unlike the group functions, this does not ask for the root: any storage object of this
    // engine will do, since entry is looked up relative to it.
    auto* object = dynamic_cast<storage::StorageObject*>(storage);
    if (object == nullptr) return STG_E_INVALIDPARAMETER;
    return object->OpenEntry(entry, mode, iid, ppv);
}

HRESULT StgRenameEntry(IStorage* storage, DWORD entry, const OLECHAR* new_name) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    // RenameEntry is not part of IStorage, so the concrete class is needed; new_name goes on
    // unchecked for that method to judge.
    auto* object = dynamic_cast<storage::StorageObject*>(storage);
    if (object == nullptr) return STG_E_INVALIDPARAMETER;
    return object->RenameEntry(entry, new_name);
}

HRESULT StgGetEntryTimes(IStorage* storage, DWORD entry, FILETIME* ctime, FILETIME* mtime) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    auto* object = dynamic_cast<storage::StorageObject*>(storage);
    // Returns before ctime and mtime are touched, so the caller's values stay as they were.
    if (object == nullptr) return STG_E_INVALIDPARAMETER;
    return object->GetEntryTimes(entry, ctime, mtime);
}

HRESULT StgSetEntryTimes(IStorage* storage, DWORD entry, const FILETIME* ctime, const FILETIME* mtime) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    auto* object = dynamic_cast<storage::StorageObject*>(storage);
    if (object == nullptr) return STG_E_INVALIDPARAMETER;
    // Null time pointers are passed on as they are, because a null one means that time is to be
    // kept.
    return object->SetEntryTimes(entry, ctime, mtime);
}

HRESULT StgGetEntryName(IStorage* storage, DWORD entry, OLECHAR* name, ULONG* length) {
    if (storage == nullptr) return STG_E_INVALIDPOINTER;
    // As above, the entry number is judged by the object's own method; this function settles only
    // whether the storage belongs to this engine.
    auto* object = dynamic_cast<storage::StorageObject*>(storage);
    if (object == nullptr) return STG_E_INVALIDPARAMETER;
    return object->GetEntryName(entry, name, length);
}
