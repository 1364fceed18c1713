// TBinaryList: the list of the hexadecimal view, in report style: a header of
// column captions over rows of one line each, whole-row selection, nothing
// editable, captions that do not react to clicks.
//
// Every row has the same height, so the list keeps nothing per row: it
// scrolls by rows and paints only the rows in sight, asking its TBinaryRows
// for their texts. A list of millions of rows opens as fast as one of ten.
#pragma once

#include <QAbstractScrollArea>
#include <QVector>

class QHeaderView;
class TBinaryRows;

class TBinaryList : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TBinaryList(QWidget* parent = nullptr);

    // Shows the rows of `rows` (not owned; it must outlive the list). The
    // column widths stay as they are when the rows are replaced.
    void SetRows(TBinaryRows* rows);
    TBinaryRows* model() const { return FRows; }
    // The column captions and widths.
    QHeaderView* horizontalHeader() const { return FHeader; }

    // The selected row, -1 for none (no rows, or none chosen yet).
    int currentRow() const { return FCurrent; }
    // Selects `row` (limited to the rows there are) and scrolls it into view.
    void setCurrentRow(int row);
    // The row at height `y` of the viewport, -1 below the last row.
    int rowAt(int y) const;
    // The height of every row in pixels.
    int rowHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int RowCount() const;
    // Rows that fit the viewport whole (at least 1).
    int PageRows() const;
    void UpdateScrollRange();
    void PlaceHeader();

    TBinaryRows* FRows = nullptr;
    QHeaderView* FHeader;
    QVector<int> FWidths;  // column widths kept over a reset of the rows
    int FCurrent = -1;
};
