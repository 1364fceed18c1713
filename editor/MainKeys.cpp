/*
 * Maps keys to view actions and the stored editor index to a command; modifiers must match
 * exactly, so Ctrl+Delete gives None.
 */
#include "editor/MainKeys.h"

#include <iterator>

TViewKey ViewKeyAction(TMainView view, int key, Qt::KeyboardModifiers modifiers) {
    // The tests below compare for equality, so a remaining keypad flag would make them fail.
    modifiers &= ~Qt::KeypadModifier;
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier) return TViewKey::Delete;
    if (view == TMainView::List && (key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        return TViewKey::DefaultEditor;
    if ((key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) || (key == Qt::Key_Menu && modifiers == Qt::NoModifier))
        return TViewKey::PopupMenu;
    return TViewKey::None;
}

// For example, 3 gives EditString, while 5 and 200 both give EditBinary.
TCommand DefaultEditorCommand(quint8 setting) {
    static constexpr TCommand kEditors[] = {TCommand::EditBoolean, TCommand::EditLong, TCommand::EditDouble,
                                            TCommand::EditString, TCommand::EditVariant};
    return setting < std::size(kEditors) ? kEditors[setting] : TCommand::EditBinary;
}
