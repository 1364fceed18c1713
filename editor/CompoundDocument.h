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
    // file is open and the EOleError says "File 'NAME' cannot be opened: "
    // (or "... created: ") and the library's message.
    void Initialize(const QString& fileName, bool forceNew);

    // Closes the open file, then opens `fileName` read-only and shared with
    // other readers (the library's OpenReadOnly): every change is refused,
    // Save As continues in a read-write copy. On failure no file is open;
    // the EOleError says "File 'NAME' cannot be opened: " and the library's
    // message.
    void InitializeReadOnly(const QString& fileName);
    // True while the open file is open read-only (the library's ReadOnly).
    bool IsReadOnly() const;

    // Why `fileName` can only be read ("you may not write to it", "its file
    // system is read-only"); empty when this process may write it.
    static QString ReadOnlyReason(const QString& fileName);
    // For a file another program holds (an open failed with a sharing
    // violation): true when that program may write it (even a read-only
    // open is refused), false when it only reads it.
    static bool HeldByWriter(const QString& fileName);
    // True for the failures a file held by another program gives.
    static bool IsSharingFailure(HRESULT hr);

    // Returns when `fileName` is a compound file the editor can open; else
    // throws EEditorError saying why: "File 'NAME' cannot be opened: " and
    // "no such file", "it is a folder", "it is not a regular file" (a
    // device, a pipe: never read) or the system's reason; "File 'NAME'
    // cannot be read: " and the system's reason ("permission denied");
    // "File 'NAME' is not a storage file" for a readable file the library's
    // storage-file check does not take.
    static void CheckStorageFile(const QString& fileName);
    // Opens an existing compound file: CheckStorageFile (a refusal keeps the
    // open file), then Initialize(fileName, false).
    void Open(const QString& fileName);

    // Continues the open file under `fileName` (the library's SwitchToFile).
    // Refuses, before anything changes, a name that is the open file itself or
    // a folder. An existing file of that name is moved aside first (when it
    // cannot be, "Unable to replace 'NAME': ..." with the system's reason)
    // and removed only once the file continues under its name; when that
    // fails it is put back and the open file stays as it was.
    void SaveAs(const QString& fileName);

    // True when `fileName` names the open file (through any path or link).
    bool IsOpenFile(const QString& fileName) const;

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
