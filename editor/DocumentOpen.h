// Which open the editor tries for a file, what it says when it cannot, and
// when it offers a read-only open instead, apart from any window:
//
// - A file this process may not write (its mode, a read-only file system)
//   opens read-only by itself, with the reason TCompoundDocument gives.
// - Otherwise it opens read-write. When another program holds it: a program
//   that may change it shares it with nobody (EEditorError "File 'NAME' is
//   open in another program that may change it; it can be opened once that
//   program has closed it"); readers share it with a read-only open, which
//   is offered ("File 'NAME' is open in another program that reads it. Open
//   it read-only?") and, when accepted, opened with the reason "another
//   program has it open".
//
// What cannot be opened at all (no such file, a folder, not a compound
// file) is refused by TCompoundDocument::CheckStorageFile before the open
// file is let go; any later failure leaves no file open.
#pragma once

#include <QString>
#include <functional>

#include "editor/CompoundDocument.h"

// How the window takes part in an open.
struct TOpenHooks {
    // Called just before the document lets its open file go, so that the
    // views release what they hold of it.
    std::function<void()> Release;
    // Asks a yes-or-no question; true for yes.
    std::function<bool(const QString& question)> Confirm;
};

// What an open came to.
struct TOpenOutcome {
    bool Opened = false;
    // Why the file is open read-only; empty while it is read-write (or none
    // is open).
    QString ReadOnlyReason;
};

// Opens the existing compound file `fileName` in `document` as described
// above. Throws EEditorError or EOleError as described; a declined offer
// returns Opened false with no file open.
TOpenOutcome OpenDocument(TCompoundDocument* document, const QString& fileName, const TOpenHooks& hooks);

// Opens `fileName` read-only, shared with other readers, for `reason`
// (what the user asked: "opened with --read-only"). Throws as
// TCompoundDocument::CheckStorageFile and InitializeReadOnly do.
TOpenOutcome OpenDocumentReadOnly(TCompoundDocument* document, const QString& fileName, const QString& reason,
                                  const TOpenHooks& hooks);
