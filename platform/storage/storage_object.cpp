/*
 * Carries out operations on one storage of a compound file: it creates, opens, copies, moves,
 * renames, deletes and stamps the elements beneath it. An object is a light handle made of the
 * shared file, a node that gives its directory entry number, and an access mode; the contents live
 * in the file. Calls by name go through Lookup and calls by entry number through a bounds and
 * IsChild test, and both then meet in the same helpers. Edits to the directory run inside a
 * ChangeScope, whose End takes the outcome so far and gives the result to return. Storages whose
 * children share a name stay readable, but most edits to them are refused until RenameEntry has
 * separated the twins.
 */
#include "platform/storage/internal/storage_object.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/element_copy.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/element_stat.h"
#include "platform/storage/internal/enumerator_object.h"
#include "platform/storage/internal/io_error.h"
#include "platform/storage/internal/name_order.h"
#include "platform/storage/internal/open_failure.h"
#include "platform/storage/internal/open_mode.h"
#include "platform/storage/internal/stream_object.h"
#include "platform/storage/internal/temporary_file.h"
#include "platform/text/utf.h"

namespace storage {
namespace {

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 0x100000002.
std::uint64_t Ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

// opened_read_only_ records whether the file was read-only at this moment, and Mode() later
// compares it with the file's current state. It reads the member file_ because the parameter has
// been moved from by then, so file_ must be declared ahead of it in the class.
StorageObject::StorageObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<ElementNode> node, DWORD mode)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode), opened_read_only_(!file_->writable()) {}

// The cast to IRootStorage has to happen before the pointer turns into void*, since a base
// interface may sit at a different address within the object. Entry 0 is the root; a storage below
// it yields null.
void* StorageObject::RootStorageOf(StorageObject* object) {
    return object->Entry() == 0 ? static_cast<IRootStorage*>(object) : nullptr;
}

bool StorageObject::Reverted() const { return node_->reverted(); }
// A handle made while the file was read-only gets a translated mode once the file has become
// writable; otherwise the mode it was opened with stands. The result is worked out on each call,
// so mode_ itself does not change.
DWORD StorageObject::Mode() const {
    return opened_read_only_ && file_->writable() ? SwitchedToWritingMode(mode_) : mode_;
}
// Both the handle's mode and the file must allow writing. A read-only handle on a writable file is
// refused, and so is a writing handle on a read-only file.
bool StorageObject::Writable() const { return CanWriteWith(Mode()) && file_->writable(); }
std::uint32_t StorageObject::Entry() const { return node_->entry(); }

// A name that does not exist is no failure here: the call returns S_OK with kNoStream in child, so
// callers must test child as well as the result.
HRESULT StorageObject::Lookup(const OLECHAR* name, std::uint32_t* child) const {
    std::u16string_view view = NameView(name, kMaxNameLength);
    // NameView is given the limit, and a view that still comes out longer marks a name too long to
    // be stored.
    if (view.size() > kMaxNameLength) return STG_E_INVALIDNAME;
    *child = file_->dir().Find(Entry(), view);
    return S_OK;
}

// Guards edits to the list of children. With two children under one name, a lookup by name cannot
// tell them apart, so the edit is refused with STG_E_DOCFILECORRUPT and the details are posted for
// the user. RenameEntry does not call this, which leaves a way to repair the storage.
HRESULT StorageObject::CheckChildrenChangeable() const {
    const Directory& dir = file_->dir();
    if (!dir.HasTwins(Entry())) return S_OK;
    const std::vector<std::uint32_t> twins = dir.Twins(Entry());
    std::string reason = "two of its children have the same name (";
    const std::u16string_view twin_name = twins.empty() ? std::u16string_view() : dir.at(twins[0]).name.view();
    std::string entries;
    for (std::uint32_t twin : twins) {
        // Stops at the first twin with another name, so the message covers one clash. For twins 4,
        // 7, 9, 12 where 4 and 7 are "A" and the others "B", it reads "A", entries 4 and 7.
        if (CompareNames(dir.at(twin).name.view(), twin_name) != 0) break;
        entries += (entries.empty() ? "" : " and ") + std::to_string(twin);
    }
    reason += "\"" + Utf16ToUtf8(twin_name) + "\", entries " + entries +
              "); it cannot change until one of them is renamed by its entry";
    PostOpenFailure(Utf16ToUtf8(dir.at(Entry()).name.view()), reason);
    return STG_E_DOCFILECORRUPT;
}

