#include "components/MenuBar.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A main menu of top-level items, each with a two-item drop-down.
std::unique_ptr<QMenu> MakeMainMenu(const QStringList& captions) {
    auto main = std::make_unique<QMenu>();
    for (const QString& caption : captions) {
        QMenu* dropDown = main->addMenu(caption);
        dropDown->addAction(caption + QStringLiteral(" one"));
        dropDown->addAction(caption + QStringLiteral(" two"));
    }
    return main;
}

QStringList Captions(const TMenuBar& bar) {
    QStringList captions;
    for (const QToolButton* button : bar.Buttons()) captions << button->text();
    return captions;
}

class MenuBarTest : public ::testing::Test {
protected:
    MenuBarTest() : menu(MakeMainMenu({"&File", "St&orage", "St&ream", "&Help"})) {
        bar = new TMenuBar;
        window.addToolBar(bar);
        window.setCentralWidget(new QWidget);
        window.resize(500, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }
    ~MenuBarTest() override {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }

    // Sets the bar's menu and lets the tool bar lay out its new buttons.
    void Attach(QMenu* main) {
        bar->SetMenu(main);
        QCoreApplication::sendPostedEvents();
    }

    QMenu* DropDown(int index) const { return menu->actions().at(index)->menu(); }

    QMainWindow window;
    TMenuBar* bar;
    std::unique_ptr<QMenu> menu;
};

TEST_F(MenuBarTest, ShowsOneFlatButtonPerTopLevelItem) {
    Attach(menu.get());
    EXPECT_EQ(Captions(*bar), (QStringList{"&File", "St&orage", "St&ream", "&Help"}));
    for (const QToolButton* button : bar->Buttons()) {
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
        EXPECT_TRUE(button->isVisible());
    }
    EXPECT_FALSE(bar->isMovable());
}

TEST_F(MenuBarTest, ButtonHeightBorderAndEdgesSetTheBarsMetrics) {
    EXPECT_EQ(bar->ButtonHeight(), 22);
    EXPECT_EQ(bar->BorderWidth(), 0);
    EXPECT_EQ(bar->EdgeBorders(), TMenuBar::TEdgeBorders());
    Attach(menu.get());
    bar->SetButtonHeight(21);
    bar->SetBorderWidth(1);
    for (const QToolButton* button : bar->Buttons()) EXPECT_EQ(button->height(), 21);
    EXPECT_EQ(bar->contentsMargins(), QMargins(1, 1, 1, 1));
    bar->SetEdgeBorders(TMenuBar::ebTop | TMenuBar::ebBottom);
    EXPECT_EQ(bar->contentsMargins(), QMargins(1, 3, 1, 3));
    QPalette colours = bar->palette();
    colours.setColor(QPalette::Dark, Qt::blue);
    colours.setColor(QPalette::Light, Qt::green);
    bar->setPalette(colours);
    const QImage picture = bar->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 0), QColor(Qt::blue)) << "the top edge is etched";
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 1), QColor(Qt::green));
    bar->SetButtonHeight(0);
    EXPECT_EQ(bar->ButtonHeight(), 1);
}

TEST_F(MenuBarTest, WritingAnotherMenuReplacesAndNullRemoves) {
    Attach(menu.get());
    auto other = MakeMainMenu({"&Edit", "&View"});
    bar->SetMenu(other.get());
    EXPECT_EQ(Captions(*bar), (QStringList{"&Edit", "&View"}));
    EXPECT_EQ(bar->actions().size(), 2);
    bar->SetMenu(nullptr);
    EXPECT_TRUE(bar->Buttons().isEmpty());
    EXPECT_TRUE(bar->actions().isEmpty());
}

TEST_F(MenuBarTest, ButtonsCopyItemStateOnceOnly) {
    menu->actions().at(1)->setEnabled(false);
    menu->actions().at(2)->setVisible(false);
    Attach(menu.get());
    EXPECT_FALSE(bar->Buttons().at(1)->isEnabled());
    EXPECT_FALSE(bar->Buttons().at(2)->isVisible());
    menu->actions().at(0)->setText("&Document");
    EXPECT_EQ(bar->Buttons().at(0)->text(), "&File") << "later changes are not followed";
}

TEST_F(MenuBarTest, ClickDropsSubmenuBelowButton) {
    Attach(menu.get());
    QToolButton* storage = bar->Buttons().at(1);
    QTest::mousePress(storage, Qt::LeftButton);
    ASSERT_EQ(bar->OpenMenu(), DropDown(1));
    EXPECT_TRUE(DropDown(1)->isVisible());
    EXPECT_EQ(DropDown(1)->pos(), storage->mapToGlobal(QPoint(0, storage->height())));
    EXPECT_TRUE(storage->isDown());
    DropDown(1)->close();
    EXPECT_EQ(bar->OpenMenu(), nullptr);
    EXPECT_FALSE(storage->isDown());
}

TEST_F(MenuBarTest, AltLetterOpensItsMenu) {
    Attach(menu.get());
    QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(bar->OpenMenu(), DropDown(2));
}

TEST_F(MenuBarTest, AltAloneOpensFirstMenu) {
    Attach(menu.get());
    QTest::keyPress(&window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(&window, Qt::Key_Alt);
    ASSERT_EQ(bar->OpenMenu(), DropDown(0));
    EXPECT_EQ(DropDown(0)->activeAction(), DropDown(0)->actions().at(0));
}

TEST_F(MenuBarTest, AltWithAnotherKeyIsNoMenuKey) {
    Attach(menu.get());
    QTest::keyPress(&window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
    QTest::keyRelease(&window, Qt::Key_Alt);
    EXPECT_EQ(bar->OpenMenu(), nullptr);
}

TEST_F(MenuBarTest, LeftAndRightMoveBetweenMenus) {
    Attach(menu.get());
    bar->PopupMenu(0, true);
    QTest::keyClick(DropDown(0), Qt::Key_Right);
    ASSERT_EQ(bar->OpenMenu(), DropDown(1));
    EXPECT_FALSE(DropDown(0)->isVisible());
    QTest::keyClick(DropDown(1), Qt::Key_Left);
    ASSERT_EQ(bar->OpenMenu(), DropDown(0));
    QTest::keyClick(DropDown(0), Qt::Key_Left);
    EXPECT_EQ(bar->OpenMenu(), DropDown(3)) << "wraps around to the last menu";
}

TEST_F(MenuBarTest, ItemWithoutSubmenuIsACommand) {
    int triggered = 0;
    QAction* plain = menu->addAction("&Now");
    QObject::connect(plain, &QAction::triggered, [&] { ++triggered; });
    Attach(menu.get());
    QTest::mouseClick(bar->Buttons().at(4), Qt::LeftButton);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(bar->OpenMenu(), nullptr);
}

TEST_F(MenuBarTest, DestroyedMenuTakesButtonsAway) {
    Attach(menu.get());
    menu.reset();
    EXPECT_TRUE(bar->Buttons().isEmpty());
    EXPECT_TRUE(bar->actions().isEmpty());
}

}  // namespace
