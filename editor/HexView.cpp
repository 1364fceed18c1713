/*
 * Draws a scrolling table of bytes with an address, a hexadecimal and a character column, and
 * turns keys, mouse and clipboard commands into calls on a THexEditing. That object holds the
 * cursor, the selection and the way to the bytes, while the widget keeps the active column, the
 * row width setting and the scroll position. Cursor keys, clicks and edits change the editing
 * object first and then call Moved, which refreshes the scroll range, scrolls, repaints and emits
 * the signals. Painting and hit testing both take their columns from Geometry, so a click lands on
 * the cell that was drawn there. Without an editing object just the header is painted.
 */
#include "editor/HexView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "editor/BinaryRows.h"
#include "editor/ByteModel.h"
#include "editor/ControlGlyphs.h"
#include "editor/HexEditing.h"
#include "editor/OleError.h"
#include "platform/text/ansi.h"

namespace {

// BytesPerRow returns the first of these whose row fits, so they must stay in descending order.
constexpr int kRowChoices[] = {32, 16, 8};

}  // namespace

// Where the columns start, in pixels from the left edge of the bytes, and
// how wide a whole row is.
struct THexView::TGeometry {
    int AddressX;
    int HexX;
    int CharX;
    int Width;
};

// Builds the actions once, as children of the widget, in the order the pop-up menu shows them.
// ReadOnlyChanged comes last because it uses FPaste and FInsert; with no editing object set yet it
// disables both.
THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    const auto add = [this](const QString& text, const QKeySequence& keys, void (THexView::*run)()) {
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        // Limits the shortcut to the time the view or a child has the focus, so that Ctrl+C in
        // another widget of the window is not taken from it.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, run);
        // Adding the action to the widget is what makes its shortcut work; FActions is a separate
        // list that serves the menus.
        addAction(action);
        FActions.append(action);
        return action;
    };
    add(tr("Copy as &Hex"), QKeySequence(Qt::CTRL | Qt::Key_C), &THexView::CopyAsHex);
    add(tr("Copy as &Text"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &THexView::CopyAsText);
    FPaste = add(tr("&Paste Hex"), QKeySequence(Qt::CTRL | Qt::Key_V), &THexView::PasteHex);
    add(tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), &THexView::SelectAll);
    add(tr("&Go to Offset..."), QKeySequence(Qt::CTRL | Qt::Key_G), &THexView::GoToOffset);
    // Made apart from the others because it is checkable and listens to toggled, which also fires
    // when code changes the check mark.
    FInsert = new QAction(tr("&Insert Mode"), this);
    FInsert->setCheckable(true);
    FInsert->setShortcut(QKeySequence(Qt::Key_Insert));
    FInsert->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(FInsert, &QAction::toggled, this, [this](bool insert) {
        if (FEditing != nullptr) FEditing->SetOverwrite(!insert);
        viewport()->update();
        emit CursorMoved();
    });
    addAction(FInsert);
    FActions.append(FInsert);
    ReadOnlyChanged();
}

QList<QAction*> THexView::Actions() const { return FActions; }

// The insert mode lives in the check mark of FInsert, so each new editing object is given it here
// and the mode carries over from one object to the next. Moved comes last, when the cursor is at
// 0, and fits the scroll range to the new size.
void THexView::SetEditing(THexEditing* editing) {
    FEditing = editing;
    // Forgets the last message, so that a failure of the new bytes is told even when its text is
    // the same as before.
    FReadFailure.clear();
    if (FEditing != nullptr) FEditing->SetOverwrite(!FInsert->isChecked());
    ReadOnlyChanged();
    verticalScrollBar()->setValue(0);
    if (FEditing != nullptr) FEditing->MoveTo(0);
    Moved(false);
}

void THexView::ReadOnlyChanged() {
    const bool writable = FEditing != nullptr && !FEditing->ReadOnly();
    FPaste->setEnabled(writable);
    FInsert->setEnabled(writable);
    // Sends the cursor through MoveTo again so that the limits of the new state apply to it:
    // read-only bytes have no place behind the last one.
    if (FEditing != nullptr) FEditing->MoveTo(FEditing->Cursor());
    viewport()->update();
}

// The width of "0" is the unit of the whole layout, so the columns line up when the font gives its
// characters one width. At least 1, because OffsetAt divides by it.
int THexView::CharWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))); }