// Links a new, empty element under this storage and returns its entry number. The caller must have
// opened a ChangeScope and checked that the name is valid; here only its length is tested.
HRESULT StorageObject::NewChild(const OLECHAR* name, DWORD mode, std::uint8_t type, std::uint32_t* child) {
    std::uint32_t existing;
    if (HRESULT hr = Lookup(name, &existing); FAILED(hr)) return hr;
    // A name already taken is reported ahead of missing write access. CreateStorage gets here
    // without write access when the requested mode is read-only.
    if (existing != kNoStream && !Writable()) return STG_E_FILEALREADYEXISTS;
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (HRESULT hr = CheckChildrenChangeable(); FAILED(hr)) return hr;
    if (existing != kNoStream) {
        // An existing element is replaced only when STGM_CREATE is given. It is destroyed whatever
        // its type, so a new stream can take the place of a storage.
        if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
        file_->DestroyEntry(existing);
    }
    Directory& dir = file_->dir();
    std::uint32_t entry = dir.NewEntry();
    // The name must be set before Insert, because the directory orders siblings by name and needs
    // it to find the entry's place.
    DirEntry& e = dir.Modify(entry);
    e.name = NameView(name, kMaxNameLength);
    e.type = type;
    // An empty stream owns no sectors, so its chain ends at once; a storage has no chain and keeps
    // 0.
    e.start = type == kStreamEntry ? kEndOfChain : 0;
    dir.Insert(Entry(), entry);
    *child = entry;
    return S_OK;
}

HRESULT StorageObject::CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                    IStream** ppstm) {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
    if (Reverted()) return STG_E_REVERTED;
    if (name == nullptr || !IsValidNewName(NameView(name, kMaxNameLength))) return STG_E_INVALIDNAME;
    if (HRESULT hr = CheckElementMode(mode, ElementKind::kStream, ElementAction::kCreate); FAILED(hr)) return hr;
    if (!Writable()) return STG_E_ACCESSDENIED;
    std::uint32_t child;
    // The scope is ended before the stream object is made, so a failure while ending the change
    // hands out no object. STGM_CREATE is then dropped from the mode, since it concerns the act of
    // creating and not later access.
    ChangeScope scope(*file_);
    if (HRESULT hr = scope.End(NewChild(name, mode, kStreamEntry, &child)); FAILED(hr)) return hr;
    *ppstm = new StreamObject(file_, file_->Node(child), mode & ~STGM_CREATE, 0);
    return S_OK;
}

HRESULT StorageObject::OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                  IStream** ppstm) {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (reserved1 != nullptr || reserved2 != 0) return STG_E_INVALIDPARAMETER;
    if (Reverted()) return STG_E_REVERTED;
    if (name == nullptr) return E_INVALIDARG;
    if (HRESULT hr = CheckElementMode(mode, ElementKind::kStream, ElementAction::kOpen); FAILED(hr)) return hr;
    // Write access is checked before the name is looked up, so asking to write to a missing stream
    // of a read-only storage gives STG_E_INVALIDFLAG, not STG_E_FILENOTFOUND.
    if (CanWriteWith(mode) && !Writable()) return STG_E_INVALIDFLAG;
    std::uint32_t child;
    if (HRESULT hr = Lookup(name, &child); FAILED(hr)) return hr;
    return OpenStreamAt(child, mode, ppstm);
}

// Last step shared by OpenStream and OpenEntry, which have already checked the mode and cleared
// the output pointer. A child of the other type counts as not found.
HRESULT StorageObject::OpenStreamAt(std::uint32_t child, DWORD mode, IStream** ppstm) {
    if (child == kNoStream || file_->dir().at(child).type != kStreamEntry) return STG_E_FILENOTFOUND;
    // An element can be open through one object at a time; a second open is denied until the first
    // is gone.
    if (file_->IsOpen(child)) return STG_E_ACCESSDENIED;
    *ppstm = new StreamObject(file_, file_->Node(child), mode, 0);
    return S_OK;
}

