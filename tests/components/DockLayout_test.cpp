/*
 * Checks the rectangles TDockLayout hands out when widgets are docked to a form's edges and one
 * fills the rest. Each test sizes the form, adds the widgets with their alignment, shows the form
 * and calls activate(), so that the geometry is settled before it is read.
 */
#include "components/DockLayout.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(DockLayoutTest, EdgesTakeTheirOwnSizeAndClientTheRest) {
    QWidget form;
    form.resize(400, 300);
    auto* layout = new TDockLayout(&form);
    auto* client = new QWidget;
    auto* left = new QWidget;
    auto* top = new QWidget;
    auto* bottom = new QWidget;
    auto* right = new QWidget;
    left->resize(100, 10);
    top->resize(10, 40);
    bottom->resize(10, 20);
    right->resize(50, 10);
    // Added in a mixed order: placing goes by kind, top first.
    layout->addWidget(client, TAlign::alClient);
    layout->addWidget(left, TAlign::alLeft);
    layout->addWidget(top, TAlign::alTop);
    layout->addWidget(bottom, TAlign::alBottom);
    layout->addWidget(right, TAlign::alRight);
    form.show();
    layout->activate();

    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(bottom->geometry(), QRect(0, 280, 400, 20));
    EXPECT_EQ(left->geometry(), QRect(0, 40, 100, 240));
    EXPECT_EQ(right->geometry(), QRect(350, 40, 50, 240));
    // What the edges leave: 400 - 100 - 50 = 250 wide and 300 - 40 - 20 = 240 high.
    EXPECT_EQ(client->geometry(), QRect(100, 40, 250, 240));
    EXPECT_EQ(TDockLayout::AlignOf(left), TAlign::alLeft);
    // The form was never added to the layout, so it reports alNone.
    EXPECT_EQ(TDockLayout::AlignOf(&form), TAlign::alNone);
}

TEST(DockLayoutTest, ResizedOrHiddenEdgeMovesNeighbours) {
    QWidget form;
    form.resize(300, 200);
    auto* layout = new TDockLayout(&form);
    auto* first = new QWidget;
    auto* second = new QWidget;
    auto* client = new QWidget;
    first->resize(60, 10);
    second->resize(40, 10);
    layout->addWidget(first, TAlign::alLeft);
    layout->addWidget(second, TAlign::alLeft);
    layout->addWidget(client, TAlign::alClient);
    form.show();
    layout->activate();
    EXPECT_EQ(second->x(), 60);

    first->resize(90, first->height());
    layout->invalidate();
    layout->activate();
    EXPECT_EQ(second->x(), 90);
    // 90 + 40, as both left widgets stand before the client.
    EXPECT_EQ(client->x(), 130);

    first->hide();
    // No invalidate() this time: hiding the widget has to be enough to give up its space, which
    // leaves 300 - 40 = 260 for the client.
    layout->activate();
    EXPECT_EQ(second->x(), 0);
    EXPECT_EQ(client->geometry(), QRect(40, 0, 260, 200));
}

}  // namespace
