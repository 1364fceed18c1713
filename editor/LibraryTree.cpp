/*
 * Lets code that walks formats::TreeStorage and formats::TreeStream read a compound file through
 * the library's automation interfaces. Children turns the elements of a storage into records, and
 * OpenStorage or OpenStream takes such a record and opens the element by its name. Each storage
 * hands its path and the shared held elements on to the storages opened from it, so that an
 * element the library refuses to open can be borrowed from its holder. Failures are returned as
 * HRESULTs.
 */
#include "editor/LibraryTree.h"

#include <cstring>

#include "editor/OleError.h"
#include "editor/StreamRows.h"
#include "platform/automation/owned.h"
#include "platform/automation/safearray.h"
#include "platform/com/com.h"
#include "platform/text/date_time.h"

// Stops at the first call that fails, so the record may be partly filled then. Without `whole`
// just the name, type and size are asked for, which spares the calls for the class, state bits and
// times.
HRESULT ElementRecordOf(ISSElementInfo* info, formats::ElementRecord* record, bool whole) {
    OwnedBstr name;
    HRESULT hr = info->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    record->name = std::u16string(name.View());
    EnumSSElementType type = eetUnknown;
    if (FAILED(hr = info->get_Type(&type))) return hr;
    record->type = static_cast<DWORD>(type);
    LONG size = 0;
    if (FAILED(hr = info->get_Size(&size))) return hr;
    record->size = StreamLength(size);
    if (!whole) return S_OK;
    OwnedBstr clsid;
    if (FAILED(hr = info->get_CLSID(clsid.Out()))) return hr;
    // The class arrives as text; text that does not parse is reported as a type mismatch.
    if (FAILED(hr = CLSIDFromString(clsid.get(), &record->clsid))) return DISP_E_TYPEMISMATCH;
    if (FAILED(hr = info->get_StateBits(&record->state_bits))) return hr;
    DATE modified = 0;
    DATE created = 0;
    if (FAILED(hr = info->get_ModificationTime(&modified))) return hr;
    if (FAILED(hr = info->get_CreationTime(&created))) return hr;
    record->modified = DateToFileTime(modified);
    record->created = DateToFileTime(created);
    return S_OK;
}

HRESULT StorageRecordOf(ISSStorage* storage, formats::ElementRecord* record) {
    ComPtr<ISSElementInfo> info;
    const HRESULT hr = storage->Stat(info.Out());
    if (FAILED(hr)) return hr;
    return ElementRecordOf(info.get(), record);
}

// `size` must be the length of the stream, because Read works out from it how much is left.
TLibraryStream::TLibraryStream(ComPtr<ISSStream> stream, ULONGLONG size) : FStream(std::move(stream)), FSize(size) {}

HRESULT TLibraryStream::Seek(ULONGLONG offset) {
    // The library takes the offset as a signed 32-bit LONG, so larger ones are refused before the
    // cast could change them.
    if (offset > 0x7FFFFFFF) return STG_E_INVALIDFUNCTION;
    LONG position = 0;
    const HRESULT hr = FStream->Seek(static_cast<LONG>(offset), eskpBeginning, &position);
    // Moves only after a successful seek, to stay in step with the library's own position.
    if (SUCCEEDED(hr)) FAt = offset;
    return hr;
}

HRESULT TLibraryStream::Read(void* buffer, ULONG size, ULONG* read) {
    // The library refuses a count beyond what is left.
    const ULONGLONG left = FSize - FAt;
    // Asks for the smallest of what is left, what fits the buffer and what a LONG can hold. At
    // offset 90 of a 100-byte stream a request for 64 becomes 10, and the next one becomes 0,
    // which ends below as success with nothing read.
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>({left, size, 0x7FFFFFFF}));
    *read = 0;
    if (count == 0) return S_OK;
    OwnedVariant bytes;
    HRESULT hr = FStream->Read(static_cast<LONG>(count), bytes.Out());
    if (FAILED(hr)) return hr;
    // Only an array of single bytes is accepted, since the copy below counts elements as bytes.
    if (bytes.vt != (VT_ARRAY | VT_UI1) || bytes.parray == nullptr || bytes.parray->cbElements != 1)
        return DISP_E_TYPEMISMATCH;
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(bytes.parray, 1, &lower);
    SafeArrayGetUBound(bytes.parray, 1, &upper);
    // Both bounds are inclusive, so 0 to 9 gives 10; the starting values 0 and -1 stand for no
    // bytes.
    const ULONG got = static_cast<ULONG>(std::max<LONG>(0, upper - lower + 1));
    // More bytes than asked for could overrun the caller's buffer, so they are refused before the
    // copy.
    if (got > count) return DISP_E_TYPEMISMATCH;
    void* data = nullptr;
    if (FAILED(hr = SafeArrayAccessData(bytes.parray, &data))) return hr;
    std::memcpy(buffer, data, got);
    SafeArrayUnaccessData(bytes.parray);
    // Advances by what arrived, which may be less than was asked for.
    FAt += got;
    *read = got;
    return S_OK;
}