// Counterpart of OpenStreamAt for OpenStorage and OpenEntry. The write check comes after the
// existence check, so a missing storage is reported as not found even under a read-only parent,
// and the code for lacking rights is STG_E_ACCESSDENIED.
HRESULT StorageObject::OpenStorageAt(std::uint32_t child, DWORD mode, IStorage** ppstg) {
    if (child == kNoStream || file_->dir().at(child).type != kStorageEntry) return STG_E_FILENOTFOUND;
    if (CanWriteWith(mode) && !Writable()) return STG_E_ACCESSDENIED;
    if (file_->IsOpen(child)) return STG_E_ACCESSDENIED;
    *ppstg = new StorageObject(file_, file_->Node(child), mode);
    return S_OK;
}

// Opens a child by its entry number, which also reaches a child that shares its name with another.
// A number that is 0, out of range or not linked here becomes kNoStream, and the helpers turn that
// into STG_E_FILENOTFOUND.
HRESULT StorageObject::OpenEntry(DWORD entry, DWORD mode, REFIID iid, void** ppv) {
    if (ppv == nullptr) return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    if (Reverted()) return STG_E_REVERTED;
    const bool stream = iid == IID_IStream;
    // Limiting iid to these two interfaces is what makes the pointer casts at the end match the
    // type the caller expects.
    if (!stream && iid != IID_IStorage) return E_NOINTERFACE;
    const ElementKind kind = stream ? ElementKind::kStream : ElementKind::kStorage;
    if (HRESULT hr = CheckElementMode(mode, kind, ElementAction::kOpen); FAILED(hr)) return hr;
    if (stream && CanWriteWith(mode) && !Writable()) return STG_E_INVALIDFLAG;
    // Only an entry linked under this storage names one of its children.
    const std::uint32_t child = entry != 0 && entry < file_->dir().Count() && file_->dir().IsChild(Entry(), entry)
                                    ? static_cast<std::uint32_t>(entry)
                                    : kNoStream;
    if (stream) return OpenStreamAt(child, mode, reinterpret_cast<IStream**>(ppv));
    return OpenStorageAt(child, mode, reinterpret_cast<IStorage**>(ppv));
}

bool StorageObject::IsRoot() const { return Entry() == 0; }

HRESULT StorageObject::CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                     IStorage** ppstg) {
    if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
    if (Reverted()) return STG_E_REVERTED;
    if (name == nullptr || !IsValidNewName(NameView(name, kMaxNameLength))) return STG_E_INVALIDNAME;
    if (HRESULT hr = CheckElementMode(mode, ElementKind::kStorage, ElementAction::kCreate); FAILED(hr)) return hr;
    // Without write access the answer depends on the name: taken gives STG_E_FILEALREADYEXISTS,
    // free gives STG_E_ACCESSDENIED. A read-only mode skips this block and NewChild makes the same
    // distinction.
    if (CanWriteWith(mode) && !Writable()) {
        std::uint32_t existing;
        if (SUCCEEDED(Lookup(name, &existing)) && existing != kNoStream) return STG_E_FILEALREADYEXISTS;
        return STG_E_ACCESSDENIED;
    }
    std::uint32_t child;
    ChangeScope scope(*file_);
    if (HRESULT hr = scope.End(NewChild(name, mode, kStorageEntry, &child)); FAILED(hr)) return hr;
    *ppstg = new StorageObject(file_, file_->Node(child), mode & ~STGM_CREATE);
    return S_OK;
}

HRESULT StorageObject::OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** ppstg) {
    if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    // Opening over a priority storage or with an exclusion list is not supported, so both must be
    // null.
    if (priority != nullptr || exclude != nullptr || reserved != 0) return STG_E_INVALIDPARAMETER;
    if (Reverted()) return STG_E_REVERTED;
    if (name == nullptr) return E_INVALIDARG;
    if (HRESULT hr = CheckElementMode(mode, ElementKind::kStorage, ElementAction::kOpen); FAILED(hr)) return hr;
    std::uint32_t child;
    if (HRESULT hr = Lookup(name, &child); FAILED(hr)) return hr;
    return OpenStorageAt(child, mode, ppstg);
}

