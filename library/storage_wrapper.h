// CStorage: the storage wrapper, holding one counted reference to a platform
// storage (IStorage) or none. Its operations raise HResultError on every
// failing platform call, and HResultError(E_POINTER) when it holds none.
//
// Names are in the library's narrow form (UTF-8, narrow_name.h) and go to
// the platform as UTF-16. Children are opened with STGM_READWRITE |
// STGM_SHARE_EXCLUSIVE (kOpenMode) and created with STGM_CREATE added
// (kCreateMode); never transacted, with no priority, exclusions or reserved
// values.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "library/element_entry.h"
#include "library/interface_holder.h"
#include "platform/storage/storage.h"

class CStorage final : public InterfaceHolder<IStorage> {
public:
    static constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    static constexpr DWORD kCreateMode = STGM_CREATE | kOpenMode;

    // New children; an element of that name, of either kind, is replaced.
    ComPtr<IStorage> CreateStorage(std::string_view name) const;
    ComPtr<IStream> CreateStream(std::string_view name) const;
    // Existing children; STG_E_FILENOTFOUND when there is none.
    ComPtr<IStorage> OpenStorage(std::string_view name) const;
    ComPtr<IStream> OpenStream(std::string_view name) const;
    // Opens the child; only when the open fails with STG_E_FILENOTFOUND is it
    // created, and then without replacing: a name held by an element of the
    // other kind fails with STG_E_FILEALREADYEXISTS and that element stays.
    ComPtr<IStorage> GetStorage(std::string_view name) const;
    ComPtr<IStream> GetStream(std::string_view name) const;

    // The whole contents into `dest` (null is passed on, and refused by the
    // platform).
    void CopyTo(IStorage* dest) const;
    void MoveElementTo(std::string_view name, IStorage* dest, std::string_view new_name, DWORD flags) const;
    void Commit(DWORD flags) const;
    void Revert() const;
    void DestroyElement(std::string_view name) const;
    void RenameElement(std::string_view old_name, std::string_view new_name) const;
    // A null time leaves that time unchanged.
    void SetElementTimes(std::string_view name, const FILETIME* creation, const FILETIME* access,
                         const FILETIME* modification) const;
    void SetClass(REFCLSID clsid) const;
    void SetStateBits(DWORD bits, DWORD mask) const;
    // Statistics with the name (STATFLAG_DEFAULT) into *stat.
    void Stat(OwnedStatstg* stat) const;

    // The storages and streams directly below, in the enumerator's order;
    // other element types are skipped. The list ends when IEnumSTATSTG::Next
    // returns S_FALSE; any failure of the enumeration is raised, never taken
    // for the end of the list.
    std::vector<ElementEntry> EnumElements() const;
    // The same list given one entry at a time to `visit` (which may take the
    // entry over) as the enumerator yields it; an exception from `visit`
    // ends the walk and passes on.
    void ForEachElement(const std::function<void(ElementEntry&)>& visit) const;
    // Whether a storage or stream of that name is listed, names compared
    // with the ASCII letters folded.
    bool IsElement(std::string_view name) const;
    // Destroys every listed element in list order; the first failure stops
    // and is raised (the elements destroyed before it stay destroyed unless
    // the caller's group of changes is abandoned, as CSSStorage's is).
    void Clear() const;
};
