// TCompareHexView: two streams side by side in hexadecimal, 16 bytes a row:
// the row's offset, then for each stream its bytes in hexadecimal and as
// Windows-1252 characters (control characters as their glyphs, see
// editor/ControlGlyphs.h). A byte that differs from the other stream's byte
// at the same offset, or that the other stream lacks, is marked: drawn in
// the highlight's colours. Rows are read and drawn only as they come into
// sight (TCompareBytes keeps a few pages), so streams of any size scroll at
// once.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

class TCompareBytes;

class TCompareHexView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kBytesPerRow = 16;

    explicit TCompareHexView(QWidget* parent = nullptr);

    // Shows `bytes` (not owned; null for none), captioned with the two
    // files' names, from its first row.
    void SetBytes(TCompareBytes* bytes, const QString& captionA, const QString& captionB);
    // Scrolls so that the row holding `offset` is the first in sight.
    void ScrollToOffset(qint64 offset);
    // The first row in sight.
    qint64 TopRow() const;
    qint64 RowCount() const;
    // Scrolls to the next difference after the first row in sight (within
    // kSearchLimit bytes); false when none is found there.
    bool NextDifference();

    static constexpr qint64 kSearchLimit = 64 * 1024 * 1024;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollRange();
    int RowHeight() const;
    int CharWidth() const;

    TCompareBytes* FBytes = nullptr;
    QString FCaption[2];
    // A failure to read, shown in place of the rows.
    QString FError;
};
