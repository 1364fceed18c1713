// TElementDelegate: the item delegate of the main window's tree and list.
// It draws a text holding control characters with a glyph per character
// (editor/ControlGlyphs.h) and any other text as Qt's delegate does, opens
// an in-place editor on column 0 only, and hands the text the user
// confirmed there to a handler instead of writing it to the item, so that
// the handler decides what the label becomes (a refused rename keeps the
// old one).
#pragma once

#include <QStyledItemDelegate>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

class TElementDelegate : public QStyledItemDelegate {
public:
    // Called with the edited item and the confirmed text.
    using THandler = std::function<void(QTreeWidgetItem* item, const QString& text)>;

    // How column 0 shows a name: the label as stored becomes the text drawn.
    using TNameShown = std::function<QString(const QString& stored)>;

    // The delegate of `view`, owned by it.
    TElementDelegate(QTreeWidget* view, THandler handler);

    // Column 0's labels drawn through `shown` (an installer's names decoded);
    // an empty function draws them as they are. The items keep their labels.
    void SetNameShown(TNameShown shown) { FShown = std::move(shown); }
    // The text drawn for a label of column 0.
    QString NameShown(const QString& stored) const { return FShown ? FShown(stored) : stored; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // An editor for column 0; null (no editing) for the other columns.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // Calls the handler with the editor's text; the item itself is left alone.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QTreeWidget* FView;
    THandler FHandler;
    TNameShown FShown;
};
