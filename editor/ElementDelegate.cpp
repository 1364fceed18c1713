/*
 * Paints and edits the cells of a tree widget. Painting settles the text first, with column 0
 * passed through NameShown, and then either leaves the whole cell to the style or has the style
 * draw all but the text and adds that with DrawControlText. Editing works on the label the model
 * holds, not on the text drawn, and its result goes to FHandler without the model being written.
 */
#include "editor/ElementDelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTreeWidget>

#include "editor/ControlGlyphs.h"

TElementDelegate::TElementDelegate(QTreeWidget* view, THandler handler)
    : QStyledItemDelegate(view), FView(view), FHandler(std::move(handler)) {}

void TElementDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (index.column() == 0) item.text = NameShown(item.text);
    const QWidget* view = item.widget;
    const QStyle* style = view != nullptr ? view->style() : QApplication::style();
    if (!HasControlCharacters(item.text)) {
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);
        return;
    }
    // The item's background, selection and icon as Qt draws them, without
    // its text; then the text with its glyphs in the text's place.
    const QString text = item.text;
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);
    // Qt's common style insets an item's text by this same margin, so text drawn here lines up
    // with that of the cells the style draws whole.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view).adjusted(margin, 0, -margin, 0);
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group = (item.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    DrawControlText(painter, area, text, item.displayAlignment);
    painter->restore();
}

QWidget* TElementDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (index.column() != 0) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void TElementDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    // An index without an item gives null here; the edit is then dropped, as it is when the editor
    // is not a line edit.
    QTreeWidgetItem* item = FView->itemFromIndex(index);
    if (line != nullptr && item != nullptr) FHandler(item, line->text());
}
