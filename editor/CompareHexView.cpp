/*
 * Paints two byte streams as rows of hex and characters straight from a TCompareBytes it does not
 * own. SetBytes stores the source and recomputes the scroll ranges; the scroll bar's value is the
 * first row, which painting and the difference search both start from. Painting asks for the bytes
 * of the rows in sight one by one. A failed read is kept in FError, which replaces the rows until
 * SetBytes clears it.
 */
#include "editor/CompareHexView.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "editor/CompareModel.h"
#include "editor/ControlGlyphs.h"
#include "editor/OleError.h"
#include "platform/text/ansi.h"

namespace {

// Columns, in character cells: the offset, then each side's hex and chars.
constexpr int kOffsetCells = 10;
// Three cells a byte: two digits and a gap, 48 for 16 bytes.
constexpr int kHexCells = TCompareHexView::kBytesPerRow * 3;
// 48 hex cells, a gap, 16 characters and 3 cells before the next side make 68, so both sides with
// the offset column take 10 + 2 * 68 = 146 cells.
constexpr int kSideCells = kHexCells + 1 + TCompareHexView::kBytesPerRow + 3;

}  // namespace

TCompareHexView::TCompareHexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("hexCompare"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    verticalScrollBar()->setSingleStep(1);
}

int TCompareHexView::RowHeight() const { return fontMetrics().height() + 2; }
int TCompareHexView::CharWidth() const { return fontMetrics().horizontalAdvance(QLatin1Char('0')); }

qint64 TCompareHexView::RowCount() const {
    if (FBytes == nullptr) return 0;
    const qint64 size = std::max(FBytes->Size(0), FBytes->Size(1));
    // Rounds up, so 17 bytes take 2 rows and 0 bytes none; the longer stream decides.
    return (size + kBytesPerRow - 1) / kBytesPerRow;
}

qint64 TCompareHexView::TopRow() const { return verticalScrollBar()->value(); }

void TCompareHexView::SetBytes(TCompareBytes* bytes, const QString& captionA, const QString& captionB) {
    // Set before UpdateScrollRange, which counts the rows of FBytes.
    FBytes = bytes;
    FCaption[0] = captionA;
    FCaption[1] = captionB;
    FError.clear();
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TCompareHexView::ScrollToOffset(qint64 offset) {
    verticalScrollBar()->setValue(static_cast<int>(std::min<qint64>(offset / kBytesPerRow, INT_MAX)));
    viewport()->update();
}

bool TCompareHexView::NextDifference() {
    if (FBytes == nullptr) return false;
    try {
        // Starts one row below the top: with row 2 on top the search begins at byte 48, so a
        // difference in the top row is not found again.
        const qint64 from = (TopRow() + 1) * kBytesPerRow;
        const qint64 at = FBytes->NextDifference(from, kSearchLimit);
        if (at < 0) return false;
        ScrollToOffset(at);
        return true;
    } catch (const EEditorError& error) {
        FError = error.Message();
        viewport()->update();
        return false;
    }
}

void TCompareHexView::UpdateScrollRange() {
    // One row goes to the captions; the minimum of 1 keeps a page step in a viewport lower than
    // two rows.
    const int page = std::max(1, viewport()->height() / RowHeight() - 1);
    verticalScrollBar()->setPageStep(page);
    // Ends where the last page fills the view: 100 rows with a page of 20 give a maximum of 80.
    // The clamp keeps the row number within the scroll bar's int.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(std::max<qint64>(0, RowCount() - page), INT_MAX)));
    horizontalScrollBar()->setRange(0, std::max(0, (kOffsetCells + 2 * kSideCells) * CharWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void TCompareHexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void TCompareHexView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    painter.setPen(palette().text().color());
    const int height = RowHeight();
    const int cell = CharWidth();
    const int left = -horizontalScrollBar()->value();
    // The captions over the two sides.
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(left, 0, kOffsetCells * cell, height), Qt::AlignVCenter, QStringLiteral("Offset"));
    for (int side = 0; side < 2; ++side)
        painter.drawText(QRect(left + (kOffsetCells + side * kSideCells) * cell, 0, kSideCells * cell, height),
                         Qt::AlignVCenter, FCaption[side]);
    painter.setFont(font());
    if (FBytes == nullptr) return;
    if (!FError.isEmpty()) {
        painter.drawText(QRect(left, height, viewport()->width(), height), Qt::AlignVCenter, FError);
        return;
    }
    const QColor markBack = palette().highlight().color();
    const QColor markText = palette().highlightedText().color();
    const qint64 rows = RowCount();
    try {
        for (int line = 0; (line + 1) * height < viewport()->height() + height; ++line) {
            const qint64 row = TopRow() + line;
            if (row >= rows) break;
            const int y = (line + 1) * height;
            const qint64 offset = row * kBytesPerRow;
            painter.drawText(QRect(left, y, kOffsetCells * cell, height), Qt::AlignVCenter,
                             QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper());
            for (int i = 0; i < kBytesPerRow; ++i) {
                const int a = FBytes->Byte(0, offset + i);
                const int b = FBytes->Byte(1, offset + i);
                const bool differs = a != b;
                for (int side = 0; side < 2; ++side) {
                    const int value = side == 0 ? a : b;
                    // -1 means this side has ended here: its cell stays blank, while a byte on the
                    // other side counts as different and is marked.
                    if (value < 0) continue;
                    const int base = left + (kOffsetCells + side * kSideCells) * cell;
                    const QRect hex(base + i * 3 * cell, y, 2 * cell, height);
                    const QRect chr(base + (kHexCells + 1 + i) * cell, y, cell, height);
                    if (differs) {
                        painter.fillRect(hex.adjusted(-1, 0, 1, 0), markBack);
                        painter.fillRect(chr, markBack);
                    }
                    painter.setPen(differs ? markText : palette().text().color());
                    painter.drawText(hex, Qt::AlignVCenter, QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
                    const QChar c = value == 0 ? QLatin1Char(' ') : QChar(AnsiCharToWide(static_cast<unsigned char>(value)));
                    DrawControlText(&painter, chr, QString(c), Qt::AlignLeft);
                    painter.setPen(palette().text().color());
                }
            }
        }
    } catch (const EEditorError& error) {
        // A read that fails is shown instead of the rows; painting goes on.
        FError = error.Message();
        // Only queues a repaint; the next one finds FError set and draws the message instead of
        // reading again.
        viewport()->update();
    }
}
