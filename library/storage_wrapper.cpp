/*
 * These methods convert narrow names to UTF-16, call the wrapped platform storage and throw when
 * it returns a failure. Those that change a storage first ask RefuseChangeIfReadOnly, so the
 * read-only refusal comes before the platform sees the call. Opening a child goes through
 * OpenChild, which picks the access mode. Listing goes through ForEachElement; EnumElements
 * collects its entries, and IsElement and Clear work on that list.
 */
#include "library/storage_wrapper.h"

#include <string>
#include <utility>

#include "library/narrow_name.h"
#include "library/read_only_access.h"
#include "platform/text/compare.h"
#include "platform/text/date_time.h"

namespace {

// Children are opened exclusively even for reading, because compound storage requires
// STGM_SHARE_EXCLUSIVE for child elements.
constexpr DWORD kReadChildMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Opens a child with `open(mode)`: read-write, or only for reading below a
// storage opened for reading (known by the refusal of the first attempt,
// so that a read-write file pays nothing).
template <typename Open>
HRESULT OpenChild(IStorage* parent, Open open) {
    const HRESULT hr = open(CStorage::kOpenMode);
    // Both refusals can have other causes, so the parent is asked before the second attempt. Every
    // other result passes through unchanged; GetStorage and GetStream depend on seeing
    // STG_E_FILENOTFOUND.
    if ((hr == STG_E_INVALIDFLAG || hr == STG_E_ACCESSDENIED) && OpenedForReading(parent)) return open(kReadChildMode);
    return hr;
}

}  // namespace

ComPtr<IStorage> CStorage::CreateStorage(std::string_view name) const {
    RefuseChangeIfReadOnly(Get());
    ComPtr<IStorage> child;
    ThrowIfFailed(Get()->CreateStorage(WideName(name).c_str(), kCreateMode, 0, 0, child.Out()));
    return child;
}

ComPtr<IStream> CStorage::CreateStream(std::string_view name) const {
    RefuseChangeIfReadOnly(Get());
    ComPtr<IStream> child;
    ThrowIfFailed(Get()->CreateStream(WideName(name).c_str(), kCreateMode, 0, 0, child.Out()));
    return child;
}

ComPtr<IStorage> CStorage::OpenStorage(std::string_view name) const {
    ComPtr<IStorage> child;
    // Converted once outside the lambda, which may run twice.
    const std::u16string wide = WideName(name);
    ThrowIfFailed(OpenChild(Get(), [&](DWORD mode) {
        return Get()->OpenStorage(wide.c_str(), nullptr, mode, nullptr, 0, child.Out());
    }));
    return child;
}

ComPtr<IStream> CStorage::OpenStream(std::string_view name) const {
    ComPtr<IStream> child;
    const std::u16string wide = WideName(name);
    ThrowIfFailed(
        OpenChild(Get(), [&](DWORD mode) { return Get()->OpenStream(wide.c_str(), nullptr, mode, 0, child.Out()); }));
    return child;
}

ComPtr<IStorage> CStorage::GetStorage(std::string_view name) const {
    IStorage* storage = Get();
    const std::u16string wide = WideName(name);
    ComPtr<IStorage> child;
    HRESULT hr = OpenChild(
        storage, [&](DWORD mode) { return storage->OpenStorage(wide.c_str(), nullptr, mode, nullptr, 0, child.Out()); });
    if (hr == STG_E_FILENOTFOUND) {
        // Checked only when something has to be created, so existing children of a read-only
        // storage can still be opened.
        RefuseChangeIfReadOnly(storage);
        hr = storage->CreateStorage(wide.c_str(), kOpenMode, 0, 0, child.Out());
    }
    ThrowIfFailed(hr);
    return child;
}

ComPtr<IStream> CStorage::GetStream(std::string_view name) const {
    IStorage* storage = Get();
    const std::u16string wide = WideName(name);
    ComPtr<IStream> child;
    HRESULT hr =
        OpenChild(storage, [&](DWORD mode) { return storage->OpenStream(wide.c_str(), nullptr, mode, 0, child.Out()); });
    if (hr == STG_E_FILENOTFOUND) {
        RefuseChangeIfReadOnly(storage);
        // kOpenMode is used here, not the kCreateMode of CreateStream, so nothing is replaced. If
        // a child storage has the name, opening it as a stream finds nothing and this call then
        // fails with STG_E_FILEALREADYEXISTS.
        hr = storage->CreateStream(wide.c_str(), kOpenMode, 0, 0, child.Out());
    }
    ThrowIfFailed(hr);
    return child;
}

