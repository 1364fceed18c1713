/*
 * Draws a file's sectors as a clickable grid and explains the cell last clicked. TdlgMap builds a
 * TSectorMap from the layout's runs and owns it; TMapView borrows the pointer. A left click
 * travels from mousePressEvent through the cellClicked signal to ClickCell, which looks up the run
 * and fills the status line. The widget's size sets the limit on cells, so a cell index is good
 * only until the next resize, while a file offset stays good.
 */
#include "editor/FormMap.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <array>

#include "editor/ElementDetails.h"

TMapView::TMapView(TSectorMap* map, QWidget* parent) : QWidget(parent), FMap(map) {
    setObjectName(QStringLiteral("mapSectors"));
    setMinimumSize(200, 120);
    setMouseTracking(false);
    // With this set Qt does not clear the background, so paintEvent has to fill the whole area it
    // is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// At least 1, so that dividing by the column count works in a widget narrower than a cell. A width
// of 200 gives 22 columns and leaves 2 pixels unused.
int TMapView::Columns() const { return std::max(1, width() / kCellSide); }

QRect TMapView::CellRect(qint64 index) const {
    const int columns = Columns();
    const int gap = kCellSide > 5 ? 1 : 0;
    return QRect(static_cast<int>(index % columns) * kCellSide, static_cast<int>(index / columns) * kCellSide,
                 kCellSide - gap, kCellSide - gap);
}

qint64 TMapView::CellAt(const QPoint& point) const {
    // A point right of the last full column has to be refused here: its column number would equal
    // Columns(), and the sum below would give the first cell of the next row.
    if (point.x() < 0 || point.y() < 0 || point.x() >= Columns() * kCellSide) return -1;
    const qint64 index = static_cast<qint64>(point.y() / kCellSide) * Columns() + point.x() / kCellSide;
    return index < FMap->CellCount() ? index : -1;
}

void TMapView::SelectCell(qint64 index) {
    FSelected = index;
    update();
}

void TMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const qint64 rows = std::max(1, height() / kCellSide);
    // Indices can mean other cells once the limit changes, so the selection is carried over as a
    // file offset, taken before SetCellLimit and turned back into an index after it.
    const qint64 old_first = FSelected >= 0 ? FMap->Cell(FSelected).Offset : -1;
    FMap->SetCellLimit(rows * Columns());
    FSelected = old_first >= 0 ? FMap->CellOfOffset(old_first) : -1;
}

void TMapView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const int columns = Columns();
    // Draws just the rows the event touches, at full width. With 22 columns, pixels 20 to 40 cover
    // rows 2 to 4, so cells 44 to 109 are drawn, or fewer where the map ends.
    const qint64 first = static_cast<qint64>(event->rect().top() / kCellSide) * columns;
    const qint64 last = std::min(FMap->CellCount(), static_cast<qint64>(event->rect().bottom() / kCellSide + 1) * columns);
    for (qint64 i = first; i < last; ++i) {
        const TMapCell& cell = FMap->Cell(i);
        const QRect rect = CellRect(i);
        painter.fillRect(rect, MapOwnerColour(cell.Owner, cell.Entry));
        if (cell.Owner == TMapOwner::Free) {
            painter.setPen(palette().color(QPalette::Mid));
            // The outline reaches one pixel beyond the rectangle's size, so the rectangle is
            // shrunk to keep it inside the cell.
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }
    if (FSelected >= 0 && FSelected < FMap->CellCount()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(CellRect(FSelected).adjusted(-1, -1, 0, 0));
    }
}

void TMapView::mousePressEvent(QMouseEvent* event) {
    const qint64 index = CellAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0) return QWidget::mousePressEvent(event);
    SelectCell(index);
    emit cellClicked(index);
}

bool TMapView::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const qint64 index = CellAt(help->pos());
    if (index < 0) {
        QToolTip::hideText();
        return true;
    }
    const TMapCell& cell = FMap->Cell(index);
    QString text = QStringLiteral("%1 at 0x%2").arg(MapOwnerText(cell.Owner), QString::number(cell.Offset, 16).toUpper());
    if (cell.Mixed) text += QStringLiteral(" (and others)");
    QToolTip::showText(help->globalPos(), text, this);
    return true;
}

