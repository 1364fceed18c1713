// The main window's elements by their path from the root (the names below
// the root, as Find and Compare With... give them): what its tree and list
// hold open, lent to a walk that cannot open them itself
// (editor/LibraryTree.h), and showing one element in the views.
#pragma once

#include <QStringList>
#include <memory>

#include "editor/LibraryTree.h"

class TfrmMain;

// Lends the storages of `window`'s loaded tree nodes and the streams of its
// list's rows. The window must outlive what it returns, which looks at the
// views when asked (so it lends what they hold at that moment).
std::shared_ptr<const THeldElements> WindowHeldElements(TfrmMain* window);

// Selects the element at `path` in `window`: a storage's node in the tree
// (nodes on the way are loaded and expanded), a stream's storage node and
// the stream's row in the list (TfrmMain::SelectElement selects a stream
// the same way but says nothing when it is gone; a hit must). Throws EEditorError ("'/A/b' is no longer
// in the file.") when a name on the way is missing; the selection then
// stays where the walk got to.
void ShowElement(TfrmMain* window, const QStringList& path, bool storage);
