// TMenuBar: a flat tool bar that shows a main menu as a row of buttons.
//
// The main menu is a QMenu whose actions are the top-level items, each with
// its drop-down submenu. Writing Menu makes one flat, text-only button per
// top-level item and copies the item's caption, checked and enabled state,
// tool tip, icon and visibility to it at that moment; later changes of the
// menu are not followed until Menu is written again (writing null removes
// the buttons, and so does destroying the menu).
//
// Pressing a button drops its item's submenu below it; clicking the button
// of an item without a submenu triggers the item. Alt with an item's
// accelerator letter does the same (the "&" in the caption); Alt pressed and
// released on its own, or F10, drops the first menu. While a menu is open,
// Left and Right move to the neighbouring menus, wrapping around.
#pragma once

#include <QList>
#include <QMenu>
#include <QToolButton>
#include <QPointer>
#include <QToolBar>


class TMenuBar : public QToolBar {
    Q_OBJECT
    Q_PROPERTY(QMenu* Menu READ Menu WRITE SetMenu)

public:
    explicit TMenuBar(QWidget* parent = nullptr);

    QMenu* Menu() const { return FMenu; }
    void SetMenu(QMenu* menu);

    QList<QToolButton*> Buttons() const { return FButtons; }
    // Drops the submenu of button `index` (no-op for a button without one or
    // out of range) and selects its first item when `selectFirst`.
    void PopupMenu(int index, bool selectFirst = false);
    // The drop-down menu that is open, or null.
    QMenu* OpenMenu() const { return FOpenMenu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearButtons();
    void LinkButton(QToolButton* button, QAction* item);
    void MoveToNeighbour(int step);
    int IndexOfOpenMenu() const;

    QPointer<QMenu> FMenu;
    QMetaObject::Connection FMenuWatch;
    QList<QToolButton*> FButtons;
    QList<QPointer<QAction>> FItems;
    QPointer<QMenu> FOpenMenu;
    bool FAltAlone = false;
};
