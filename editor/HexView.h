// THexView: the hex view and editor widget over a THexEditing (cursor,
// selection, keystrokes) and its TByteModel (the bytes, editor/ByteModel.h).
//
// Each row shows its offset, its bytes as hexadecimal digits and as
// characters (control characters as glyphs, editor/ControlGlyphs.h), 8, 16
// or 32 bytes a row, or as many of these as the width takes (the default).
// The cursor shows in both columns: filled in the column that takes the
// keys (Tab switches), framed in the other, as a bar before the byte in
// insert mode (Insert switches). Only the rows in sight are read and drawn.
//
// Keys: arrows, Page Up/Down, Home/End (of the row; with Ctrl, of the
// bytes), Shift with any of them selects; hexadecimal digits in the
// hexadecimal column and characters of Windows-1252 in the character column
// overwrite or insert; Delete and Backspace delete. The commands below have
// their actions (Actions()) with their shortcuts, for menus and buttons.
//
// Errors: a byte that cannot be read (the library failed) is drawn as "??"
// and Failed is emitted once with the message, as it is for a refused paste
// or copy; the view never throws out of an event.
#pragma once

#include <QAbstractScrollArea>
#include <QList>

class QAction;
class THexEditing;

class THexView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class TColumn { Hex, Chars };

    explicit THexView(QWidget* parent = nullptr);

    // Shows and edits through `editing` (not owned; it and its model must
    // outlive the view or the next SetEditing); the cursor goes to the top.
    void SetEditing(THexEditing* editing);
    THexEditing* Editing() const { return FEditing; }

    // Bytes a row: 8, 16 or 32; 0 fits the width (the largest of them whose
    // row fits, at least 8).
    void SetBytesPerRow(int count);
    int BytesPerRowSetting() const { return FBytesPerRowSetting; }
    // The bytes a row shows now.
    int BytesPerRow() const;
    TColumn Column() const { return FColumn; }
    void SetColumn(TColumn column);

    // Shows the byte at `offset` (limited to the bytes there are): the
    // cursor moves to it, the selection goes, and its row is scrolled into
    // sight (to the middle when it was out of sight). The entry point for
    // any command that opens the view at a place.
    void ShowOffset(qint64 offset);
    // Selects `count` bytes from `offset` and shows their start.
    void ShowRange(qint64 offset, qint64 count);

    // The texts of row `row` as drawn: the address, the hexadecimal and the
    // character text (editor/BinaryRows.h); empty past the last row.
    QStringList RowTexts(qint64 row) const;
    // Rows there are; the first row in sight; the height of a row.
    qint64 RowCount() const;
    qint64 TopRow() const;
    int RowHeight() const;
    // The offset of the byte drawn at `point` of the viewport (-1 for none),
    // and the column it is in.
    qint64 OffsetAt(const QPoint& point, TColumn* column = nullptr) const;

    // The commands, in the order the view's pop-up menu lists them: "Copy
    // as &Hex" (Ctrl+C), "Copy as &Text" (Ctrl+Shift+C), "&Paste Hex"
    // (Ctrl+V), "Select &All" (Ctrl+A), "&Go to Offset..." (Ctrl+G), "&Insert
    // Mode" (Insert, checkable). Paste and Insert Mode are disabled while
    // the view is read-only.
    QList<QAction*> Actions() const;
    void CopyAsHex();
    void CopyAsText();
    void PasteHex();
    void SelectAll();
    // Asks for an offset (ParseOffset in editor/BinaryRows.h) and shows it.
    void GoToOffset();

    // Makes the view follow a change of its editing's read-only state.
    void ReadOnlyChanged();

    // Bytes a copy takes at most.
    static constexpr qint64 kMaxCopyBytes = 16 * 1024 * 1024;

signals:
    // The cursor or the selection moved.
    void CursorMoved();
    // The bytes changed.
    void Changed();
    // Something failed or was refused; `message` says what.
    void Failed(const QString& message);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct TGeometry;
    TGeometry Geometry(int bytesPerRow) const;
    int CharWidth() const;
    int PageRows() const;
    void UpdateScrollRange();
    // Scrolls so that the cursor's row is in sight.
    void KeepCursorInSight(bool centre);
    // After any move or edit: scrolls, repaints, tells.
    void Moved(bool changed);
    // Runs `step`; an exception becomes Failed.
    template <typename Step>
    void Guarded(Step step);

    THexEditing* FEditing = nullptr;
    int FBytesPerRowSetting = 0;
    TColumn FColumn = TColumn::Hex;
    QList<QAction*> FActions;
    QAction* FPaste;
    QAction* FInsert;
    QString FReadFailure;  // the read failure already told, to tell it once
};