int THexView::RowHeight() const { return fontMetrics().height() + 2; }

// Lays a row out in character widths: each byte takes three in the hexadecimal column and one in
// the character column. With 8-pixel characters, an 8-character address and 16 bytes a row, HexX
// is 8 + 10 * 8 = 88, CharX is 88 + 384 + 8 = 480 and Width is 480 + 128 + 8 = 616.
THexView::TGeometry THexView::Geometry(int bytesPerRow) const {
    const int cw = CharWidth();
    const qint64 size = FEditing != nullptr ? FEditing->Model()->Size() : 0;
    const int addressChars = static_cast<int>(BinaryAddress(size).size());
    TGeometry g{};
    g.AddressX = cw;
    g.HexX = g.AddressX + (addressChars + 2) * cw;
    g.CharX = g.HexX + bytesPerRow * 3 * cw + cw;
    g.Width = g.CharX + bytesPerRow * cw + cw;
    return g;
}

void THexView::SetBytesPerRow(int count) {
    // The scroll bar counts rows, so the same value means another offset once the row width
    // changes: offset 256 is in row 16 at 16 bytes a row and in row 8 at 32. The cursor is
    // therefore kept and shown again, which also drops the selection.
    const qint64 cursor = FEditing != nullptr ? FEditing->Cursor() : 0;
    FBytesPerRowSetting = count == 8 || count == 16 || count == 32 ? count : 0;
    UpdateScrollRange();
    if (FEditing != nullptr) ShowOffset(cursor);
    viewport()->update();
}

// A fixed setting wins; otherwise the widest row that fits is taken. With the 8-pixel characters
// of Geometry's example, 32 bytes need 1128 pixels and 16 need 616, so a viewport of 700 gets 16.
// When not even 8 fit, 8 is used and the horizontal bar covers the rest.
int THexView::BytesPerRow() const {
    if (FBytesPerRowSetting != 0) return FBytesPerRowSetting;
    for (const int count : kRowChoices)
        if (Geometry(count).Width <= viewport()->width()) return count;
    return 8;
}

void THexView::SetColumn(TColumn column) {
    FColumn = column;
    viewport()->update();
    emit CursorMoved();
}

qint64 THexView::RowCount() const {
    if (FEditing == nullptr) return 0;
    const qint64 size = FEditing->Model()->Size();
    // A row for the place behind the last byte, where bytes can be added.
    const qint64 places = FEditing->ReadOnly() ? size : size + 1;
    // Rounds up to whole rows. With 32 bytes at 16 a row, read-only bytes take 2 rows, while
    // writable ones have 33 places and take 3; writable bytes of size 0 still have one row to type
    // in.
    return (places + BytesPerRow() - 1) / BytesPerRow();
}

qint64 THexView::TopRow() const { return verticalScrollBar()->value(); }

// Whole rows below the header, which takes one row height itself: a viewport of 205 pixels with
// rows of 20 gives (205 - 20) / 20 = 9. At least 1, so that Page Up and Page Down still move in a
// very low window.
int THexView::PageRows() const { return std::max(1, (viewport()->height() - RowHeight()) / RowHeight()); }

// The vertical bar counts rows and the horizontal one pixels. Call this after the size, the row
// width or the viewport changes and before scrolling, since KeepCursorInSight limits its target to
// this range. With 100 rows and a page of 9 the maximum is 91, which leaves rows 91 to 99 in
// sight.
void THexView::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::max<qint64>(0, RowCount() - PageRows())));
    bar->setPageStep(PageRows());
    bar->setSingleStep(1);
    const int width = Geometry(BytesPerRow()).Width;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// A failed read is not caught here, unlike in paintEvent, so its exception reaches the caller.
QStringList THexView::RowTexts(qint64 row) const {
    if (FEditing == nullptr || row < 0 || row >= RowCount()) return {};
    const int perRow = BytesPerRow();
    const QByteArray bytes = FEditing->Model()->Read(row * perRow, perRow);
    return {BinaryAddress(row * perRow), BinaryHexText(bytes.constData(), static_cast<int>(bytes.size())),
            BinaryCharText(bytes.constData(), static_cast<int>(bytes.size()))};
}

