/*
 * Keeps one file's undo history as a vector of steps with FDone as the boundary: steps below it
 * are done, those from it on are undone. Commands enter through Created, Renamed and Destroy, or
 * through a watch that records a step when a change group ends. Undo and Redo pass one step to
 * Apply, which reverses or repeats it inside one group. Stream content is swapped on each pass,
 * while removed elements sit as numbered copies in a temporary compound file, made on first use.
 */
#include "editor/UndoHistory.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryFile>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "editor/StreamTransfer.h"

namespace {

ComPtr<ISSStorage> OpenPath(ISSFile* file, const TElementPath& path) {
    ComPtr<ISSStorage> storage;
    OleCheck(file->get_Root(storage.Out()));
    for (const QString& name : path) storage = TCompoundDocument::OpenStorage(storage.get(), name);
    return storage;
}

qint64 StorageBytes(ISSStorage* storage) {
    qint64 bytes = 0;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        const QString name = TCompoundDocument::ElementName(info.get());
        if (TCompoundDocument::ElementType(info.get()) == eetStorage) {
            bytes += StorageBytes(TCompoundDocument::OpenStorage(storage, name).get());
        } else {
            LONG size = 0;
            OleCheck(info->get_Size(&size));
            // Sizes come as signed 32-bit numbers, hence the cast: a stream of 3000000000 bytes
            // arrives as -1294967296 and would otherwise lower the sum.
            bytes += static_cast<quint32>(size);
        }
    }
    return bytes;
}

// Copies the element `name` of `from` to `to` under `toName`.
void CopyElement(ISSStorage* from, const QString& name, ISSStorage* to, const QString& toName) {
    ComPtr<IUnknown> destination;
    OleCheck(to->get_StoragePtr(destination.Out()));
    // VARIANT_TRUE asks for a copy: callers destroy the source themselves or, when copying out of
    // the store, need it to stay for a later pass.
    OleCheck(from->MoveElementTo(ToBstr(name).get(), destination.get(), ToBstr(toName).get(), VARIANT_TRUE));
}

}  // namespace

// One step. Content: the stream `Name` of `Parent`, `Kept` the content on
// the other side of the step (before it while it is done, after it while it
// is undone). Presence: the element `Name` of `Parent` exists after the step
// when `Present` (it was made) else not (it was deleted); `StoreName` names
// its copy in the store once one is kept. Rename: `Name` before, `NewName`
// after.
struct TUndoHistory::TStep {
    enum class TKind { Content, Presence, Rename } Kind = TKind::Content;
    QString Caption;
    TElementPath Parent;
    QString Name;
    QString NewName;
    TKept Kept;
    bool Present = false;
    QString StoreName;

    static TStep Of(TKind kind, const QString& caption, const TElementPath& parent, const QString& name) {
        TStep step;
        step.Kind = kind;
        step.Caption = caption;
        step.Parent = parent;
        step.Name = name;
        return step;
    }
};

TUndoHistory::TUndoHistory(ISSFile* file, const QString& tempFolder, qint64 deleteLimit)
    : FFile(ComPtr<ISSFile>::Share(file)), FTempParent(tempFolder), FDeleteLimit(deleteLimit) {}

// FSteps is declared after FTemp and so destroyed before it: the temporary files the steps own are
// gone when the folder is removed.
TUndoHistory::~TUndoHistory() {
    // The store's file goes before its folder.
    FStore.Reset();
    FStoreFile.Reset();
}

// Defined here because FSteps.size() needs TStep as a complete type, and the header merely
// declares it.
bool TUndoHistory::CanRedo() const { return FDone < FSteps.size(); }

QString TUndoHistory::UndoCaption() const { return CanUndo() ? FSteps[FDone - 1].Caption : QString(); }

QString TUndoHistory::RedoCaption() const { return CanRedo() ? FSteps[FDone].Caption : QString(); }

// FStoreCount goes on counting: the store still holds earlier copies, and restarting would give a
// new copy a name already in use.
void TUndoHistory::Clear() {
    FSteps.clear();
    FDone = 0;
}

void TUndoHistory::Push(TStep step) {
    // With five steps and two undone, FDone is 3: the steps at 3 and 4 go, the new one takes index
    // 3 and FDone becomes 4.
    FSteps.erase(FSteps.begin() + static_cast<std::ptrdiff_t>(FDone), FSteps.end());
    FSteps.push_back(std::move(step));
    FDone = FSteps.size();
}

// No watch on this file may be set during Undo or Redo: its GroupEnded would Push into FSteps
// while Apply still holds a reference to one of the steps.
void TUndoHistory::Undo() {
    if (!CanUndo()) return;
    Apply(FSteps[FDone - 1], true);
    // Moved after Apply returns, so an exception leaves the step counted as done.
    --FDone;
}

