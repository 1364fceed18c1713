// TDockLayout: docks the child widgets of a form to its edges.
//
// Each widget is docked to the top, bottom, left or right edge or fills the
// client area (TAlign). Top widgets are placed first, then bottom, left,
// right and client ones, each kind in the order the widgets were added: a
// top-docked widget spans the whole width left over, takes its own current
// height and narrows the rest; likewise for the other edges. The widget's
// current size across its edge is the authority, so resizing a docked
// widget and invalidating the layout moves its neighbours (TWinSplit relies
// on this). Widgets docked to alNone keep their own geometry.
#pragma once

#include <QLayout>
#include <QList>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TDockLayout : public QLayout {
    Q_OBJECT

public:
    explicit TDockLayout(QWidget* parent = nullptr);
    ~TDockLayout() override;

    void addWidget(QWidget* widget, TAlign align);

    // The docking of `widget` in the dock layout of its parent; alNone when
    // the parent has no dock layout or the widget is not in it.
    static TAlign AlignOf(const QWidget* widget);
    // Changes the docking of a widget that is in this layout; returns false
    // when it is not.
    bool SetAlign(QWidget* widget, TAlign align);
    static TDockLayout* Of(const QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* Item;
        TAlign Align;
    };
    QSize Accumulate(bool minimum) const;
    QList<Entry> FEntries;
};