// Reverses the layout of paintEvent. The header, the gaps between the columns and places behind
// the end give -1, and `column` is written only when a place is hit.
qint64 THexView::OffsetAt(const QPoint& point, TColumn* column) const {
    if (FEditing == nullptr || point.y() < RowHeight()) return -1;
    const int cw = CharWidth();
    const int perRow = BytesPerRow();
    const TGeometry g = Geometry(perRow);
    const int x = point.x() + horizontalScrollBar()->value();
    const qint64 row = TopRow() + (point.y() - RowHeight()) / RowHeight();
    int index = -1;
    TColumn at = TColumn::Hex;
    // Each hexadecimal cell is hit from half a character before its digits. With HexX 88 and
    // 8-pixel characters, x = 107 gives 23 / 24 = 0 and x = 108 gives 24 / 24 = 1. The half
    // character would carry the last pixels of the row to index perRow, hence the clamp.
    if (x >= g.HexX - cw / 2 && x < g.HexX + perRow * 3 * cw) {
        index = std::clamp((x - g.HexX + cw / 2) / (3 * cw), 0, perRow - 1);
    } else if (x >= g.CharX && x < g.CharX + perRow * cw) {
        index = (x - g.CharX) / cw;
        at = TColumn::Chars;
    }
    if (index < 0 || row >= RowCount()) return -1;
    // In writable bytes the place behind the last one can be hit too, so that a click can put the
    // cursor where bytes are added.
    const qint64 last = FEditing->ReadOnly() ? FEditing->Model()->Size() - 1 : FEditing->Model()->Size();
    const qint64 offset = row * perRow + index;
    if (offset > last) return -1;
    if (column != nullptr) *column = at;
    return offset;
}

void THexView::KeepCursorInSight(bool centre) {
    if (FEditing == nullptr) return;
    QScrollBar* bar = verticalScrollBar();
    const qint64 row = FEditing->Cursor() / BytesPerRow();
    const qint64 top = bar->value();
    if (row >= top && row < top + PageRows()) return;
    // Scrolls no further than needed: upwards the row becomes the first in sight, downwards the
    // last. With a page of 9 and top row 0, row 12 gives 12 - 9 + 1 = 4, so rows 4 to 12 show;
    // with `centre` it gives 12 - 4 = 8.
    qint64 value = row < top ? row : row - PageRows() + 1;
    if (centre) value = row - PageRows() / 2;
    bar->setValue(static_cast<int>(std::clamp<qint64>(value, 0, bar->maximum())));
}

// The range is refreshed before scrolling because an edit may have added the row the cursor is now
// in. `changed` is false for plain moves and for refused edits, so Changed goes out only after the
// bytes did change.
void THexView::Moved(bool changed) {
    UpdateScrollRange();
    KeepCursorInSight(false);
    viewport()->update();
    if (changed) emit Changed();
    emit CursorMoved();
}

// A count of 0 makes ShowRange move the cursor without selecting.
void THexView::ShowOffset(qint64 offset) { ShowRange(offset, 0); }

void THexView::ShowRange(qint64 offset, qint64 count) {
    if (FEditing == nullptr) return;
    if (count > 0) {
        FEditing->Select(offset, count);
    } else {
        FEditing->MoveTo(offset);
    }
    UpdateScrollRange();
    // The start of the range is what the caller asked to see.
    const qint64 cursor = FEditing->Cursor();
    const qint64 anchor = FEditing->SelectionStart();
    // KeepCursorInSight looks at the cursor, so the cursor goes to the start of the range for the
    // scrolling and the range is selected again afterwards. This relies on Select leaving the
    // cursor at the end: for 32 bytes from offset 16 the cursor is 48 and the anchor 16, and 48 -
    // 16 gives 32 again.
    if (count > 0) FEditing->MoveTo(anchor, true);
    KeepCursorInSight(true);
    if (count > 0) FEditing->Select(anchor, cursor - anchor);
    viewport()->update();
    emit CursorMoved();
}

// Keeps exceptions from passing through Qt's event handling, which does not support them. A step
// that throws is left at that point, so what follows in it, such as Moved in PasteHex, does not
// run.
template <typename Step>
void THexView::Guarded(Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        emit Failed(QString::fromUtf8(error.what()));
    }
}

void THexView::CopyAsHex() {
    if (FEditing == nullptr) return;
    Guarded([&] {
        // The bytes are fetched before the clipboard is touched, so a refused or failed copy
        // leaves its old contents.
        const QByteArray bytes = FEditing->SelectedBytes(kMaxCopyBytes);
        QApplication::clipboard()->setText(BinaryHexText(bytes.constData(), static_cast<int>(bytes.size())).trimmed());
    });
}