void TUndoHistory::Redo() {
    if (!CanRedo()) return;
    Apply(FSteps[FDone], false);
    ++FDone;
}

void TUndoHistory::Apply(TStep& step, bool undo) {
    // What the step keeps changes only once the group has ended.
    TKept kept;
    QString storeName = step.StoreName;
    InOneGroup(FFile.get(), [&] {
        ComPtr<ISSStorage> parent = OpenPath(FFile.get(), step.Parent);
        switch (step.Kind) {
            case TStep::TKind::Content: {
                ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(parent.get(), step.Name);
                // Keep has to run before PutBack overwrites the stream. If an edit turned 5 into
                // 7, the step holds 5; undoing keeps 7 and restores 5, and redoing swaps them
                // back.
                kept = Keep(stream.get());
                PutBack(stream.get(), step.Kept);
                break;
            }
            case TStep::TKind::Presence:
                // For a creation (Present true) undo removes and redo restores; for a delete
                // (Present false) undo restores and redo removes. Removal is thus the case where
                // both flags agree.
                if (step.Present == undo) {
                    // It exists now: keep it (once: the history runs one
                    // way, so a copy made once stays true) and remove it.
                    if (storeName.isEmpty()) {
                        // The number is used up even if the group fails, so a retry copies under a
                        // new name and cannot collide with a leftover.
                        storeName = QString::number(++FStoreCount);
                        CopyElement(parent.get(), step.Name, Store(), storeName);
                    }
                    TCompoundDocument::DestroyElement(parent.get(), step.Name);
                } else {
                    CopyElement(Store(), storeName, parent.get(), step.Name);
                }
                break;
            case TStep::TKind::Rename:
                TCompoundDocument::RenameElement(parent.get(), undo ? step.NewName : step.Name,
                                                 undo ? step.Name : step.NewName);
                break;
        }
    });
    if (step.Kind == TStep::TKind::Content) step.Kept = std::move(kept);
    step.StoreName = storeName;
}

TUndoHistory::TKept TUndoHistory::Keep(ISSStream* stream) {
    // The position is put back at the end, because a watched command may rely on where it left the
    // stream.
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpCurrent, &position));
    ComPtr<ISSElementInfo> info;
    OleCheck(stream->Stat(info.Out()));
    LONG size = 0;
    OleCheck(info->get_Size(&size));
    TKept kept;
    kept.Size = static_cast<quint32>(size);
    if (kept.Size <= kUndoMemoryBytes) {
        QBuffer buffer(&kept.Bytes);
        buffer.open(QIODevice::WriteOnly);
        ExportStreamTo(stream, &buffer, QStringLiteral("memory"), {});
    } else {
        kept.File = std::make_unique<QTemporaryFile>(TempFolder() + QStringLiteral("/content-XXXXXX"));
        if (!kept.File->open())
            throw EEditorError(QStringLiteral("Unable to keep the old content for Undo in '%1': %2")
                                   .arg(kept.File->fileTemplate(), kept.File->errorString()));
        ExportStreamTo(stream, kept.File.get(), kept.File->fileName(), {});
        // Flushing brings a write error to light now, while the change can still be refused,
        // instead of at Undo.
        if (!kept.File->flush())
            throw EEditorError(QStringLiteral("Unable to keep the old content for Undo in '%1': %2")
                                   .arg(kept.File->fileName(), kept.File->errorString()));
    }
    OleCheck(stream->Seek(position, eskpBeginning, &position));
    return kept;
}

void TUndoHistory::PutBack(ISSStream* stream, TKept& kept) {
    if (kept.File) {
        // The file is still positioned behind the bytes Keep wrote, so without the rewind the
        // import would begin at its end.
        if (!kept.File->seek(0))
            throw EEditorError(QStringLiteral("Unable to read '%1': %2").arg(kept.File->fileName(), kept.File->errorString()));
        ImportIntoStream(FFile.get(), stream, kept.File.get(), kept.Size, kept.File->fileName(), {});
    } else {
        QBuffer buffer(&kept.Bytes);
        buffer.open(QIODevice::ReadOnly);
        ImportIntoStream(FFile.get(), stream, &buffer, kept.Size, QStringLiteral("memory"), {});
    }
}

QString TUndoHistory::TempFolder() {
    // A folder that could not be made stays in FTemp as invalid, so later calls report the failure
    // again without another try.
    if (!FTemp) FTemp = std::make_unique<QTemporaryDir>(FTempParent + QStringLiteral("/corvane-undo-XXXXXX"));
    if (!FTemp->isValid())
        throw EEditorError(QStringLiteral("Unable to keep a copy for Undo below '%1': %2")
                               .arg(FTempParent, FTemp->errorString()));
    return FTemp->path();
}