TLibraryStorage::TLibraryStorage(ComPtr<ISSStorage> storage, QStringList path,
                                 std::shared_ptr<const THeldElements> held, bool wholeRecords)
    : FStorage(std::move(storage)), FPath(std::move(path)), FHeld(std::move(held)), FWholeRecords(wholeRecords) {}

// Appends to `children` without clearing it, and records added before a failure stay there.
HRESULT TLibraryStorage::Children(std::vector<formats::ElementRecord>* children) {
    OwnedVariant list;
    HRESULT hr = FStorage->EnumElements(list.Out());
    if (FAILED(hr)) return hr;
    // Expects an array of variants, each holding an object that offers ISSElementInfo; anything
    // else is a type mismatch.
    if (list.vt != (VT_ARRAY | VT_VARIANT) || list.parray == nullptr) return DISP_E_TYPEMISMATCH;
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(list.parray, 1, &lower);
    SafeArrayGetUBound(list.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        // Declared inside the loop so that each element is released before the next one is
        // fetched.
        OwnedVariant item;
        if (FAILED(hr = SafeArrayGetElement(list.parray, &i, item.Out()))) return hr;
        if (item.vt != VT_DISPATCH || item.pdispVal == nullptr) return DISP_E_TYPEMISMATCH;
        ComPtr<ISSElementInfo> info;
        if (FAILED(item.pdispVal->QueryInterface(IID_ISSElementInfo, reinterpret_cast<void**>(info.Out()))))
            return DISP_E_TYPEMISMATCH;
        formats::ElementRecord record;
        if (FAILED(hr = ElementRecordOf(info.get(), &record, FWholeRecords))) return hr;
        children->push_back(std::move(record));
    }
    return S_OK;
}

HRESULT TLibraryStorage::OpenStorage(const formats::ElementRecord& child,
                                     std::unique_ptr<formats::TreeStorage>* storage) {
    QStringList path = FPath;
    path << NameText(child.name);
    ComPtr<ISSStorage> opened;
    const HRESULT hr = FStorage->OpenStorage(OwnedBstr::Copy(child.name).get(), opened.Out());
    if (FAILED(hr)) {
        // Looks the storage up by its full path below the root, since a name alone may occur in
        // several storages. When nobody holds it, the library's own error is returned.
        if (FHeld && FHeld->Storage) opened = FHeld->Storage(path);
        if (!opened) return hr;
        Succeeded(hr);  // the failure was only the window's hold
    }
    *storage = std::make_unique<TLibraryStorage>(std::move(opened), std::move(path), FHeld, FWholeRecords);
    return S_OK;
}

HRESULT TLibraryStorage::OpenStream(const formats::ElementRecord& child, std::unique_ptr<formats::TreeStream>* stream) {
    ComPtr<ISSStream> opened;
    HRESULT hr = FStorage->OpenStream(OwnedBstr::Copy(child.name).get(), opened.Out());
    // Remembers where the stream came from, because only a borrowed one has to be set back to its
    // start.
    bool borrowed = false;
    if (FAILED(hr)) {
        if (FHeld && FHeld->Stream) opened = FHeld->Stream(QStringList(FPath) << NameText(child.name));
        if (!opened) return hr;
        Succeeded(hr);
        borrowed = true;
    }
    // The length is taken from the record, so `child` should be a record that Children of this
    // storage delivered.
    auto reader = std::make_unique<TLibraryStream>(std::move(opened), child.size);
    // A stream just opened is at its start; a borrowed one is wherever its
    // holder left it.
    if (borrowed && FAILED(hr = reader->Seek(0))) return hr;
    *stream = std::move(reader);
    return S_OK;
}

// Passes the length explicitly, so control characters in a name, even a null, are kept.
QString NameText(const std::u16string& name) {
    return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
}
