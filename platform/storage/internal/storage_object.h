// IStorage (and, on the root, IRootStorage) over a storage element of a
// compound file. Every object keeps the file open; releasing a storage
// leaves the objects opened from it working. Every call that changes the
// file runs in a ChangeScope: it ends with a flush (outside a group of
// changes), and a call that fails leaves the file as it was.
#pragma once

#include <memory>

#include "platform/base/com_object.h"
#include "platform/storage/storage.h"

namespace storage {

class CompoundFile;
class ElementNode;

class StorageObject final : public ComObject<StorageObject, IStorage, IRootStorage> {
public:
    // IRootStorage is served by the root storage only.
    static void* RootStorageOf(StorageObject* object);
    static constexpr InterfaceEntry<StorageObject> kInterfaces[] = {
        Serves<StorageObject, IStorage>(IID_IStorage),
        {&IID_IRootStorage, &RootStorageOf},
    };

    StorageObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<ElementNode> node, DWORD mode);

    HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** ppstm) override;
    HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** ppstm) override;
    HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                          IStorage** ppstg) override;
    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                        IStorage** ppstg) override;
    HRESULT CopyTo(DWORD ciid_exclude, const IID* rgiid_exclude, SNB snb_exclude, IStorage* dest) override;
    HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* new_name, DWORD flags) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) override;
    HRESULT DestroyElement(const OLECHAR* name) override;
    HRESULT RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) override;
    HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                            const FILETIME* mtime) override;
    HRESULT SetClass(REFCLSID clsid) override;
    HRESULT SetStateBits(DWORD state_bits, DWORD mask) override;
    HRESULT Stat(STATSTG* statstg, DWORD stat_flag) override;

    HRESULT SwitchToFile(LPOLESTR file_name) override;

    // The file this object belongs to.
    const std::shared_ptr<CompoundFile>& file() const { return file_; }
    bool IsRoot() const;
    // StgOpenEntry (storage.h): the child whose directory entry is `entry`.
    HRESULT OpenEntry(DWORD entry, DWORD mode, REFIID iid, void** ppv);
    // StgRenameEntry (storage.h): renames the child whose entry is `entry`.
    HRESULT RenameEntry(DWORD entry, const OLECHAR* new_name);
    // StgGetEntryTimes and StgSetEntryTimes (storage.h): the times stored in
    // the entry of the child whose entry is `entry`.
    HRESULT GetEntryTimes(DWORD entry, FILETIME* ctime, FILETIME* mtime) const;
    // StgGetEntryName (storage.h): the name of that child as stored.
    HRESULT GetEntryName(DWORD entry, OLECHAR* name, ULONG* length) const;
    HRESULT SetEntryTimes(DWORD entry, const FILETIME* ctime, const FILETIME* mtime);

private:
    friend class ComObject<StorageObject, IStorage, IRootStorage>;
    ~StorageObject() = default;
    bool Reverted() const;
    // The mode given at opening, or its writable form once a file only read
    // when this object was opened has switched to a writable copy.
    DWORD Mode() const;
    bool Writable() const;
    std::uint32_t Entry() const;
    // The child with that name, or kNoStream; STG_E_INVALIDNAME for a name
    // no element can have.
    HRESULT Lookup(const OLECHAR* name, std::uint32_t* child) const;
    HRESULT NewChild(const OLECHAR* name, DWORD mode, std::uint8_t type, std::uint32_t* child);
    // S_OK when the children of this storage may change; for a storage
    // holding twins, STG_E_DOCFILECORRUPT, with an error object naming them.
    HRESULT CheckChildrenChangeable() const;
    // The rename of child, a child of this storage, once found.
    HRESULT RenameChild(std::uint32_t child, const OLECHAR* new_name);
    // The open that follows finding child (kNoStream: none) by name or entry.
    HRESULT OpenStreamAt(std::uint32_t child, DWORD mode, IStream** ppstm);
    HRESULT OpenStorageAt(std::uint32_t child, DWORD mode, IStorage** ppstg);

    std::shared_ptr<CompoundFile> file_;
    std::shared_ptr<ElementNode> node_;
    DWORD mode_;
    bool opened_read_only_;  // the file was only read when this object was made
};

}  // namespace storage