ISSStorage* TUndoHistory::Store() {
    if (!FStore) {
        ComPtr<ISSFile> file = TCompoundDocument::NewFileObject();
        OleCheck(file->Initialize(ToBstr(TempFolder() + QStringLiteral("/removed.cfb")).get(), VARIANT_TRUE));
        OleCheck(file->get_Root(FStore.Out()));
        FStoreFile = std::move(file);
    }
    return FStore.get();
}

// StoreName stays empty: the first undo takes the copy, so it has whatever the element holds by
// then.
void TUndoHistory::Created(const TElementPath& parent, const QString& name, const QString& caption) {
    TStep step = TStep::Of(TStep::TKind::Presence, caption, parent, name);
    step.Present = true;
    Push(std::move(step));
}

void TUndoHistory::Renamed(const TElementPath& parent, const QString& oldName, const QString& newName,
                           const QString& caption) {
    TStep step = TStep::Of(TStep::TKind::Rename, caption, parent, oldName);
    step.NewName = newName;
    Push(std::move(step));
}

qint64 TUndoHistory::ElementBytes(ISSStorage* storage, const QString& name) {
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        if (TCompoundDocument::ElementName(info.get()) != name) continue;
        if (TCompoundDocument::ElementType(info.get()) == eetStorage)
            return StorageBytes(TCompoundDocument::OpenStorage(storage, name).get());
        LONG size = 0;
        OleCheck(info->get_Size(&size));
        return static_cast<quint32>(size);
    }
    // A name that is not found counts as 0 bytes, so DeleteUndoable answers true for it.
    return 0;
}

bool TUndoHistory::DeleteUndoable(ISSStorage* storage, const QString& name) {
    return ElementBytes(storage, name) <= FDeleteLimit;
}

void TUndoHistory::Destroy(ISSStorage* storage, const TElementPath& parent, const QString& name,
                           const QString& caption) {
    if (!DeleteUndoable(storage, name)) {
        // The history is cleared after the delete: if DestroyElement throws, the steps are still
        // there.
        TCompoundDocument::DestroyElement(storage, name);
        Clear();
        return;
    }
    const QString storeName = QString::number(++FStoreCount);
    // Copy, delete, record, in that order: a failed copy stops the delete, and a failed delete
    // adds no step.
    CopyElement(storage, name, Store(), storeName);
    TCompoundDocument::DestroyElement(storage, name);
    TStep step = TStep::Of(TStep::TKind::Presence, caption, parent, name);
    step.StoreName = storeName;
    Push(std::move(step));
}

// ------------------------------------------------------------ the watches

struct TUndoHistory::TContentWatch::TState {
    TUndoHistory* History;
    TElementPath Path;
    ComPtr<ISSStream> Stream;
    QString Caption;
    TKept Before;
};

// FState is declared before FBefore, so the state is complete when SetGroupWatcher makes this
// watch reachable.
TUndoHistory::TContentWatch::TContentWatch(TUndoHistory* history, const TElementPath& path, ISSStream* stream,
                                           const QString& caption)
    : FState(new TState{history, path, ComPtr<ISSStream>::Share(stream), caption, {}}),
      FBefore(SetGroupWatcher(this)) {}

// Reinstates the watcher set before this one, so nested watches have to go in reverse order of
// their making.
TUndoHistory::TContentWatch::~TContentWatch() { SetGroupWatcher(FBefore); }

void TUndoHistory::TContentWatch::GroupBegun(ISSFile* file) {
    if (file != FState->History->FFile.get()) return;
    FState->Before = FState->History->Keep(FState->Stream.get());
}

void TUndoHistory::TContentWatch::GroupEnded(ISSFile* file) {
    if (file != FState->History->FFile.get()) return;
    // The last name is the stream and the rest its parent: the path A, B, S gives parent A, B and
    // name S.
    TStep step = TStep::Of(TStep::TKind::Content, FState->Caption, FState->Path.mid(0, FState->Path.size() - 1),
                           FState->Path.value(FState->Path.size() - 1));
    step.Kept = std::move(FState->Before);
    FState->History->Push(std::move(step));
}

// An abandoned group leaves the old value in the stream, so the copy is dropped and no step is
// pushed.
void TUndoHistory::TContentWatch::GroupAbandoned(ISSFile*) noexcept { FState->Before = TKept(); }

TUndoHistory::TCreationWatch::TCreationWatch(TUndoHistory* history, const TElementPath& parent, const QString& name,
                                             const QString& caption)
    : FHistory(history), FParent(parent), FName(name), FCaption(caption), FBefore(SetGroupWatcher(this)) {}

TUndoHistory::TCreationWatch::~TCreationWatch() { SetGroupWatcher(FBefore); }

// Each ended group of the file records a creation, so the watch must span just the one that makes
// the element. Imported content needs no copy here, since the first undo stores the element whole.
void TUndoHistory::TCreationWatch::GroupEnded(ISSFile* file) {
    if (file == FHistory->FFile.get()) FHistory->Created(FParent, FName, FCaption);
}
