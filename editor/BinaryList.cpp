/*
 * Draws a table of fixed-height rows and keeps one row selected. The vertical scroll bar counts
 * rows, not pixels, and its value is the first row in sight; painting, hit testing and selection
 * all start from it. Keys and clicks end in setCurrentRow, which limits the row, scrolls and
 * repaints. Resizing and a reset of the rows recompute the scroll range, since it depends on the
 * row count and the viewport height.
 */
#include "editor/BinaryList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "editor/BinaryRows.h"
#include "editor/ControlGlyphs.h"

namespace {

// Space between a column's edge and its text.
constexpr int kTextMargin = 3;

}  // namespace

TBinaryList::TBinaryList(QWidget* parent) : QAbstractScrollArea(parent), FHeader(new QHeaderView(Qt::Horizontal, this)) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    FHeader->setSectionsClickable(false);
    FHeader->setHighlightSections(false);
    FHeader->setSectionResizeMode(QHeaderView::Interactive);
    FHeader->setStretchLastSection(false);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The cells take their position and width from the header, so dragging a column edge must
    // repaint the rows too.
    connect(FHeader, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
}

void TBinaryList::SetRows(TBinaryRows* rows) {
    FRows = rows;
    // The model goes to the header before the connects below. Slots run in the order they were
    // connected, so the header has rebuilt its sections by the time the widths are put back.
    FHeader->setModel(rows);
    // A reset of the rows makes the header forget its widths: keep them.
    connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        FWidths.clear();
        for (int i = 0; i < FHeader->count(); ++i) FWidths.append(FHeader->sectionSize(i));
    });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        // The column count may differ after the reset; only columns present both before and after
        // get their old width.
        for (int i = 0; i < std::min<int>(FHeader->count(), FWidths.size()); ++i) FHeader->resizeSection(i, FWidths[i]);
        FCurrent = -1;
        verticalScrollBar()->setValue(0);
        UpdateScrollRange();
        viewport()->update();
    });
    UpdateScrollRange();
}

int TBinaryList::RowCount() const { return FRows != nullptr ? FRows->rowCount() : 0; }

int TBinaryList::rowHeight() const { return fontMetrics().height() + 2; }

// The minimum of 1 keeps Page Up and Page Down moving when the viewport is lower than one row.
int TBinaryList::PageRows() const { return std::max(1, viewport()->height() / rowHeight()); }

int TBinaryList::rowAt(int y) const {
    // Needed because integer division rounds toward zero: -5 / 18 is 0 and would hit the first row
    // in sight.
    if (y < 0) return -1;
    // With rows 18 pixels high and the bar at 100, y = 40 gives 100 + 2 = 102. The sum is 64-bit
    // so that it cannot overflow near the largest row numbers.
    const qint64 row = static_cast<qint64>(verticalScrollBar()->value()) + y / rowHeight();
    return row < RowCount() ? static_cast<int>(row) : -1;
}

void TBinaryList::setCurrentRow(int row) {
    const int count = RowCount();
    if (count == 0) return;
    FCurrent = std::clamp(row, 0, count - 1);
    QScrollBar* bar = verticalScrollBar();
    if (FCurrent < bar->value()) {
        bar->setValue(FCurrent);
    } else if (FCurrent >= bar->value() + PageRows()) {
        // Scrolls just far enough to make the row the last whole one. With 20 rows to a page and
        // the bar at 10, row 30 moves the bar to 11, showing 11 to 30.
        bar->setValue(FCurrent - PageRows() + 1);
    }
    viewport()->update();
}

void TBinaryList::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    // The largest value puts the last row at the bottom: 100 rows at 30 to a page scroll from 0 to
    // 70.
    bar->setRange(0, std::max(0, RowCount() - PageRows()));
    bar->setPageStep(PageRows());
    bar->setSingleStep(1);
}

void TBinaryList::PlaceHeader() {
    const int height = FHeader->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    // Read after the margin is set, because the margin moves the viewport down; the header fills
    // the strip left above it.
    const QRect area = viewport()->geometry();
    FHeader->setGeometry(area.left(), area.top() - height, area.width(), height);
}

void TBinaryList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    PlaceHeader();
    UpdateScrollRange();
}

// The deltas count rows here, so shifting the pixels by them would be wrong; everything in sight
// is drawn again.
void TBinaryList::scrollContentsBy(int, int) { viewport()->update(); }

void TBinaryList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = rowHeight();
    const int first = verticalScrollBar()->value();
    // One row more than fits, for the row cut off at the bottom edge. Without rows this is 0, so
    // the loop never touches a null FRows.
    const int last = std::min(RowCount(), first + viewport()->height() / height + 1);
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    for (int row = first; row < last; ++row) {
        const int y = (row - first) * height;
        const bool selected = row == FCurrent;
        if (selected) painter.fillRect(0, y, viewport()->width(), height, palette().brush(group, QPalette::Highlight));
        painter.setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        for (int column = 0; column < TBinaryRows::ColumnCount; ++column) {
            const QRect cell(FHeader->sectionViewportPosition(column) + kTextMargin, y,
                             FHeader->sectionSize(column) - 2 * kTextMargin, height);
            const QString text = FRows->data(FRows->index(row, column)).toString();
            if (column == TBinaryRows::colCharData && HasControlCharacters(text)) {
                DrawControlText(&painter, cell, text, Qt::AlignLeft);
            } else {
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            }
        }
    }
}

void TBinaryList::keyPressEvent(QKeyEvent* event) {
    // Targets may fall outside the rows, since setCurrentRow limits them. With nothing selected
    // (-1), Up and Down both choose row 0, and the page keys count from row 0.
    const int count = RowCount();
    int row = FCurrent;
    switch (event->key()) {
        case Qt::Key_Up: row = FCurrent < 0 ? 0 : FCurrent - 1; break;
        case Qt::Key_Down: row = FCurrent + 1; break;
        case Qt::Key_PageUp: row = std::max(0, FCurrent) - PageRows(); break;
        case Qt::Key_PageDown: row = std::max(0, FCurrent) + PageRows(); break;
        case Qt::Key_Home: row = 0; break;
        case Qt::Key_End: row = count - 1; break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    setCurrentRow(row);
    event->accept();
}

void TBinaryList::mousePressEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0) setCurrentRow(row);
}
