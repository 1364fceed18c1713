// An open compound file's tree as Find and Compare With... walk it: the
// walking interfaces of platform/formats/tree_compare.h over the library's
// ISSStorage and ISSStream.
//
// The library opens an element once at a time, and the main window holds
// the storages of its tree nodes and the streams of its list rows open. So
// an element the walk cannot open because it is open already is borrowed
// from whoever holds it (THeldElements); a borrowed stream is read from its
// start, and its position is the holder's concern again afterwards (the
// window seeks before every read).
//
// Records: names whole, the size field read as unsigned (StreamLength), the
// class from its text, times as the library hands them (whole seconds, so
// times that differ by less than a second compare equal here).
//
// Errors: every call returns the library's HRESULT, the library having
// posted its error information (OleErrorMessage turns it into the text);
// a record the library hands back in an unexpected form is
// DISP_E_TYPEMISMATCH.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"
#include "platform/formats/tree_compare.h"

// What the window holds open: the element at a path from the root, or null
// when it holds none. Either function may be empty (holds nothing).
struct THeldElements {
    std::function<ComPtr<ISSStorage>(const QStringList& path)> Storage;
    std::function<ComPtr<ISSStream>(const QStringList& path)> Stream;
};

// The record of an element from its library record: with `whole` every
// field, else only its name, type and size (what a search needs; the other
// fields stay as they are).
HRESULT ElementRecordOf(ISSElementInfo* info, formats::ElementRecord* record, bool whole = true);
// The record of `storage` itself (its Stat).
HRESULT StorageRecordOf(ISSStorage* storage, formats::ElementRecord* record);

class TLibraryStream : public formats::TreeStream {
public:
    // Reads `stream`, of `size` bytes, from its position, which the caller
    // has put at 0 (or sets with Seek).
    TLibraryStream(ComPtr<ISSStream> stream, ULONGLONG size);
    // Moves to `offset` (at most 2 GiB - 1, what the library's seek takes).
    HRESULT Seek(ULONGLONG offset);
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
    ISSStream* Stream() const { return FStream.get(); }

private:
    ComPtr<ISSStream> FStream;
    ULONGLONG FSize;
    ULONGLONG FAt = 0;
};

class TLibraryStorage : public formats::TreeStorage {
public:
    // `storage` lies at `path` from the root; `held` (may be null) lends
    // what the window holds open. With `wholeRecords` false, Children()
    // reads only each child's name, type and size.
    TLibraryStorage(ComPtr<ISSStorage> storage, QStringList path, std::shared_ptr<const THeldElements> held,
                    bool wholeRecords = true);

    HRESULT Children(std::vector<formats::ElementRecord>* children) override;
    HRESULT OpenStorage(const formats::ElementRecord& child, std::unique_ptr<formats::TreeStorage>* storage) override;
    HRESULT OpenStream(const formats::ElementRecord& child, std::unique_ptr<formats::TreeStream>* stream) override;

    const QStringList& Path() const { return FPath; }

private:
    ComPtr<ISSStorage> FStorage;
    QStringList FPath;
    std::shared_ptr<const THeldElements> FHeld;
    bool FWholeRecords;
};

// A name as the editor keeps it.
QString NameText(const std::u16string& name);