void THexView::CopyAsText() {
    if (FEditing == nullptr) return;
    Guarded([&] {
        const QByteArray bytes = FEditing->SelectedBytes(kMaxCopyBytes);
        // Not trimmed as the hexadecimal text is: a blank at either end here can stand for a
        // selected byte.
        QApplication::clipboard()->setText(BinaryCharText(bytes.constData(), static_cast<int>(bytes.size())));
    });
}

// Checks for read-only itself, since it can be called without going through the disabled action.
// The clipboard text is parsed before Paste is called, so text that ParseHexBytes throws on
// changes no bytes. The text is taken as hexadecimal whichever column is active.
void THexView::PasteHex() {
    if (FEditing == nullptr || FEditing->ReadOnly()) return;
    Guarded([&] {
        if (FEditing->Paste(ParseHexBytes(QApplication::clipboard()->text()))) Moved(true);
    });
}

// Does not scroll: the rows in sight stay where they are, although the selection now covers
// everything.
void THexView::SelectAll() {
    if (FEditing == nullptr) return;
    FEditing->Select(0, FEditing->Model()->Size());
    viewport()->update();
    emit CursorMoved();
}

void THexView::GoToOffset() {
    if (FEditing == nullptr) return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Go to Offset"),
                                               tr("Offset (hexadecimal; + or - counts from the cursor):"),
                                               QLineEdit::Normal, BinaryAddress(FEditing->Cursor()), &ok);
    if (!ok) return;
    // Parsing runs inside Guarded, so an offset it throws on is reported through Failed and the
    // cursor stays.
    Guarded([&] { ShowOffset(ParseOffset(text, FEditing->Cursor(), FEditing->Model()->Size())); });
}

void THexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The page size depends on the viewport, and so does the row width while the setting is 0,
    // which changes the number of rows too.
    UpdateScrollRange();
}

// The distances are ignored because the vertical one is in rows, not pixels, and the header must
// stay in place; everything is drawn anew from the bar values.
void THexView::scrollContentsBy(int, int) { viewport()->update(); }

