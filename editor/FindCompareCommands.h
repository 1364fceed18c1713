// The commands Edit > Find... and File > Compare With... of the main window,
// apart from its layout: they make the model and dialog, run them, and show
// a chosen hit in the window's views.
//
// Errors: what the user gave that cannot be used (a file that cannot be
// compared, a query refused) and failed library calls are thrown as
// EEditorError / EOleError, for the window's error box; a search or a
// comparison that meets an unreadable element says so in its dialog.
#pragma once

#include <QString>

#include "editor/FindModel.h"

class TfrmMain;

// Shows the Find dialog over `window`'s open file, starting from the query
// `*last` and leaving there the one last typed; a hit chosen with Go To is
// then shown (ShowFindHit). "Look in" offers the selected storage when a
// node other than the root is selected.
void RunFind(TfrmMain* window, TFindQuery* last);

// Shows `hit` in `window`: its element selected in the tree and list, and
// for a hit in content the binary view opened at the row of its offset.
void ShowFindHit(TfrmMain* window, const TFindHit& hit);

// Compares `window`'s open file (named `fileName`) with `otherName`, which
// is checked to be a compound file (TCompoundDocument::CheckStorageFile)
// and opened read-only for the comparison ("File 'NAME' cannot be opened:
// " and the library's reason), and shows the Compare dialog. The caller
// refuses the open file itself.
void RunCompareWith(TfrmMain* window, const QString& fileName, const QString& otherName);
