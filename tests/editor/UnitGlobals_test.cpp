/*
 * Checks where a modal dialog is placed: first the arithmetic of CenteredPosition on plain
 * rectangles, then ShowModalCentered with real widgets. The widget tests read the dialog's frame
 * while it is open and compare it with what CenteredPosition gives for the same frames. The
 * registered main window is state shared by the tests, so one that sets it has to leave it null
 * again.
 */
#include "editor/UnitGlobals.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct CentreCase {
    const char* name;
    QRect mainWindow;
    QSize form;
    QPoint expected;
};

void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.name; }

class CenteredPositionTest : public ::testing::TestWithParam<CentreCase> {};

// DialogOverMainWindow gives x = 100 + (669 - 289) / 2 = 290 and y = 50 + (305 - 227) / 2 = 89.
// LargerThanMainWindow shows the rounding: (100 - 301) / 2 is -100, not -101.
TEST_P(CenteredPositionTest, HalvesTruncateTowardsZero) {
    EXPECT_EQ(CenteredPosition(GetParam().mainWindow, GetParam().form), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Centres, CenteredPositionTest,
    ::testing::Values(CentreCase{"DialogOverMainWindow", QRect(100, 50, 669, 305), QSize(289, 227), QPoint(290, 89)},
                      CentreCase{"SameSize", QRect(10, 20, 300, 200), QSize(300, 200), QPoint(10, 20)},
                      CentreCase{"LargerThanMainWindow", QRect(0, 0, 100, 100), QSize(301, 301),
                                 QPoint(-100, -100)},
                      CentreCase{"OffScreenNotCorrected", QRect(-500, -400, 200, 100), QSize(50, 50),
                                 QPoint(-425, -375)}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows `dialog` through ShowModalCentered and returns where it was while open.
QRect FrameWhileShown(QDialog& dialog, QWidget* over) {
    QRect seen;
    // Queued before the blocking call, so it fires inside the dialog's modal loop. Capturing by
    // reference works because `seen` outlives that loop.
    QTimer::singleShot(0, &dialog, [&] {
        seen = dialog.frameGeometry();
        dialog.accept();
    });
    ShowModalCentered(&dialog, over);
    return seen;
}

TEST(ShowModalCenteredTest, CentresOuterFramesOverGivenOrMainWindow) {
    QWidget main;
    main.setGeometry(100, 50, 669, 305);
    main.show();
    QDialog dialog;
    dialog.setFixedSize(289, 227);
    const QRect shown = FrameWhileShown(dialog, &main);
    EXPECT_EQ(shown.topLeft(), CenteredPosition(main.frameGeometry(), shown.size()));
    EXPECT_EQ(shown.size() - QSize(289, 227), main.frameGeometry().size() - main.size())
        << "the dialog's frame is as thick as the main window's";

    SetMainWindow(&main);
    // Moved after registration, so a position remembered from SetMainWindow would fail the check
    // below.
    main.move(200, 150);
    QDialog second;
    second.setFixedSize(100, 80);
    const QRect secondShown = FrameWhileShown(second, nullptr);
    EXPECT_EQ(secondShown.topLeft(), CenteredPosition(main.frameGeometry(), secondShown.size()));
    // The next test asserts that no main window is set.
    SetMainWindow(nullptr);
}

TEST(ShowModalCenteredTest, WithoutMainWindowCentresOnScreen) {
    ASSERT_EQ(MainWindow(), nullptr);
    QDialog dialog;
    dialog.setFixedSize(200, 100);
    const QRect shown = FrameWhileShown(dialog, nullptr);
    EXPECT_EQ(shown.topLeft(), CenteredPosition(QGuiApplication::primaryScreen()->availableGeometry(), shown.size()));
}

TEST(ShowModalCenteredTest, MainWindowPointerClearsItself) {
    auto* main = new QWidget;
    SetMainWindow(main);
    EXPECT_EQ(MainWindow(), main);
    delete main;
    EXPECT_EQ(MainWindow(), nullptr);
}

}  // namespace
