/*
 * Builds, fills and sorts the rows of the stream list, each row holding the stream it shows.
 * FillStreamRows walks a storage's elements, makes a row for each stream, opens the stream,
 * attaches it with SetItemStream and lets ShowStreamRecord set the texts. The stream must be
 * attached before that, since ShowPreview reads through the row and does nothing without it.
 * Sorting compares the displayed texts, not the streams.
 */
#include "editor/StreamList.h"

#include <QIcon>
#include <QTreeWidget>
#include <algorithm>

#include "editor/CompoundDocument.h"
#include "editor/EditorImages.h"
#include "editor/OleError.h"
#include "editor/StreamRows.h"
#include "editor/StreamValues.h"
#include "editor/UpdatesSuspended.h"

// The pointer is borrowed: it is good while the row keeps its data, so a caller that needs it
// longer must take its own reference.
ISSStream* ItemStream(QTreeWidgetItem* row) {
    auto* streamRow = dynamic_cast<TStreamRow*>(row);
    return streamRow != nullptr && streamRow->Data ? streamRow->Data->Stream.get() : nullptr;
}

void SetItemStream(QTreeWidgetItem* row, ISSStream* stream) {
    auto* streamRow = dynamic_cast<TStreamRow*>(row);
    if (streamRow == nullptr) return;
    streamRow->Data.reset();
    if (stream != nullptr) streamRow->Data = std::make_unique<TItemData>(stream);
}

TStreamRow* NewStreamRow(const QString& name) {
    static const QIcon picture = EditorImage(3);
    auto* row = new TStreamRow;
    row->setIcon(colName, picture);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setText(colName, name);
    return row;
}

namespace {

void ShowSize(TStreamRow* row, LONG size) {
    row->setText(colSize, SizeText(StreamLength(size)));
    row->setTextAlignment(colSize, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

void ShowStreamRecord(TStreamRow* row, ISSElementInfo* info) {
    row->setText(colName, TCompoundDocument::ElementName(info));
    // Old texts are cleared first, so a failure further down cannot leave another size or preview
    // beside the new name.
    for (int column = colSize; column < kStreamColumnCount; ++column) row->setText(column, QString());
    LONG size = 0;
    OleCheck(info->get_Size(&size));
    // Shown before the preview is read, so the size stays visible when that read fails.
    ShowSize(row, size);
    ShowPreview(row, size);
}

void ShowPreview(TStreamRow* row, LONG size) {
    ISSStream* stream = ItemStream(row);
    if (stream == nullptr) return;
    const TPreviewRange range = PreviewRange(StreamLength(size));
    const TPreviewTexts texts = PreviewTexts(ReadLeadingBytes(stream, range.Count), range.Cut);
    row->setText(colHexData, texts.Hex);
    row->setText(colCharData, texts.Chars);
}

TFillFailures FillStreamRows(QTreeWidget* list, ISSStorage* storage) {
    UpdatesSuspended suspended(list);
    // Deletes the old rows and, with them, the stream references they hold.
    list->clear();
    TFillFailures failures;
    if (storage == nullptr) return failures;
    // Rows are gathered and added together; those made before a failure of
    // the enumeration itself are added all the same.
    QList<QTreeWidgetItem*> rows;
    // The destructor adds the rows on a normal return and on an exception alike; until then the
    // list does not own them. It is declared after `rows` and `suspended`, so it runs before
    // either is destroyed.
    struct AddRows {
        QTreeWidget* List;
        QList<QTreeWidgetItem*>* Rows;
        ~AddRows() { List->addTopLevelItems(*Rows); }
    } addRows{list, &rows};
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        if (TCompoundDocument::ElementType(info.get()) != eetStream) continue;
        TStreamRow* row = NewStreamRow(QString());
        // Gathered before anything about the stream can fail, so a stream that cannot be opened
        // still has its row.
        rows.append(row);
        try {
            row->setText(colName, TCompoundDocument::ElementName(info.get()));
            ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(storage, row->text(colName));
            SetItemStream(row, stream.get());
            ShowStreamRecord(row, info.get());
        } catch (const EOleError& error) {
            // The old count is compared, so the message is kept for the first failure alone while
            // later ones just add to the count.
            if (failures.Count++ == 0) failures.First = error.Message();
            LONG size = 0;
            // A second failure is tolerated here: the size stays blank and the filling goes on.
            if (Succeeded(info->get_Size(&size))) ShowSize(row, size);
        }
    }
    return failures;
}

int CompareStreamRows(QTreeWidgetItem* a, QTreeWidgetItem* b, int column, int direction) {
    int result = 0;
    switch (column) {
        case colSize:
            result = CompareSizeTexts(a->text(colSize), b->text(colSize));
            break;
        case colHexData:
        case colCharData:
            result = CompareOrdinal(a->text(column), b->text(column));
            break;
        default:
            result = CompareOrdinal(a->text(colName), b->text(colName));
            break;
    }
    // Multiplying leaves 0 as 0, so equal rows keep their order in a descending sort too, which
    // reversing the sorted list would not do.
    return result * direction;
}

void SortStreamRows(QTreeWidget* list, int column, int direction) {
    QTreeWidgetItem* current = list->currentItem();
    const bool selected = current != nullptr && current->isSelected();
    // takeChildren detaches the rows without deleting them. The current row and its selection are
    // noted beforehand because detaching loses them.
    QList<QTreeWidgetItem*> rows = list->invisibleRootItem()->takeChildren();
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return CompareStreamRows(a, b, column, direction) < 0;
    });
    list->addTopLevelItems(rows);
    if (current != nullptr) {
        list->setCurrentItem(current);
        // Set after setCurrentItem, which may itself select the row.
        current->setSelected(selected);
    }
}
