// What the main window's keys and double clicks do in its two views, as a
// pure function of the view, the key and its modifiers: Delete deletes the
// selected storage or stream, Enter on the list runs the default editor,
// Shift+F10 and the menu key open the view's pop-up menu. Which command is
// the default editor follows from the DefaultEditor setting.
#pragma once

#include <Qt>

#include "editor/MainActions.h"

enum class TMainView { Tree, List };

enum class TViewKey {
    None,           // the view's own key (or nobody's)
    Delete,         // delete the selected storage (tree) or stream (list)
    DefaultEditor,  // run the default editor on the selected row
    PopupMenu,      // open the view's pop-up menu at its current item
};

// What `key` with `modifiers` does in `view`; the keypad modifier counts
// for nothing (the keypad's Enter is Enter).
TViewKey ViewKeyAction(TMainView view, int key, Qt::KeyboardModifiers modifiers);

// The command the default editor `setting` (the Options dialog's index:
// Boolean, Long, Double, String, Variant, then Binary) names; any index past
// the typed editors is Edit Binary.
TCommand DefaultEditorCommand(quint8 setting);
