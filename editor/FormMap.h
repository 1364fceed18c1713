// The Map view (View > Map): TMapView draws a file's sectors as a grid of
// cells coloured by owner (editor/SectorMap.h), as many cells as fit its
// area, file order left to right and top to bottom; TdlgMap shows it with a
// legend (each owner's colour and bytes), a line on the file and, for the
// cell last clicked, which run it belongs to. A click on a cell of a stream
// calls the dialog's element handler with the stream's path and the file
// offset of the cell, which the main window uses to select the element.
// Nothing in it changes the file.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/FileLayout.h"
#include "editor/SectorMap.h"

class QLabel;

class TMapView : public QWidget {
    Q_OBJECT

public:
    explicit TMapView(TSectorMap* map, QWidget* parent = nullptr);

    // Side of a cell in pixels (with a one-pixel gap above 5).
    static constexpr int kCellSide = 9;
    // The cell at a point of the widget; -1 for none.
    qint64 CellAt(const QPoint& point) const;
    // The rectangle a cell is drawn in.
    QRect CellRect(qint64 index) const;
    qint64 SelectedCell() const { return FSelected; }
    void SelectCell(qint64 index);
    // Columns in a row at the current width.
    int Columns() const;

signals:
    void cellClicked(qint64 index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    QSize sizeHint() const override { return {640, 360}; }

private:
    TSectorMap* FMap;
    qint64 FSelected = -1;
};

class TdlgMap : public QDialog {
    Q_OBJECT

public:
    // Called for a click on a stream's cell: the stream's names below the
    // root and the cell's first byte in the file.
    using TElementHandler = std::function<void(const QStringList& names, qint64 fileOffset)>;

    // `layout` is read at once (its sector runs); `title` names the file;
    // `installer` shows installer stream names decoded.
    TdlgMap(TFileLayout layout, const QString& title, bool installer, QWidget* owner = nullptr);

    void SetElementHandler(TElementHandler handler) { FOnElement = std::move(handler); }
    // What a click on cell `index` does.
    void ClickCell(qint64 index);

    TMapView* View() const { return FView; }
    TSectorMap& Map() { return *FMap; }
    QLabel* Summary() const { return FSummary; }
    QLabel* Status() const { return FStatus; }

private:
    TFileLayout FLayout;
    bool FInstaller;
    std::unique_ptr<TSectorMap> FMap;
    TMapView* FView;
    QLabel* FSummary;
    QLabel* FStatus;
    TElementHandler FOnElement;
};
