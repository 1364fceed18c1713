/*
 * Mirrors the top-level actions of a menu as tool buttons and runs their drop-downs by mouse and
 * keyboard. SetMenu builds the buttons and LinkButton copies each action's state; FButtons and
 * FItems run in parallel, so an index in one is valid in the other. Mouse presses, F10, a lone Alt
 * and the arrow keys all end in PopupMenu, which records the open menu in FOpenMenu until it
 * hides. eventFilter uses that field to tell keys for the open menu from keys for the rest of the
 * window.
 */
#include "components/MenuBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <QToolButton>

TMenuBar::TMenuBar(QWidget* parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Alt and F10 arrive at whichever widget has the focus, so the filter sits on the application;
    // eventFilter then narrows the keys to this bar's window.
    qApp->installEventFilter(this);
    ApplyMetrics();
}

void TMenuBar::SetButtonHeight(int value) {
    FButtonHeight = std::max(1, value);
    ApplyMetrics();
}

void TMenuBar::SetBorderWidth(int value) {
    FBorderWidth = std::max(0, value);
    ApplyMetrics();
}

void TMenuBar::SetEdgeBorders(TEdgeBorders value) {
    FEdgeBorders = value;
    ApplyMetrics();
}

void TMenuBar::ApplyMetrics() {
    // An edge with a line gets two more pixels: with BorderWidth 3 and only ebTop set, the margins
    // are 5 at the top and 3 elsewhere.
    const auto edge = [this](TEdgeBorder border) { return FBorderWidth + (FEdgeBorders.testFlag(border) ? 2 : 0); };
    setContentsMargins(edge(ebLeft), edge(ebTop), edge(ebRight), edge(ebBottom));
    layout()->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* button : FButtons) button->setFixedHeight(FButtonHeight);
    updateGeometry();
    update();
}

void TMenuBar::paintEvent(QPaintEvent* event) {
    QToolBar::paintEvent(event);
    if (!FEdgeBorders) return;
    QPainter painter(this);
    const QRect r = rect();
    // An etched line: dark, then light inside it.
    const auto line = [&](QPoint from, QPoint to, QPoint inward) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(from, to);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(from + inward, to + inward);
    };
    if (FEdgeBorders.testFlag(ebTop)) line(r.topLeft(), r.topRight(), QPoint(0, 1));
    // The light line falls one pixel further down, so the dark one starts a row above the last: in
    // a bar 30 high they take rows 28 and 29. The right edge works the same way.
    if (FEdgeBorders.testFlag(ebBottom)) line(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1), QPoint(0, 1));
    if (FEdgeBorders.testFlag(ebLeft)) line(r.topLeft(), r.bottomLeft(), QPoint(1, 0));
    if (FEdgeBorders.testFlag(ebRight)) line(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0), QPoint(1, 0));
}

void TMenuBar::SetMenu(QMenu* menu) {
    if (menu == FMenu) return;
    if (FMenu != nullptr) {
        // Otherwise destroying the former menu later would clear the buttons of the new one.
        disconnect(FMenuWatch);
        ClearButtons();
    }
    FMenu = menu;
    if (menu == nullptr) return;
    FMenuWatch = connect(menu, &QObject::destroyed, this, [this] { ClearButtons(); });
    const QList<QAction*> items = menu->actions();
    for (qsizetype index = FButtons.size(); index < items.size(); ++index) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(FButtonHeight);
        addWidget(button);
        FButtons.append(button);
        // Reserves the slot that LinkButton fills by the button's index; the button must also be
        // on the bar by then, as LinkButton looks for the action holding it.
        FItems.append(nullptr);
        connect(button, &QToolButton::pressed, this,
                [this, button] { PopupMenu(static_cast<int>(FButtons.indexOf(button))); });
        connect(button, &QToolButton::clicked, this, [this, button] {
            // A top-level item without a submenu is a command of its own.
            QAction* item = FItems.value(FButtons.indexOf(button));
            if (item != nullptr && item->menu() == nullptr) item->trigger();
        });
        LinkButton(button, items.at(index));
    }
    for (qsizetype index = 0; index < FButtons.size(); ++index) LinkButton(FButtons.at(index), items.at(index));
}

void TMenuBar::LinkButton(QToolButton* button, QAction* item) {
    FItems[FButtons.indexOf(button)] = item;
    button->setText(item->text());
    // Must come before setChecked, which has no effect on a button that is not checkable.
    button->setCheckable(item->isCheckable());
    button->setChecked(item->isChecked());
    button->setEnabled(item->isEnabled());
    button->setToolTip(item->toolTip() != item->iconText() ? item->toolTip() : QString());
    button->setStatusTip(item->statusTip());
    button->setIcon(item->icon());
    // The tool bar shows a button through the action that holds it.
    for (QAction* holder : actions()) {
        if (widgetForAction(holder) == button) holder->setVisible(item->isVisible());
    }
}

