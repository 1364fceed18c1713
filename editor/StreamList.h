// The stream list's rows: each row shows one stream of the current storage
// (name, size, hexadecimal and character previews of its first bytes) and
// holds it (TItemData) while it shows it; filling the list from a storage
// and sorting its rows by a column.
#pragma once

#include <QString>
#include <QTreeWidgetItem>
#include <memory>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class QTreeWidget;

// The data of one list row: the stream it shows (one counted reference).
class TItemData {
public:
    explicit TItemData(ISSStream* stream) : Stream(ComPtr<ISSStream>::Share(stream)) {}
    ComPtr<ISSStream> Stream;
};

// A list row that owns its TItemData (none while it carries no stream).
class TStreamRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::unique_ptr<TItemData> Data;
};

// The list's columns.
enum TStreamColumn { colName, colSize, colHexData, colCharData, kStreamColumnCount };

// The row's stream; null for a row without data or not a TStreamRow.
ISSStream* ItemStream(QTreeWidgetItem* row);
// Drops the row's TItemData, then attaches a new one holding `stream` unless
// it is null. Nothing for an item that is not a TStreamRow.
void SetItemStream(QTreeWidgetItem* row, ISSStream* stream);

// A new row (not in a list yet) labelled `name`, with picture 3, editable in
// place; the caller owns it until it adds it to a list.
TStreamRow* NewStreamRow(const QString& name);

// Shows `info` in `row`: caption, size text, previews (ShowPreview). The row
// must hold its stream. A failed library call throws EOleError.
void ShowStreamRecord(TStreamRow* row, ISSElementInfo* info);
// Reads the first bytes of the row's stream (as many as the preview shows
// of a stream of `size` bytes) and sets the two preview texts. Nothing for a
// row without a stream.
void ShowPreview(TStreamRow* row, LONG size);

// What filling the list met: streams whose row could not be completed.
struct TFillFailures {
    int Count = 0;
    QString First;  // the first failure's message
};

// Empties `list` and adds a row for each stream of `storage` (none: the list
// stays empty), in the storage's order. A stream that cannot be opened or
// read keeps its row, with its size when the record gives it and without
// previews; such failures are counted and returned, not shown. A failure of
// the enumeration itself throws EOleError, the rows made before it added.
TFillFailures FillStreamRows(QTreeWidget* list, ISSStorage* storage);

// Compares two rows by `column` (Name, Hex Data and Char Data ordinally,
// Size by number) times `direction` (1 ascending, -1 descending).
int CompareStreamRows(QTreeWidgetItem* a, QTreeWidgetItem* b, int column, int direction);
// Orders the list's rows by CompareStreamRows, keeping equal rows in their
// order and the current row current (and selected if it was).
void SortStreamRows(QTreeWidget* list, int column, int direction);
