// TCompoundDocument: the compound file the editor has open, apart from any
// window. It holds at most one SSFile object of the Tarvix library (created
// by CLSID, as any client creates it) and runs the file's life: create,
// open, save as, close. Its static members work on any storage of the file:
// the elements of a storage, a free name, opening, creating, renaming and
// deleting an element of either kind.
//
// Errors: every library call is tested (OleCheck); a failure throws EOleError
// with the library's message, and the editor's own refusals throw
// EEditorError. What a failed call leaves is stated with each member.
// Ownership: the references handed out are counted; the caller's copy keeps
// its object alive after the document closes, and the file is released when
// the last reference to any of its objects goes.
#pragma once

#include <QString>
#include <vector>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class TCompoundDocument {
public:
    // A new SSFile object of the library, with the thread's error
    // information cleared first so that a failure reports its own.
    static ComPtr<ISSFile> NewFileObject();

    bool IsOpen() const { return static_cast<bool>(FFile); }
    explicit operator bool() const { return IsOpen(); }
    // The open file's object; null when none is open.
    ISSFile* File() const { return FFile.get(); }

    // Closes the open file, then makes a new SSFile object initialised with
    // `fileName` the open file: with `forceNew` a new, empty compound file
    // replacing any file of that name, else the existing file. On failure no
    // file is open.
    void Initialize(const QString& fileName, bool forceNew);

    // Throws EEditorError "File 'NAME' is not a storage file" when the
    // library's storage-file check says no; returns when it says yes.
    static void CheckStorageFile(const QString& fileName);
    // Opens an existing compound file: CheckStorageFile (a refusal keeps the
    // open file), then Initialize(fileName, false).
    void Open(const QString& fileName);

    // Continues the open file under `fileName` (the library's SwitchToFile).
    // Refuses, before anything changes, a name that is the open file itself or
    // a folder. An existing file of that name is moved aside first and
    // removed only once the file continues under its name; when that fails
    // it is put back and the open file stays as it was.
    void SaveAs(const QString& fileName);

    // Releases the open file (nothing when none is open).
    void Close() { FFile.Reset(); }

    // The open file's full name and its root storage (a file must be open).
    QString FileName() const;
    ComPtr<ISSStorage> Root() const;

    // The element records of `storage`, in the order of its EnumElements
    // array (lower to upper bound).
    static std::vector<ComPtr<ISSElementInfo>> Elements(ISSStorage* storage);
    static QString ElementName(ISSElementInfo* info);
    static EnumSSElementType ElementType(ISSElementInfo* info);

    // `prefix` followed by the lowest number from 1 that names no element of
    // `storage`.
    static QString FreeName(ISSStorage* storage, const QString& prefix);

    static ComPtr<ISSStorage> OpenStorage(ISSStorage* parent, const QString& name);
    static ComPtr<ISSStream> OpenStream(ISSStorage* parent, const QString& name);
    static ComPtr<ISSStorage> CreateStorage(ISSStorage* parent, const QString& name);
    static ComPtr<ISSStream> CreateStream(ISSStorage* parent, const QString& name);

    // Renames the element `oldName` of `parent`, storage or stream, to
    // `newName`; on failure it keeps its name. The caller holds no reference
    // to the element while it is renamed.
    static void RenameElement(ISSStorage* parent, const QString& oldName, const QString& newName);
    // Deletes the element `name` of `parent`, storage (with all it holds) or
    // stream; on failure it stays. The caller holds no reference to it.
    static void DestroyElement(ISSStorage* parent, const QString& name);

private:
    ComPtr<ISSFile> FFile;
};