// The colours and the filling of the cursor depend on the focus, so both focus events repaint.
void THexView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void THexView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Draws the header, reads the rows in sight with one call and then paints cell by cell: selection
// first, cursor over it, text on top.
void THexView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor text = palette().color(group, QPalette::Text);
    const QColor dim = palette().color(group, QPalette::PlaceholderText);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlighted = palette().color(group, QPalette::HighlightedText);
    const int cw = CharWidth();
    const int height = RowHeight();
    const int perRow = BytesPerRow();
    const TGeometry g = Geometry(perRow);
    // Geometry counts from the left edge of the contents; this shift turns its positions into
    // viewport positions.
    const int x0 = -horizontalScrollBar()->value();

    // The header: the offset of each byte within its row.
    painter.fillRect(0, 0, viewport()->width(), height, palette().brush(group, QPalette::AlternateBase));
    painter.setPen(dim);
    painter.drawText(QRect(x0 + g.AddressX, 0, g.HexX - g.AddressX, height), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Offset"));
    for (int i = 0; i < perRow; ++i) {
        painter.drawText(QRect(x0 + g.HexX + i * 3 * cw, 0, 2 * cw, height), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper());
    }
    if (FEditing == nullptr) return;

    const TByteModel* model = FEditing->Model();
    const qint64 size = model->Size();
    const qint64 first = TopRow();
    // One row more than the height divides into, so that a row cut off at the bottom is drawn as
    // well.
    const qint64 rows = std::min<qint64>(RowCount() - first, viewport()->height() / height + 1);
    const qint64 start = first * perRow;
    QByteArray bytes;
    bool readable = true;
    try {
        bytes = model->Read(start, rows * perRow);
    } catch (const std::exception& error) {
        readable = false;
        const QString message = QString::fromUtf8(error.what());
        // Repaints are frequent, so a message is passed on only when it differs from the last one
        // told.
        if (message != FReadFailure) {
            FReadFailure = message;
            // Told once the painting is over: a handler may show a box.
            QMetaObject::invokeMethod(this, [this, message] { emit Failed(message); }, Qt::QueuedConnection);
        }
    }
    const qint64 cursor = FEditing->Cursor();
    const qint64 selStart = FEditing->SelectionStart();
    const qint64 selEnd = FEditing->SelectionEnd();
    const bool insert = !FEditing->Overwrite();

    for (qint64 r = 0; r < rows; ++r) {
        const int y = static_cast<int>(height + r * height);
        const qint64 rowStart = start + r * perRow;
        painter.setPen(dim);
        painter.drawText(QRect(x0 + g.AddressX, y, g.HexX - g.AddressX, height), Qt::AlignLeft | Qt::AlignVCenter,
                         BinaryAddress(rowStart));
        for (int i = 0; i < perRow; ++i) {
            const qint64 offset = rowStart + i;
            // The offset equal to the size is let through, because the cursor can stand there; it
            // gets a cursor but no digits.
            if (offset > size) break;
            const QRect hexCell(x0 + g.HexX + i * 3 * cw, y, 2 * cw, height);
            const QRect charCell(x0 + g.CharX + i * cw, y, cw, height);
            const bool isByte = offset < size;
            const bool selected = offset >= selStart && offset < selEnd;
            if (selected) {
                // Fills the gap up to the next byte too when that byte is selected and in the same
                // row, so a selection looks unbroken; otherwise it stops after the two digits.
                const int wide = offset + 1 < selEnd && i + 1 < perRow ? 3 * cw : 2 * cw;
                painter.fillRect(QRect(hexCell.left(), y, wide, height), highlight);
                painter.fillRect(charCell, highlight);
            }
            const bool atCursor = offset == cursor;
            if (atCursor) {
                const QRect active = FColumn == TColumn::Hex ? hexCell : charCell;
                const QRect other = FColumn == TColumn::Hex ? charCell : hexCell;
                if (insert) {
                    painter.fillRect(QRect(active.left() - 1, y, 2, height), text);
                } else if (FColumn == TColumn::Hex && FEditing->LowDigit()) {
                    painter.fillRect(QRect(hexCell.left() + cw, y, cw, height), text);
                } else {
                    painter.fillRect(active, hasFocus() ? text : dim);
                }
                painter.setPen(text);
                // The outline is drawn one pixel beyond the width and height of its rectangle, so
                // both are reduced by 1 to stay inside the cell.
                painter.drawRect(other.adjusted(0, 0, -1, -1));
            }
            if (!isByte) continue;
            // The text takes the background colour only where the cursor block is filled with the
            // text colour, which would hide it. An insert bar or an unfocused view leaves it as it
            // is.
            const bool inverted = atCursor && !insert && hasFocus();
            QString hex = QStringLiteral("??");
            QString chars = QStringLiteral("?");
            if (readable) {
                // `bytes` begins at the first row in sight, so the offset is made relative to
                // `start`.
                const char byte = bytes[static_cast<qsizetype>(offset - start)];
                hex = BinaryHexText(&byte, 1).left(2);
                chars = BinaryCharText(&byte, 1);
            }
            const QColor ink = selected ? highlighted : text;
            if (inverted && FColumn == TColumn::Hex && FEditing->LowDigit()) {
                painter.setPen(ink);
                painter.drawText(hexCell, Qt::AlignLeft | Qt::AlignVCenter, hex.left(1));
                painter.setPen(palette().color(group, QPalette::Base));
                painter.drawText(hexCell.adjusted(cw, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, hex.mid(1));
            } else {
                painter.setPen(inverted && FColumn == TColumn::Hex ? palette().color(group, QPalette::Base) : ink);
                painter.drawText(hexCell, Qt::AlignLeft | Qt::AlignVCenter, hex);
            }
            painter.setPen(inverted && FColumn == TColumn::Chars ? palette().color(group, QPalette::Base) : ink);
            if (HasControlCharacters(chars)) {
                DrawControlText(&painter, charCell, chars, Qt::AlignHCenter);
            } else {
                painter.drawText(charCell, Qt::AlignHCenter | Qt::AlignVCenter, chars);
            }
        }
    }
}

// The moving keys leave the switch and share the Moved(false) at the end. Cases that do their own
// reporting, and keys passed to the base class, return early.
void THexView::keyPressEvent(QKeyEvent* event) {
    if (FEditing == nullptr) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const qint64 perRow = BytesPerRow();
    const qint64 cursor = FEditing->Cursor();
    const qint64 page = static_cast<qint64>(PageRows()) * perRow;
    switch (event->key()) {
        // The targets are not limited here: at offset 0 this asks for -1, and Down can ask for a
        // place behind the end. Keeping the cursor within the bytes is left to MoveTo.
        case Qt::Key_Left: FEditing->MoveTo(cursor - 1, extend); break;
        case Qt::Key_Right: FEditing->MoveTo(cursor + 1, extend); break;
        case Qt::Key_Up: FEditing->MoveTo(cursor - perRow, extend); break;
        case Qt::Key_Down: FEditing->MoveTo(cursor + perRow, extend); break;
        case Qt::Key_PageUp: FEditing->MoveTo(cursor - page, extend); break;
        case Qt::Key_PageDown: FEditing->MoveTo(cursor + page, extend); break;
        // Rounds down to the start of the row; End adds the rest of it. With the cursor at 37 and
        // 16 bytes a row, Home goes to 37 - 5 = 32 and End to 32 + 15 = 47.
        case Qt::Key_Home: FEditing->MoveTo(control ? 0 : cursor - cursor % perRow, extend); break;
        case Qt::Key_End:
            FEditing->MoveTo(control ? FEditing->Model()->Size() : cursor - cursor % perRow + perRow - 1, extend);
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: SetColumn(FColumn == TColumn::Hex ? TColumn::Chars : TColumn::Hex); return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace: {
            if (FEditing->ReadOnly()) {
                emit Failed(tr("The bytes are read-only"));
                return;
            }
            const bool done = event->key() == Qt::Key_Delete ? FEditing->DeleteForward() : FEditing->DeleteBackward();
            Moved(done);
            return;
        }
        default: {
            const QString typed = event->text();
            // Only a single printable character without Ctrl counts as typing; other keys go to
            // the base class.
            if (typed.size() != 1 || control || !typed[0].isPrint()) {
                QAbstractScrollArea::keyPressEvent(event);
                return;
            }
            if (FEditing->ReadOnly()) {
                emit Failed(tr("The bytes are read-only"));
                return;
            }
            bool done = false;
            if (FColumn == TColumn::Hex) {
                bool isDigit = false;
                const int digit = QString(typed[0]).toInt(&isDigit, 16);
                // A character that is no hexadecimal digit stops at isDigit and never reaches
                // TypeDigit; "a" arrives there as 10.
                done = isDigit && FEditing->TypeDigit(digit);
            } else {
                char byte = 0;
                // The conversion fills `byte` first, and a character it cannot turn into one byte
                // is not typed.
                done = WideCharToAnsi(typed[0].unicode(), &byte) && FEditing->TypeByte(byte);
            }
            if (!done) QApplication::beep();
            Moved(done);
            return;
        }
    }
    Moved(false);
}

// QWidget handles Tab as a focus change in event(), before keyPressEvent would see it, so the key
// is caught here. With Ctrl or Alt held it keeps its usual meaning.
bool THexView::event(QEvent* event) {
    // Tab switches the columns instead of leaving the view.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void THexView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || FEditing == nullptr) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    TColumn column = FColumn;
    const qint64 offset = OffsetAt(event->position().toPoint(), &column);
    if (offset < 0) return;
    // Set directly instead of through SetColumn, because Moved repaints and emits CursorMoved
    // anyway.
    FColumn = column;
    FEditing->MoveTo(offset, (event->modifiers() & Qt::ShiftModifier) != 0);
    Moved(false);
}

void THexView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) == 0 || FEditing == nullptr) return;
    // The column is not asked for, so dragging across to the other column keeps the active one.
    const qint64 offset = OffsetAt(event->position().toPoint());
    if (offset < 0) return;
    // The end of a selection is exclusive. With the anchor at 16, dragging to byte 20 moves the
    // cursor to 21 and selects 16 to 20; dragging back to 10 selects 10 to 15.
    const qint64 anchor = FEditing->Anchor();
    // Dragging forward takes in the byte under the pointer.
    FEditing->MoveTo(offset >= anchor ? offset + 1 : offset, true);
    Moved(false);
}

void THexView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // Uses the same action objects as the shortcuts, so the enabled and checked states agree.
    menu.addActions(FActions);
    menu.exec(event->globalPos());
}
