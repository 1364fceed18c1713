/*
 * Keeps an offset and the bytes found there, and rewrites the value column whenever these or the
 * byte order change. The constructor makes the table's rows once; from then on Refresh replaces
 * only their texts, matching decoded values to rows by position. DecodeBytes therefore has to list
 * the same types in the same order for every input.
 */
#include "editor/DecodePanel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/BinaryRows.h"
#include "editor/ElementDelegate.h"

TDecodePanel::TDecodePanel(QWidget* parent)
    : QWidget(parent), FCaption(new QLabel), FOrder(new QComboBox), FValues(new QTreeWidget) {
    FOrder->setObjectName(QStringLiteral("cbOrder"));
    FOrder->addItem(tr("Little-endian"));
    FOrder->addItem(tr("Big-endian"));
    FValues->setObjectName(QStringLiteral("Values"));
    FValues->setColumnCount(2);
    FValues->setHeaderLabels({tr("Type"), tr("Value")});
    FValues->setRootIsDecorated(false);
    FValues->setUniformRowHeights(true);
    FValues->setSelectionMode(QAbstractItemView::SingleSelection);
    FValues->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FValues->header()->setStretchLastSection(true);
    // Control characters of the texts drawn as glyphs; nothing is edited.
    FValues->setItemDelegate(new TElementDelegate(FValues, [](QTreeWidgetItem*, const QString&) {}));
    // An empty array is decoded just for the type names; the values are filled in by Refresh at
    // the end.
    for (const TDecodedValue& row : DecodeBytes(QByteArray(), TByteOrder::LittleEndian))
        new QTreeWidgetItem(FValues, {row.Name, QString()});
    FValues->resizeColumnToContents(0);
    // Connected after the items are added, since the first one moves the index from -1 to 0 and
    // would already call Refresh.
    connect(FOrder, &QComboBox::currentIndexChanged, this, &TDecodePanel::Refresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FCaption);
    layout->addWidget(FOrder);
    layout->addWidget(FValues, 1);
    Refresh();
}

TByteOrder TDecodePanel::Order() const {
    // The indexes follow the order of the addItem calls in the constructor.
    return FOrder->currentIndex() == 1 ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
}

// A changed index refreshes the table through the signal; setting the same order again emits
// nothing.
void TDecodePanel::SetOrder(TByteOrder order) { FOrder->setCurrentIndex(order == TByteOrder::BigEndian ? 1 : 0); }

void TDecodePanel::SetBytes(qint64 offset, const QByteArray& bytes) {
    FOffset = offset;
    FBytes = bytes.left(kDecodeBytes);
    Refresh();
}

void TDecodePanel::Refresh() {
    FCaption->setText(tr("Bytes at %1:").arg(BinaryAddress(FOffset)));
    const std::vector<TDecodedValue> rows = DecodeBytes(FBytes, Order());
    for (int i = 0; i < FValues->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        QTreeWidgetItem* item = FValues->topLevelItem(i);
        item->setText(1, rows[static_cast<std::size_t>(i)].Text);
        // The tooltip gives the whole value when the column is too narrow for it.
        item->setToolTip(1, rows[static_cast<std::size_t>(i)].Text);
    }
}
