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
//
// ButtonHeight (22) is every button's height; BorderWidth (0) the space
// around the buttons; EdgeBorders (none) the edges that get an etched line,
// which takes two pixels inside the border.
#pragma once

#include <QList>
#include <QMenu>
#include <QToolButton>
#include <QPointer>
#include <QToolBar>


class TMenuBar : public QToolBar {
    Q_OBJECT
    Q_PROPERTY(QMenu* Menu READ Menu WRITE SetMenu)
    Q_PROPERTY(int ButtonHeight READ ButtonHeight WRITE SetButtonHeight)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(TEdgeBorders EdgeBorders READ EdgeBorders WRITE SetEdgeBorders)

public:
    enum TEdgeBorder { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8 };
    Q_DECLARE_FLAGS(TEdgeBorders, TEdgeBorder)
    Q_FLAG(TEdgeBorders)

    explicit TMenuBar(QWidget* parent = nullptr);

    // At least 1; a smaller height is taken as 1.
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int value);
    // At least 0.
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    TEdgeBorders EdgeBorders() const { return FEdgeBorders; }
    void SetEdgeBorders(TEdgeBorders value);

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
    void paintEvent(QPaintEvent* event) override;

private:
    void ClearButtons();
    void LinkButton(QToolButton* button, QAction* item);
    void MoveToNeighbour(int step);
    int IndexOfOpenMenu() const;
    // Applies the button height and the margins of border and edges.
    void ApplyMetrics();

    QPointer<QMenu> FMenu;
    QMetaObject::Connection FMenuWatch;
    QList<QToolButton*> FButtons;
    QList<QPointer<QAction>> FItems;
    QPointer<QMenu> FOpenMenu;
    bool FAltAlone = false;
    int FButtonHeight = 22;
    int FBorderWidth = 0;
    TEdgeBorders FEdgeBorders;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TMenuBar::TEdgeBorders)
