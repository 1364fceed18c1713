#include "library/storage_wrapper.h"

#include <string>
#include <utility>

#include "library/narrow_name.h"
#include "platform/text/compare.h"
#include "platform/text/date_time.h"

ComPtr<IStorage> CStorage::CreateStorage(std::string_view name) const {
    ComPtr<IStorage> child;
    ThrowIfFailed(Get()->CreateStorage(WideName(name).c_str(), kCreateMode, 0, 0, child.Out()));
    return child;
}

ComPtr<IStream> CStorage::CreateStream(std::string_view name) const {
    ComPtr<IStream> child;
    ThrowIfFailed(Get()->CreateStream(WideName(name).c_str(), kCreateMode, 0, 0, child.Out()));
    return child;
}

ComPtr<IStorage> CStorage::OpenStorage(std::string_view name) const {
    ComPtr<IStorage> child;
    ThrowIfFailed(Get()->OpenStorage(WideName(name).c_str(), nullptr, kOpenMode, nullptr, 0, child.Out()));
    return child;
}

ComPtr<IStream> CStorage::OpenStream(std::string_view name) const {
    ComPtr<IStream> child;
    ThrowIfFailed(Get()->OpenStream(WideName(name).c_str(), nullptr, kOpenMode, 0, child.Out()));
    return child;
}

ComPtr<IStorage> CStorage::GetStorage(std::string_view name) const {
    IStorage* storage = Get();
    const std::u16string wide = WideName(name);
    ComPtr<IStorage> child;
    HRESULT hr = storage->OpenStorage(wide.c_str(), nullptr, kOpenMode, nullptr, 0, child.Out());
    if (hr == STG_E_FILENOTFOUND) hr = storage->CreateStorage(wide.c_str(), kOpenMode, 0, 0, child.Out());
    ThrowIfFailed(hr);
    return child;
}

ComPtr<IStream> CStorage::GetStream(std::string_view name) const {
    IStorage* storage = Get();
    const std::u16string wide = WideName(name);
    ComPtr<IStream> child;
    HRESULT hr = storage->OpenStream(wide.c_str(), nullptr, kOpenMode, 0, child.Out());
    if (hr == STG_E_FILENOTFOUND) hr = storage->CreateStream(wide.c_str(), kOpenMode, 0, 0, child.Out());
    ThrowIfFailed(hr);
    return child;
}

void CStorage::CopyTo(IStorage* dest) const { ThrowIfFailed(Get()->CopyTo(0, nullptr, nullptr, dest)); }

void CStorage::MoveElementTo(std::string_view name, IStorage* dest, std::string_view new_name, DWORD flags) const {
    ThrowIfFailed(Get()->MoveElementTo(WideName(name).c_str(), dest, WideName(new_name).c_str(), flags));
}

void CStorage::Commit(DWORD flags) const { ThrowIfFailed(Get()->Commit(flags)); }

void CStorage::Revert() const { ThrowIfFailed(Get()->Revert()); }

void CStorage::DestroyElement(std::string_view name) const {
    ThrowIfFailed(Get()->DestroyElement(WideName(name).c_str()));
}

void CStorage::RenameElement(std::string_view old_name, std::string_view new_name) const {
    ThrowIfFailed(Get()->RenameElement(WideName(old_name).c_str(), WideName(new_name).c_str()));
}

void CStorage::SetElementTimes(std::string_view name, const FILETIME* creation, const FILETIME* access,
                               const FILETIME* modification) const {
    ThrowIfFailed(Get()->SetElementTimes(WideName(name).c_str(), creation, access, modification));
}

void CStorage::SetClass(REFCLSID clsid) const { ThrowIfFailed(Get()->SetClass(clsid)); }

void CStorage::SetStateBits(DWORD bits, DWORD mask) const { ThrowIfFailed(Get()->SetStateBits(bits, mask)); }

void CStorage::Stat(OwnedStatstg* stat) const { ThrowIfFailed(Get()->Stat(stat, STATFLAG_DEFAULT)); }

void CStorage::ForEachElement(const std::function<void(ElementEntry&)>& visit) const {
    ComPtr<IEnumSTATSTG> elements;
    ThrowIfFailed(Get()->EnumElements(0, nullptr, 0, elements.Out()));
    ThrowIfFailed(elements->Reset());
    const long utc_offset = LocalUtcOffsetSeconds();  // one offset for the whole list
    for (;;) {
        OwnedStatstg stat;
        ULONG fetched = 0;
        const HRESULT hr = elements->Next(1, &stat, &fetched);
        ThrowIfFailed(hr);
        if (hr != S_OK || fetched != 1) break;
        if (stat.type != STGTY_STORAGE && stat.type != STGTY_STREAM) continue;
        ElementEntry entry = EntryFromStat(stat, utc_offset);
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
    for (const ElementEntry& entry : EnumElements())
        if (AnsiSameTextInsensitive(entry.Name, name)) return true;
    return false;
}

void CStorage::Clear() const {
    for (const ElementEntry& entry : EnumElements()) DestroyElement(entry.Name);
}