TdlgMap::TdlgMap(TFileLayout layout, const QString& title, bool installer, QWidget* owner)
    : QDialog(owner), FLayout(std::move(layout)), FInstaller(installer) {
    setObjectName(QStringLiteral("dlgMap"));
    setWindowTitle(QStringLiteral("Map of %1").arg(title));
    const qint64 size = FLayout.FileSize();
    const int sector = FLayout.SectorSize();
    std::vector<TLayoutRun> runs = FLayout.SectorRuns();
    std::array<qint64, kMapOwnerCount> bytes{};
    // The totals have to be summed before the next statement moves the runs away.
    for (const TLayoutRun& run : runs) bytes[static_cast<std::size_t>(MapOwnerOf(run.Owner))] += run.Bytes;
    FMap = std::make_unique<TSectorMap>(std::move(runs), size, sector);

    auto* layoutBox = new QVBoxLayout(this);
    FSummary = new QLabel(this);
    FSummary->setObjectName(QStringLiteral("lblSummary"));
    const int damage = FLayout.DamageCount();
    QString summary = QStringLiteral("%1, sectors of %2 bytes").arg(ReadableSize(size)).arg(sector);
    summary += damage == 0 ? QStringLiteral("; no damage found")
                           : QStringLiteral("; %1 of damage found (the Diagnosis lists it)")
                                 .arg(damage == 1 ? QStringLiteral("1 finding") : QStringLiteral("%1 findings").arg(damage));
    FSummary->setText(summary);
    layoutBox->addWidget(FSummary);

    FView = new TMapView(FMap.get(), this);
    layoutBox->addWidget(FView, 1);
    connect(FView, &TMapView::cellClicked, this, &TdlgMap::ClickCell);

    auto* legend = new QGridLayout();
    int at = 0;
    for (int i = 0; i < kMapOwnerCount; ++i) {
        // An owner without bytes gets no entry, and `at` counts those shown, so the grid has no
        // holes. Three entries share a row, two columns each: the fifth has `at` 4 and goes to row
        // 1, columns 2 and 3.
        if (bytes[static_cast<std::size_t>(i)] == 0) continue;
        const auto kind = static_cast<TMapOwner>(i);
        auto* swatch = new QLabel(this);
        swatch->setFixedSize(14, 14);
        swatch->setAutoFillBackground(true);
        QPalette colours = swatch->palette();
        colours.setColor(QPalette::Window, MapOwnerColour(kind, 1));
        swatch->setPalette(colours);
        swatch->setFrameShape(QFrame::Box);
        auto* text = new QLabel(QStringLiteral("%1: %2").arg(MapOwnerText(kind), ReadableSize(bytes[static_cast<std::size_t>(i)])), this);
        legend->addWidget(swatch, at / 3, (at % 3) * 2);
        legend->addWidget(text, at / 3, (at % 3) * 2 + 1);
        ++at;
    }
    layoutBox->addLayout(legend);

    FStatus = new QLabel(QStringLiteral("Click a cell to see what holds it."), this);
    FStatus->setObjectName(QStringLiteral("lblCell"));
    FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatus->setWordWrap(true);
    layoutBox->addWidget(FStatus);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layoutBox->addWidget(buttons);
    resize(760, 560);
}

void TdlgMap::ClickCell(qint64 index) {
    if (index < 0 || index >= FMap->CellCount()) return;
    FView->SelectCell(index);
    const TMapCell& cell = FMap->Cell(index);
    // The cell's first byte decides the run, so for a mixed cell the text describes that one run
    // and ends with a note.
    const TLayoutRun* run = FMap->RunAt(cell.Offset);
    if (run == nullptr) return;
    QStringList names;
    QString path;
    // For a run without an entry `names` stays empty, which keeps the handler at the end from
    // being called. The path is for display; the handler gets the names as PathOf returned them.
    if (run->Entry >= 0) {
        names = FLayout.PathOf(run->Entry);
        for (const QString& name : names) path += u'/' + ShownName(name, FInstaller);
    }
    QString text = QStringLiteral("Cell %1 (%2 at 0x%3): ")
                       .arg(index)
                       .arg(FMap->SectorsPerCell() == 1 ? QStringLiteral("1 sector")
                                                        : QStringLiteral("%1 sectors").arg(FMap->SectorsPerCell()))
                       .arg(QString::number(cell.Offset, 16).toUpper());
    text += DescribeRun(*run, path);
    if (cell.Mixed) text += QStringLiteral("; the cell holds other owners' bytes too");
    FStatus->setText(text);
    if (!names.isEmpty() && FOnElement) FOnElement(names, cell.Offset);
}