void TMenuBar::ClearButtons() {
    // Closed while the buttons still exist, because the aboutToHide handler releases the pressed
    // button.
    if (FOpenMenu != nullptr) FOpenMenu->close();
    const QList<QAction*> holders = actions();
    for (auto holder = holders.crbegin(); holder != holders.crend(); ++holder) {
        removeAction(*holder);
        // The holder is the widget action made by addWidget and owns its button, so this deletes
        // the button too. All actions of the bar go, including ones added from elsewhere.
        delete *holder;
    }
    FButtons.clear();
    FItems.clear();
}

void TMenuBar::PopupMenu(int index, bool selectFirst) {
    if (index < 0 || index >= FButtons.size() || FItems.at(index) == nullptr) return;
    QToolButton* button = FButtons.at(index);
    QMenu* dropDown = FItems.at(index)->menu();
    if (dropDown == nullptr || !button->isEnabled()) return;
    // Closing the former menu runs its aboutToHide handler, which resets FOpenMenu; the new menu
    // is recorded after that.
    if (FOpenMenu != nullptr && FOpenMenu != dropDown) FOpenMenu->close();
    FOpenMenu = dropDown;
    FAltAlone = false;
    button->setDown(true);
    dropDown->installEventFilter(this);
    connect(
        dropDown, &QMenu::aboutToHide, this,
        [this, button, dropDown] {
            dropDown->removeEventFilter(this);
            // The button may have been deleted by now; the pointer is only compared until the list
            // confirms it.
            if (FButtons.contains(button)) button->setDown(false);
            if (FOpenMenu == dropDown) FOpenMenu = nullptr;
        },
        Qt::SingleShotConnection);
    dropDown->popup(button->mapToGlobal(QPoint(0, button->height())));
    if (selectFirst) {
        for (QAction* action : dropDown->actions()) {
            if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
                dropDown->setActiveAction(action);
                break;
            }
        }
    }
}

int TMenuBar::IndexOfOpenMenu() const {
    for (qsizetype index = 0; index < FItems.size(); ++index) {
        // Call only while a menu is open: a null FOpenMenu would match an item without a submenu.
        if (FItems.at(index) != nullptr && FItems.at(index)->menu() == FOpenMenu) return static_cast<int>(index);
    }
    return -1;
}

void TMenuBar::MoveToNeighbour(int step) {
    const int count = static_cast<int>(FButtons.size());
    const int from = IndexOfOpenMenu();
    if (from < 0 || count == 0) return;
    for (int tries = 1; tries < count; ++tries) {
        // Adding count keeps the remainder from being negative: with 4 buttons, from 0 and step -1
        // the first try gives (-1 + 4) % 4 = 3. Items that are hidden, disabled or without a
        // submenu are passed over, and if no other qualifies the open menu stays.
        const int index = ((from + step * tries) % count + count) % count;
        QAction* item = FItems.at(index);
        if (item != nullptr && item->menu() != nullptr && item->isEnabled() && item->isVisible()) {
            FOpenMenu->close();
            PopupMenu(index, true);
            return;
        }
    }
}

bool TMenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Qt sends this event ahead of the key press, which a matching shortcut may swallow. For
        // Alt+F, the F clears the flag here, so releasing Alt does not drop the first menu.
        FAltAlone = FAltAlone && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt;
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == FOpenMenu && event->type() == QEvent::KeyPress) {
        const QAction* active = FOpenMenu->activeAction();
        const bool intoSubmenu = active != nullptr && active->menu() != nullptr;
        // On an item with a submenu, Right is left to QMenu, which opens that submenu.
        if (key->key() == Qt::Key_Right && !intoSubmenu) {
            MoveToNeighbour(1);
            return true;
        }
        if (key->key() == Qt::Key_Left) {
            MoveToNeighbour(-1);
            return true;
        }
        return false;
    }
    // Keys for any widget of this bar's window, while no menu is open.
    const auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || target->window() != window() || FOpenMenu != nullptr || !isVisible()) return false;
    if (event->type() == QEvent::KeyPress) {
        // Any other key clears the flag, and so does a repeated Alt press, so holding Alt down
        // until it repeats opens nothing on release.
        FAltAlone = key->key() == Qt::Key_Alt && !key->isAutoRepeat();
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
            PopupMenu(0, true);
            return true;
        }
    } else if (key->key() == Qt::Key_Alt && FAltAlone) {
        FAltAlone = false;
        PopupMenu(0, true);
        return true;
    }
    return false;
}