void CStorage::CopyTo(IStorage* dest) const {
    IStorage* source = Get();
    // Only the destination is checked, since the source is merely read.
    RefuseChangeIfReadOnly(dest);
    // The zero count and null pointers exclude nothing, so the whole contents are copied.
    ThrowIfFailed(source->CopyTo(0, nullptr, nullptr, dest));
}

void CStorage::MoveElementTo(std::string_view name, IStorage* dest, std::string_view new_name, DWORD flags) const {
    // A move removes the element from this storage, so the source must be writable too; a copy
    // needs only a writable destination.
    if (flags == STGMOVE_MOVE) RefuseChangeIfReadOnly(Get());
    RefuseChangeIfReadOnly(dest);
    ThrowIfFailed(Get()->MoveElementTo(WideName(name).c_str(), dest, WideName(new_name).c_str(), flags));
}

void CStorage::Commit(DWORD flags) const { ThrowIfFailed(Get()->Commit(flags)); }

void CStorage::Revert() const { ThrowIfFailed(Get()->Revert()); }

void CStorage::DestroyElement(std::string_view name) const {
    RefuseChangeIfReadOnly(Get());
    ThrowIfFailed(Get()->DestroyElement(WideName(name).c_str()));
}

void CStorage::RenameElement(std::string_view old_name, std::string_view new_name) const {
    RefuseChangeIfReadOnly(Get());
    ThrowIfFailed(Get()->RenameElement(WideName(old_name).c_str(), WideName(new_name).c_str()));
}

void CStorage::SetElementTimes(std::string_view name, const FILETIME* creation, const FILETIME* access,
                               const FILETIME* modification) const {
    RefuseChangeIfReadOnly(Get());
    ThrowIfFailed(Get()->SetElementTimes(WideName(name).c_str(), creation, access, modification));
}

void CStorage::SetClass(REFCLSID clsid) const {
    RefuseChangeIfReadOnly(Get());
    ThrowIfFailed(Get()->SetClass(clsid));
}

void CStorage::SetStateBits(DWORD bits, DWORD mask) const {
    RefuseChangeIfReadOnly(Get());
    ThrowIfFailed(Get()->SetStateBits(bits, mask));
}

void CStorage::Stat(OwnedStatstg* stat) const { ThrowIfFailed(Get()->Stat(stat, STATFLAG_DEFAULT)); }

void CStorage::ForEachElement(const std::function<void(ElementEntry&)>& visit) const {
    ComPtr<IEnumSTATSTG> elements;
    ThrowIfFailed(Get()->EnumElements(0, nullptr, 0, elements.Out()));
    ThrowIfFailed(elements->Reset());
    const long utc_offset = LocalUtcOffsetSeconds();  // one offset for the whole list
    for (;;) {
        // A new record for each pass, so that each name the enumerator allocates has one owner and
        // is freed before the next is fetched.
        OwnedStatstg stat;
        ULONG fetched = 0;
        const HRESULT hr = elements->Next(1, &stat, &fetched);
        // The end of the list is S_FALSE, a success code: it passes this check and is caught by
        // the next line.
        ThrowIfFailed(hr);
        if (hr != S_OK || fetched != 1) break;
        if (stat.type != STGTY_STORAGE && stat.type != STGTY_STREAM) continue;
        ElementEntry entry = EntryFromStat(stat, utc_offset);
        // The entry is handed over as non-const, so a visitor may move it away, as EnumElements
        // does.
        entry.Name = NarrowName(std::u16string_view(stat.pwcsName != nullptr ? stat.pwcsName : u""));
        visit(entry);
    }
}

std::vector<ElementEntry> CStorage::EnumElements() const {
    std::vector<ElementEntry> list;
    ForEachElement([&list](ElementEntry& entry) { list.push_back(std::move(entry)); });
    return list;
}

bool CStorage::IsElement(std::string_view name) const {
    // Compares the narrow names with ASCII case ignored: "Data" matches "DATA".
    for (const ElementEntry& entry : EnumElements())
        if (AnsiSameTextInsensitive(entry.Name, name)) return true;
    return false;
}

void CStorage::Clear() const {
    // Checked here although DestroyElement checks again: an empty read-only storage has nothing to
    // destroy and would otherwise report success.
    RefuseChangeIfReadOnly(Get());
    // The list is complete before the first element goes, so no enumerator walks a storage that is
    // changing. A failure throws out of the loop with the earlier elements already destroyed;
    // bringing them back is left to a change group held by the caller.
    for (const ElementEntry& entry : EnumElements()) DestroyElement(entry.Name);
}
