// TUndoHistory: undo and redo of every change made to one open file since it
// was opened, apart from any window. Each step is one command: a content
// change of a stream (the typed value edits, an import into a stream, the
// byte editor's applied edits: whatever runs through InOneGroup,
// editor/ChangeGroups.h, while a TContentWatch is set), the creation of an
// element (Add Storage, Add Stream, an import as a new stream: a
// TCreationWatch, or Created), a rename (Renamed) and a delete (Destroy).
// Undo takes the newest step back and Redo makes the newest undone step
// again, each as one group of the file's changes: it happens whole or, on
// a failure, not at all (the file as before, the history as before). A new
// step drops the undone ones.
//
// Elements are named by their path of names below the root, so steps stay
// valid while the window closes and opens the objects it shows. The caller
// holds no object of an element a step renames, deletes or re-creates while
// it runs (a stream may be open once only): the window lets its views go
// before Undo and Redo.
//
// What a step needs to be taken back is kept in a temporary folder below
// the folder given: a stream's old content of more than kUndoMemoryBytes in
// a file of its own (smaller ones in memory), a deleted or undone element in
// a temporary compound file, copied with the library's MoveElementTo. The
// folder goes with the history. A delete of more than kMaxUndoDeleteBytes
// (or the limit the history is made with) keeps no copy: it cannot be
// undone, nor can anything before it (the history is emptied); the window
// says so before it runs.
//
// Errors: a failed library call throws EOleError, a failed read or write of
// a kept copy EEditorError naming it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "editor/ChangeGroups.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class QTemporaryFile;

// The names from below the root down to an element; empty for the root.
using TElementPath = QStringList;

inline constexpr qint64 kUndoMemoryBytes = 64 * 1024;
inline constexpr qint64 kMaxUndoDeleteBytes = 256 * 1024 * 1024;

class TUndoHistory {
public:
    // The history of `file` (one reference held), keeping its copies in a
    // new temporary folder below `tempFolder`. A folder that cannot be made
    // is found when a copy is first needed: that command is then refused.
    // A delete of more than `deleteLimit` bytes cannot be undone.
    TUndoHistory(ISSFile* file, const QString& tempFolder, qint64 deleteLimit = kMaxUndoDeleteBytes);
    ~TUndoHistory();
    TUndoHistory(const TUndoHistory&) = delete;
    TUndoHistory& operator=(const TUndoHistory&) = delete;

    bool CanUndo() const { return FDone > 0; }
    bool CanRedo() const;
    // The command the next Undo or Redo takes back or makes again ("Edit
    // Long"); empty when there is none.
    QString UndoCaption() const;
    QString RedoCaption() const;

    // Takes back the newest step, or makes the newest undone one again, as
    // one group of the file's changes. Nothing when there is none. On a
    // failure the file and the history are as before and the error goes on.
    void Undo();
    void Redo();

    // Forgets every step (after a change the history did not follow).
    void Clear();

    // Records that the element `name` of the storage `parent` was made (an
    // empty storage or stream).
    void Created(const TElementPath& parent, const QString& name, const QString& caption);
    // Records that the element `oldName` of `parent` is named `newName` now.
    void Renamed(const TElementPath& parent, const QString& oldName, const QString& newName, const QString& caption);

    // The bytes the element `name` of `storage` holds: a stream's size, the
    // sizes of all the streams below a storage.
    static qint64 ElementBytes(ISSStorage* storage, const QString& name);
    // True when a delete of the element `name` of `storage` can be undone
    // (it holds at most the history's limit of bytes).
    bool DeleteUndoable(ISSStorage* storage, const QString& name);
    // Deletes the element `name` of `storage` (whose path is `parent`),
    // storage or stream. When DeleteUndoable, a copy is kept first (a
    // failure to keep it refuses the delete: nothing changed) and the delete
    // is a step; else the history is emptied. On a failed delete the element
    // stays and the history is as before.
    void Destroy(ISSStorage* storage, const TElementPath& parent, const QString& name, const QString& caption);

    // While it lives, each group InOneGroup runs changes the content of the
    // stream at `path`, open as `stream`, and is one step: its old content
    // is kept as the group begins (a failure to keep it refuses the group),
    // and the step is recorded once the group has ended. `stream`'s seek
    // position is kept. One watch at a time.
    class TContentWatch : public TGroupWatcher {
    public:
        TContentWatch(TUndoHistory* history, const TElementPath& path, ISSStream* stream, const QString& caption);
        ~TContentWatch() override;
        TContentWatch(const TContentWatch&) = delete;
        TContentWatch& operator=(const TContentWatch&) = delete;
        void GroupBegun(ISSFile* file) override;
        void GroupEnded(ISSFile* file) override;
        void GroupAbandoned(ISSFile* file) noexcept override;

    private:
        struct TState;
        std::unique_ptr<TState> FState;
        TGroupWatcher* FBefore;
    };

    // While it lives, a group InOneGroup runs that ends makes the element
    // `name` of `parent` (an import as a new stream): one step.
    class TCreationWatch : public TGroupWatcher {
    public:
        TCreationWatch(TUndoHistory* history, const TElementPath& parent, const QString& name, const QString& caption);
        ~TCreationWatch() override;
        TCreationWatch(const TCreationWatch&) = delete;
        TCreationWatch& operator=(const TCreationWatch&) = delete;
        void GroupBegun(ISSFile*) override {}
        void GroupEnded(ISSFile* file) override;
        void GroupAbandoned(ISSFile*) noexcept override {}

    private:
        TUndoHistory* FHistory;
        TElementPath FParent;
        QString FName;
        QString FCaption;
        TGroupWatcher* FBefore;
    };

private:
    struct TStep;
    // A stream's content as kept: in memory, or in a temporary file.
    struct TKept {
        QByteArray Bytes;
        std::unique_ptr<QTemporaryFile> File;
        qint64 Size = 0;
    };

    // Adds a step done just now, dropping the undone ones.
    void Push(TStep step);
    // Applies the step at `index` backwards (`undo`) or forwards.
    void Apply(TStep& step, bool undo);
    // Keeps the whole content of `stream` (its position kept).
    TKept Keep(ISSStream* stream);
    // Makes `kept` the whole content of `stream`.
    void PutBack(ISSStream* stream, TKept& kept);
    // The temporary compound file removed elements are kept in.
    ISSStorage* Store();
    QString TempFolder();

    ComPtr<ISSFile> FFile;
    QString FTempParent;
    qint64 FDeleteLimit;
    std::unique_ptr<QTemporaryDir> FTemp;
    ComPtr<ISSFile> FStoreFile;
    ComPtr<ISSStorage> FStore;
    int FStoreCount = 0;
    std::vector<TStep> FSteps;
    std::size_t FDone = 0;
};
