/*
 * Lays out child widgets by docking: edge widgets take strips off a shrinking free rectangle, and
 * client widgets get what is left. Entries keep an item and its alignment in the order added, and
 * that order decides who lies further out among widgets of one kind. setGeometry walks the kinds
 * in the order of kOrder from the outside in, while Accumulate walks the same order backwards to
 * work out the size needed, so the two must change together. A docked widget's own current size
 * supplies its extent, so a pass reads what an earlier pass or a resize left.
 */
#include "components/DockLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace {

// Placing order of the docking kinds.
constexpr TAlign kOrder[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};

// The low bound wins when the two conflict: Bounded(50, 30, 20) is 30. A docked widget therefore
// keeps its minimum extent even when less space is free.
int Bounded(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

TDockLayout::TDockLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// Deletes the items only. A QWidgetItem does not own its widget, which stays with its parent.
TDockLayout::~TDockLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// addChildWidget gives the widget the layout's parent widget, which Of later relies on to find
// this layout.
void TDockLayout::addWidget(QWidget* widget, TAlign align) {
    addChildWidget(widget);
    FEntries.append({new QWidgetItem(widget), align});
    invalidate();
}

// Returns null for a null widget, one without a parent, and one whose parent has no layout or a
// layout of another class.
TDockLayout* TDockLayout::Of(const QWidget* widget) {
    const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
    return parent != nullptr ? qobject_cast<TDockLayout*>(parent->layout()) : nullptr;
}

// alNone can mean that the widget has this alignment or that no dock layout holds it.
TAlign TDockLayout::AlignOf(const QWidget* widget) {
    if (const TDockLayout* layout = Of(widget)) {
        for (const Entry& entry : layout->FEntries)
            if (entry.Item->widget() == widget) return entry.Align;
    }
    return TAlign::alNone;
}

// The result tells whether the widget belongs to this layout, not whether anything changed.
// Setting the same alignment again returns true without a new layout pass.
bool TDockLayout::SetAlign(QWidget* widget, TAlign align) {
    for (Entry& entry : FEntries) {
        if (entry.Item->widget() == widget) {
            if (entry.Align != align) {
                entry.Align = align;
                invalidate();
            }
            return true;
        }
    }
    return false;
}

// Items that arrive through the generic QLayout interface get alNone. That kind is not in kOrder,
// so they are neither placed nor counted in the size until SetAlign changes them.
void TDockLayout::addItem(QLayoutItem* item) { FEntries.append({item, TAlign::alNone}); }

int TDockLayout::count() const { return static_cast<int>(FEntries.size()); }

QLayoutItem* TDockLayout::itemAt(int index) const {
    return index >= 0 && index < FEntries.size() ? FEntries.at(index).Item : nullptr;
}

// Ownership of the item passes to the caller. Null for an index out of range is what ends the loop
// in the destructor.
QLayoutItem* TDockLayout::takeAt(int index) {
    if (index < 0 || index >= FEntries.size()) return nullptr;
    return FEntries.takeAt(index).Item;
}

// For a client hint of 200x80, a left widget 50 wide and a top widget 30 high, with small
// minimums, the size grows from 200x80 to 250x80 and then 250x110.
QSize TDockLayout::Accumulate(bool minimum) const {
    // Walk the docking order backwards: each edge widget adds its extent
    // along one axis to what the inner widgets need.
    int width = 0;
    int height = 0;
    for (auto kind = std::rbegin(kOrder); kind != std::rend(kOrder); ++kind) {
        for (auto entry = FEntries.crbegin(); entry != FEntries.crend(); ++entry) {
            if (entry->Align != *kind || entry->Item->isEmpty()) continue;
            const QWidget* widget = entry->Item->widget();
            const QSize own = minimum ? entry->Item->minimumSize()
                                      : (widget != nullptr ? widget->size() : entry->Item->sizeHint());
            switch (*kind) {
            case TAlign::alTop:
            case TAlign::alBottom:
                height += own.height();
                // Across the docking axis only the minimum counts, in both modes. The current
                // width is merely what setGeometry last stretched the widget to and would keep the
                // hint from shrinking.
                width = std::max(width, entry->Item->minimumSize().width());
                break;
            case TAlign::alLeft:
            case TAlign::alRight:
                width += own.width();
                height = std::max(height, entry->Item->minimumSize().height());
                break;
            default:
                // A client's current size is just the space that was left over, so its size hint
                // is used instead.
                width = std::max(width, minimum ? own.width() : entry->Item->sizeHint().width());
                height = std::max(height, minimum ? own.height() : entry->Item->sizeHint().height());
                break;
            }
        }
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize TDockLayout::sizeHint() const { return Accumulate(false); }

QSize TDockLayout::minimumSize() const { return Accumulate(true); }

void TDockLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // contentsRect is derived from the rectangle stored by the base call above, so that call has
    // to come first.
    QRect free = contentsRect();
    for (const TAlign kind : kOrder) {
        for (const Entry& entry : FEntries) {
            if (entry.Align != kind || entry.Item->isEmpty()) continue;
            const QWidget* widget = entry.Item->widget();
            const QSize own = widget != nullptr ? widget->size() : entry.Item->sizeHint();
            const QSize low = entry.Item->minimumSize();
            const QSize high = entry.Item->maximumSize();
            switch (kind) {
            case TAlign::alTop: {
                // With 100 free, a widget 150 high with a minimum of 20 and a large maximum gets
                // 100. That height becomes its own size, which the next pass starts from.
                const int h = Bounded(own.height(), low.height(), std::min(high.height(), free.height()));
                entry.Item->setGeometry(QRect(free.left(), free.top(), free.width(), h));
                free.setTop(free.top() + h);
                break;
            }
            case TAlign::alBottom: {
                const int h = Bounded(own.height(), low.height(), std::min(high.height(), free.height()));
                // QRect::bottom() is top + height - 1, hence the + 1. With rows 0 to 99 free and h
                // = 20, the strip starts at 80 and the free area then ends at 79.
                entry.Item->setGeometry(QRect(free.left(), free.bottom() + 1 - h, free.width(), h));
                free.setBottom(free.bottom() - h);
                break;
            }
            case TAlign::alLeft: {
                const int w = Bounded(own.width(), low.width(), std::min(high.width(), free.width()));
                entry.Item->setGeometry(QRect(free.left(), free.top(), w, free.height()));
                free.setLeft(free.left() + w);
                break;
            }
            case TAlign::alRight: {
                const int w = Bounded(own.width(), low.width(), std::min(high.width(), free.width()));
                // The same inclusive edge as for alBottom: right() is the last column inside, so
                // the strip starts at right() + 1 - w.
                entry.Item->setGeometry(QRect(free.right() + 1 - w, free.top(), w, free.height()));
                free.setRight(free.right() - w);
                break;
            }
            default:
                // The free rectangle is not reduced here, so several client widgets all get the
                // same area and lie on top of each other.
                entry.Item->setGeometry(free);
                break;
            }
        }
    }
}
