// THexEditing: the hex view's cursor, selection and keystrokes over a
// TByteModel, apart from any widget.
//
// The cursor stands on a byte (0 ... Size() - 1) or, while editing is
// allowed, just behind the last one (Size(): where typed bytes are added). In the hexadecimal column a
// byte takes two keystrokes, one per digit: after the first the cursor
// waits on the byte's low digit (LowDigit()). The selection runs between
// the anchor and the cursor; without one they are the same.
//
// Keystrokes change the model only where editing is allowed
// (SetReadOnly(false)); a refused keystroke returns false and changes
// nothing. In overwrite mode (the default) a typed byte replaces the one
// under the cursor (behind the last byte it is added); in insert mode it is
// put before it. Deleting works in both modes.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class TByteModel;

class THexEditing {
public:
    // Edits `model` (not owned; it must outlive this), read-only at first.
    explicit THexEditing(TByteModel* model) : FModel(model) {}

    TByteModel* Model() const { return FModel; }
    qint64 Cursor() const { return FCursor; }
    bool LowDigit() const { return FLowDigit; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    bool Overwrite() const { return FOverwrite; }
    void SetOverwrite(bool overwrite) { FOverwrite = overwrite; }

    // The selection [SelectionStart(), SelectionEnd()); empty when none.
    bool HasSelection() const { return FAnchor != FCursor; }
    qint64 Anchor() const { return FAnchor; }
    qint64 SelectionStart() const { return qMin(FAnchor, FCursor); }
    qint64 SelectionEnd() const { return qMax(FAnchor, FCursor); }

    // Moves the cursor to `offset` (limited to where it may stand; with
    // `extend` also behind the last byte), to the byte's first digit; with
    // `extend` the anchor stays (the selection grows or shrinks), else it
    // follows (no selection).
    void MoveTo(qint64 offset, bool extend = false);
    void MoveBy(qint64 delta, bool extend = false) { MoveTo(FCursor + delta, extend); }
    // Selects the `count` bytes from `offset` (limited to the bytes there
    // are); the cursor ends behind them.
    void Select(qint64 offset, qint64 count);

    // A hexadecimal digit (0 ... 15) typed in the hexadecimal column.
    bool TypeDigit(int digit);
    // A byte typed in the character column; the cursor moves behind it.
    bool TypeByte(char byte);
    // Delete: the selection, else the byte under the cursor.
    bool DeleteForward();
    // Backspace: the selection, else the byte before the cursor.
    bool DeleteBackward();
    // Puts `bytes` in place of the selection; without one, over the bytes
    // from the cursor (overwrite mode) or before the cursor (insert mode).
    // The cursor ends behind them.
    bool Paste(const QByteArray& bytes);

    // The selected bytes; at most `limit` of them, else throws EEditorError
    // ("Unable to copy: the selection holds N bytes, more than the M that
    // can be copied").
    QByteArray SelectedBytes(qint64 limit) const;

    // After the model was reset under it: cursor and anchor limited to the
    // new size, no digit pending.
    void ModelReset();

private:
    // Removes the selection, if any, leaving the cursor at its start.
    void RemoveSelection();

    TByteModel* FModel;
    qint64 FCursor = 0;
    qint64 FAnchor = 0;
    bool FLowDigit = false;
    bool FReadOnly = true;
    bool FOverwrite = true;
};