// Copies the children and class id of this storage into dest, merging with what dest holds. A
// foreign dest is filled through its interface; one of this class gets the staged copy, which can
// be undone.
HRESULT StorageObject::CopyTo(DWORD ciid_exclude, const IID* rgiid_exclude, SNB snb_exclude, IStorage* dest) {
    if (dest == nullptr) return STG_E_INVALIDPOINTER;
    if (ciid_exclude != 0 && rgiid_exclude == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    CopyOptions options;
    options.exclude = snb_exclude;
    // Excluding IID_IStorage or IID_IStream leaves out that kind of child; other ids in the list
    // have no effect.
    for (DWORD i = 0; i < ciid_exclude; ++i) {
        if (rgiid_exclude[i] == IID_IStorage) options.skip_storages = true;
        if (rgiid_exclude[i] == IID_IStream) options.skip_streams = true;
    }
    auto* target = dynamic_cast<StorageObject*>(dest);
    if (target == nullptr) {
        // Another implementation: through its interface, under its rules.
        HRESULT hr = CopyChildren(*file_, Entry(), dest, options);
        return SUCCEEDED(hr) ? dest->SetClass(file_->dir().at(Entry()).clsid) : hr;
    }
    if (target->Reverted()) return STG_E_REVERTED;
    if (!target->Writable()) return STG_E_ACCESSDENIED;
    // Copying a storage into its own subtree would make the copy meet its own output. With
    // storages skipped the walk does not descend, so that case is let through.
    if (target->file_ == file_ && file_->dir().IsWithin(target->Entry(), Entry()) && !options.skip_storages)
        return STG_E_ACCESSDENIED;
    // All or nothing: the copy is built in a staging storage inside dest,
    // unseen by any flush, and its elements are moved into place only once
    // it is complete; a failure removes it and dest is as it was.
    CompoundFile& into = *target->file_;
    ChangeScope source_batch(*file_);
    // A second scope is opened only when dest lies in another file; within one file source_batch
    // covers the whole change.
    std::optional<ChangeScope> dest_batch;
    if (&into != file_.get()) dest_batch.emplace(into);
    std::u16string staging_name = u"!copy";
    // The name must be free in dest, where the staging storage is created, and also in the source,
    // because a child of that name would collide with the staging storage when moved up beside it.
    // If "!copy" is taken in either, "!copy!" is tried, then "!copy!!".
    while (into.dir().Find(target->Entry(), staging_name) != kNoStream ||
           file_->dir().Find(Entry(), staging_name) != kNoStream)
        staging_name += u'!';
    const CLSID clsid = file_->dir().at(Entry()).clsid;  // the merge may replace this storage
    std::uint32_t staging;
    // NewChild also applies the twin check to dest, so a destination with clashing names is
    // refused before anything is copied.
    HRESULT hr = target->NewChild(staging_name.c_str(), 0, kStorageEntry, &staging);
    if (SUCCEEDED(hr)) {
        auto* staged = new StorageObject(target->file_, into.Node(staging), STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
        hr = CopyChildren(*file_, Entry(), staged, options);
        // The handle is released before the merge, as the entry under it is about to be emptied
        // and destroyed.
        staged->Release();
        if (SUCCEEDED(hr)) MergeChildren(into, staging, target->Entry());
        // Runs after success and failure alike: it removes either the emptied staging storage or
        // the partial copy.
        into.DestroyEntry(staging);
    }
    if (SUCCEEDED(hr)) into.dir().Modify(target->Entry()).clsid = clsid;
    // The scopes end in reverse order of opening, and the result of the destination's End feeds
    // the source's, so a failure there reaches the caller.
    if (dest_batch) hr = dest_batch->End(hr);
    return source_batch.End(hr);
}

// A move is a copy followed by deletion of the source, so it also works between files and into
// other implementations of IStorage. The source must not be open in either case.
HRESULT StorageObject::MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* new_name, DWORD flags) {
    if (name == nullptr || new_name == nullptr || dest == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
    if (!IsValidNewName(NameView(new_name, kMaxNameLength))) return STG_E_INVALIDNAME;
    std::uint32_t source;
    if (HRESULT hr = Lookup(name, &source); FAILED(hr)) return hr;
    if (source == kNoStream) return STG_E_FILENOTFOUND;
    // Only a move alters this storage, so a plain copy needs neither write access here nor
    // children free of twins.
    if (flags == STGMOVE_MOVE && !Writable()) return STG_E_ACCESSDENIED;
    if (flags == STGMOVE_MOVE) {
        if (HRESULT hr = CheckChildrenChangeable(); FAILED(hr)) return hr;
    }
    if (file_->IsOpen(source)) return STG_E_ACCESSDENIED;
    if (auto* target = dynamic_cast<StorageObject*>(dest); target != nullptr && target->file_ == file_) {
        if (target->Reverted()) return STG_E_REVERTED;
        // Within one storage, a new name that compares equal to the old one would make the element
        // its own destination.
        if (target->Entry() == Entry() &&
            CompareNames(NameView(name, kMaxNameLength), NameView(new_name, kMaxNameLength)) == 0)
            return STG_E_ACCESSDENIED;
        // Refuses to put a storage inside itself, such as moving "A" into "A/B".
        if (file_->dir().IsWithin(target->Entry(), source)) return STG_E_ACCESSDENIED;
    }
    // STGM_CREATE is left out on purpose, so a StorageObject destination that already has new_name
    // fails the create call and its element is kept.
    constexpr DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    ChangeScope batch(*file_);
    HRESULT hr;
    if (file_->dir().at(source).type == kStreamEntry) {
        IStream* stream = nullptr;
        hr = dest->CreateStream(new_name, kMode, 0, 0, &stream);
        if (FAILED(hr)) return batch.End(hr);
        hr = CopyStreamData(*file_, source, stream);
        stream->Release();
        if (FAILED(hr)) dest->DestroyElement(new_name);  // no half copy left behind
    } else {
        IStorage* storage = nullptr;
        hr = dest->CreateStorage(new_name, kMode, 0, 0, &storage);
        if (FAILED(hr)) return batch.End(hr);
        // Contents go first, then the class id and state bits; the full mask overwrites each state
        // bit of the new storage. The first failure skips the remaining steps and removes the
        // copy.
        hr = CopyChildren(*file_, source, storage, CopyOptions{});
        if (SUCCEEDED(hr)) hr = storage->SetClass(file_->dir().at(source).clsid);
        if (SUCCEEDED(hr)) hr = storage->SetStateBits(file_->dir().at(source).state_bits, 0xFFFFFFFF);
        storage->Release();
        if (FAILED(hr)) dest->DestroyElement(new_name);
    }
    // The source is deleted last and only after a complete copy, so a failed move still leaves the
    // original in place.
    if (SUCCEEDED(hr) && flags == STGMOVE_MOVE) {
        // The copy may have changed the directory: find the source again.
        std::uint32_t again = file_->dir().Find(Entry(), NameView(name, kMaxNameLength));
        if (again != kNoStream) file_->DestroyEntry(again);
    }
    return batch.End(hr);
}

// The flags are ignored, and the commit covers the whole file even when called on a nested
// storage.
HRESULT StorageObject::Commit(DWORD) {
    if (Reverted()) return STG_E_REVERTED;
    return file_->Commit();
}

// Edits go straight to the file's directory and no pending set is kept per storage, so there is
// nothing to discard.
HRESULT StorageObject::Revert() { return Reverted() ? STG_E_REVERTED : S_OK; }

HRESULT StorageObject::EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) {
    if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
    *ppenum = nullptr;
    if (reserved1 != 0 || reserved2 != nullptr || reserved3 != 0) return STG_E_INVALIDPARAMETER;
    if (Reverted()) return STG_E_REVERTED;
    *ppenum = new EnumeratorObject(file_, node_, std::nullopt);
    return S_OK;
}

// A missing name is reported before the twin check, so STG_E_FILENOTFOUND comes back even when
// other children clash.
HRESULT StorageObject::DestroyElement(const OLECHAR* name) {
    if (name == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    std::uint32_t child;
    if (HRESULT hr = Lookup(name, &child); FAILED(hr)) return hr;
    if (child == kNoStream) return STG_E_FILENOTFOUND;
    if (HRESULT hr = CheckChildrenChangeable(); FAILED(hr)) return hr;
    ChangeScope scope(*file_);
    file_->DestroyEntry(child);
    return scope.End(S_OK);
}

HRESULT StorageObject::RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) {
    if (old_name == nullptr || new_name == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (!IsValidNewName(NameView(new_name, kMaxNameLength))) return STG_E_INVALIDNAME;
    std::uint32_t child;
    if (HRESULT hr = Lookup(old_name, &child); FAILED(hr)) return hr;
    if (child == kNoStream) return STG_E_FILENOTFOUND;
    if (HRESULT hr = CheckChildrenChangeable(); FAILED(hr)) return hr;
    return RenameChild(child, new_name);
}

// Skips CheckChildrenChangeable, unlike RenameElement, because this is the repair for clashing
// names. If entries 4 and 7 are both "A", renaming entry 7 to "B" separates them.
HRESULT StorageObject::RenameEntry(DWORD entry, const OLECHAR* new_name) {
    if (new_name == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (!IsValidNewName(NameView(new_name, kMaxNameLength))) return STG_E_INVALIDNAME;
    if (entry == 0 || entry >= file_->dir().Count() || !file_->dir().IsChild(Entry(), entry))
        return STG_E_FILENOTFOUND;
    return RenameChild(entry, new_name);
}

// Needs no write access and works on twins. Each 64-bit time is split into low and high halves,
// the reverse of Ticks: 0x100000002 becomes low 2, high 1.
HRESULT StorageObject::GetEntryTimes(DWORD entry, FILETIME* ctime, FILETIME* mtime) const {
    if (ctime == nullptr || mtime == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    const Directory& dir = file_->dir();
    if (entry == 0 || entry >= dir.Count() || !dir.IsChild(Entry(), entry)) return STG_E_FILENOTFOUND;
    const DirEntry& e = dir.at(entry);
    *ctime = FILETIME{static_cast<DWORD>(e.ctime), static_cast<DWORD>(e.ctime >> 32)};
    *mtime = FILETIME{static_cast<DWORD>(e.mtime), static_cast<DWORD>(e.mtime >> 32)};
    return S_OK;
}

// The caller's buffer must have room for the stored name plus a terminator, as no size is passed
// in. For "Data" five units are written and length is 4. Once the pointers are accepted, a failure
// leaves an empty string and length 0.
HRESULT StorageObject::GetEntryName(DWORD entry, OLECHAR* name, ULONG* length) const {
    if (name == nullptr || length == nullptr) return STG_E_INVALIDPOINTER;
    *length = 0;
    name[0] = 0;
    if (Reverted()) return STG_E_REVERTED;
    const Directory& dir = file_->dir();
    if (entry == 0 || entry >= dir.Count() || !dir.IsChild(Entry(), entry)) return STG_E_FILENOTFOUND;
    const std::u16string_view stored = dir.at(entry).name.view();
    std::copy(stored.begin(), stored.end(), name);
    name[stored.size()] = 0;
    *length = static_cast<ULONG>(stored.size());
    return S_OK;
}

// A null time leaves that field as it is. Streams are stamped too, whereas SetElementTimes passes
// over them.
HRESULT StorageObject::SetEntryTimes(DWORD entry, const FILETIME* ctime, const FILETIME* mtime) {
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    Directory& dir = file_->dir();
    if (entry == 0 || entry >= dir.Count() || !dir.IsChild(Entry(), entry)) return STG_E_FILENOTFOUND;
    if (HRESULT hr = CheckChildrenChangeable(); FAILED(hr)) return hr;
    ChangeScope scope(*file_);
    if (ctime != nullptr) dir.Modify(entry).ctime = Ticks(*ctime);
    if (mtime != nullptr) dir.Modify(entry).mtime = Ticks(*mtime);
    return scope.End(S_OK);
}

// Shared end of RenameElement and RenameEntry, which have checked the rights, the new name and
// that child belongs to this storage.
HRESULT StorageObject::RenameChild(std::uint32_t child, const OLECHAR* new_name) {
    std::uint32_t clash;
    if (HRESULT hr = Lookup(new_name, &clash); FAILED(hr)) return hr;
    // Finding the child itself is no clash, so a new name that compares equal to the old one is
    // allowed.
    if (clash != kNoStream && clash != child) return STG_E_FILEALREADYEXISTS;
    if (file_->IsOpen(child)) return STG_E_ACCESSDENIED;
    ChangeScope scope(*file_);
    Directory& dir = file_->dir();
    // Reached with twins only through RenameEntry. Taking an entry out and putting it back relies
    // on names that tell siblings apart, so the directory has a separate operation for this case.
    if (dir.HasTwins(Entry())) {
        dir.RenameTwin(child, NameView(new_name, kMaxNameLength));
        return scope.End(S_OK);
    }
    // The entry is unlinked while it still has its old name and linked again under the new one;
    // changing the name in place would leave it at the wrong spot in the name order.
    dir.Remove(child);
    dir.Modify(child).name = NameView(new_name, kMaxNameLength);
    dir.Insert(Entry(), child);
    return scope.End(S_OK);
}

HRESULT StorageObject::SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                                       const FILETIME* mtime) {
    (void)atime;  // the format keeps no access time
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    // A null name means this storage itself.
    std::uint32_t target = Entry();
    if (name != nullptr) {
        if (HRESULT hr = Lookup(name, &target); FAILED(hr)) return hr;
        if (target == kNoStream) return STG_E_FILENOTFOUND;
    }
    Directory& dir = file_->dir();
    // Times given for a stream are accepted but not stored, and the call still succeeds.
    if (dir.at(target).type == kStreamEntry) return S_OK;
    // The twin check concerns the children, so it is skipped when the storage stamps its own
    // entry.
    if (name != nullptr) {
        if (HRESULT hr = CheckChildrenChangeable(); FAILED(hr)) return hr;
    }
    ChangeScope scope(*file_);
    // The root entry's creation time stays zero, as the format requires.
    if (ctime != nullptr && target != 0) dir.Modify(target).ctime = Ticks(*ctime);
    if (mtime != nullptr) dir.Modify(target).mtime = Ticks(*mtime);
    return scope.End(S_OK);
}

HRESULT StorageObject::SetClass(REFCLSID clsid) {
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    ChangeScope scope(*file_);
    file_->dir().Modify(Entry()).clsid = clsid;
    return scope.End(S_OK);
}

HRESULT StorageObject::SetStateBits(DWORD state_bits, DWORD mask) {
    if (Reverted()) return STG_E_REVERTED;
    if (!Writable()) return STG_E_ACCESSDENIED;
    ChangeScope scope(*file_);
    DirEntry& e = file_->dir().Modify(Entry());
    // Bits outside mask keep their value. With state 1100, mask 0110 and new bits 0011 (binary),
    // 1000 is kept and 0010 is taken, giving 1010.
    e.state_bits = (e.state_bits & ~mask) | (state_bits & mask);
    return scope.End(S_OK);
}

HRESULT StorageObject::Stat(STATSTG* statstg, DWORD stat_flag) {
    if (statstg == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    // Mode() is passed rather than mode_, so the reported mode follows a file that has become
    // writable since the open.
    return FillStat(*file_, Entry(), Mode(), stat_flag, statstg);
}

// Moves the open file onto a newly created one; a null name asks for a temporary file, while an
// empty name is an error. After a switch that makes the file writable, Mode() and Writable() of
// existing handles follow by themselves.
HRESULT StorageObject::SwitchToFile(LPOLESTR file_name) {
    if (Reverted()) return STG_E_REVERTED;
    FileSystem& fs = file_->fs();
    std::unique_ptr<File> file;
    std::string path;
    if (file_name == nullptr) {
        if (HRESULT hr = CreateTemporaryFile(fs, &file, &path); FAILED(hr)) return hr;
    } else {
        if (file_name[0] == 0) return STG_E_INVALIDNAME;
        path = fs.FullPath(Utf16ToUtf8(file_name));
        // kCreateNew refuses a path that already exists, so the cleanup below can only remove a
        // file made by this call.
        if (int err = fs.Open(path, OpenMode::kCreateNew, LockMode::kExclusive, &file))
            return HresultFromErrno(err, IoOperation::kOpen);
    }
    HRESULT hr = file_->SwitchTo(std::move(file), path);
    // SwitchTo can fail after the file has already adopted the new path. The new file is removed
    // only if that has not happened, since otherwise it is the one the storage now lives in.
    if (FAILED(hr) && file_->path() != path) fs.Remove(path);
    return hr;
}

}  // namespace storage
