/*
 * Checks the error box on two levels: the size calculation in FitErrorBox with plain numbers, and
 * the real box shown modally over a main window. The fixture's Show queues the caller's checks,
 * enters the modal loop and keeps the result after the box is gone. The message tests then repeat
 * the size calculation on real widgets, since text sizes depend on the font.
 */
#include "editor/FormError.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

#include "editor/UnitGlobals.h"

namespace {

// Input and expected output of one FitErrorBox call. The difference between clientHeight and
// buttonTop, 39 in these cases, is the space that must be kept from the button's top to the bottom
// edge.
struct FitCase {
    const char* name;
    QRect label;
    QRect icon;
    int buttonTop;
    int clientHeight;
    QSize expectedSize;
    int expectedButtonTop;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitErrorBoxTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitErrorBoxTest, SizesBoxToMessage) {
    const FitCase& c = GetParam();
    const TErrorBoxFit fit = FitErrorBox(c.label, c.icon, c.buttonTop, c.clientHeight);
    EXPECT_EQ(fit.ClientSize, c.expectedSize);
    EXPECT_EQ(fit.ButtonTop, c.expectedButtonTop);
}

// The width is the label's right edge plus 16: 68 + 200 + 16 = 284. The button goes 16 below the
// lower of label and icon: three lines end at 16 + 39 = 55, so it moves to 71 and the height
// becomes 71 + 39 = 110. With one line the icon's end at 48 decides, which gives 64. The last case
// starts from an already fitted box, 71 and 110, to show that fitting again does not add up.
INSTANTIATE_TEST_SUITE_P(
    Fits, FitErrorBoxTest,
    ::testing::Values(FitCase{"OneLineOf200Pixels", QRect(68, 16, 200, 13), QRect(16, 16, 32, 32), 64, 103,
                              QSize(284, 103), 64},
                      FitCase{"ThreeLinesOf13Pixels", QRect(68, 16, 120, 39), QRect(16, 16, 32, 32), 64, 103,
                              QSize(204, 110), 71},
                      FitCase{"TallIconWins", QRect(68, 16, 50, 13), QRect(16, 16, 48, 48), 64, 103,
                              QSize(134, 119), 80},
                      FitCase{"RefitKeepsBottomDistance", QRect(68, 16, 200, 60), QRect(16, 16, 32, 32), 71, 110,
                              QSize(284, 131), 92}),
    [](const auto& info) { return std::string(info.param.name); });

class ErrorBoxTest : public ::testing::Test {
protected:
    // The display name supplies the first word of the title "Corvane Error". It belongs to the
    // whole process, so the destructor resets it for later tests. The main window gets a fixed
    // place because the box is centred over it.
    ErrorBoxTest() {
        QGuiApplication::setApplicationDisplayName("Corvane");
        main.setGeometry(100, 50, 669, 305);
        main.show();
    }
    ~ErrorBoxTest() override { QGuiApplication::setApplicationDisplayName(QString()); }

    // Shows `message`, runs `whileOpen` inside the modal loop, which must close the box.
    void Show(const QString& message, const std::function<void(TdlgError&)>& whileOpen) {
        TdlgError box(&main);
        // Has to be queued before ShowErrorDialog, which blocks until the box closes; the timer
        // fires once the modal loop runs. With the box as context, the call is dropped if the box
        // is destroyed first.
        QTimer::singleShot(0, &box, [&] { whileOpen(box); });
        box.ShowErrorDialog(message, &main);
        EXPECT_FALSE(box.isVisible());
        // Copied out because the box ends with this function.
        result = box.result();
    }

    QWidget main;
    // Neither Accepted nor Rejected, so a run that never stored a result cannot pass.
    int result = -1;
};

struct MessageCase {
    const char* name;
    const char* message;
    // A lower bound for the label's height, counted in lines of its font.
    int lines;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ErrorBoxMessageTest : public ErrorBoxTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ErrorBoxMessageTest, FitsAndCentresOverMainWindow) {
    Show(GetParam().message, [&](TdlgError& box) {
        EXPECT_EQ(box.windowTitle(), "Corvane Error");
        const QLabel* label = box.lblMessage();
        EXPECT_EQ(label->text(), GetParam().message);
        EXPECT_EQ(label->pos(), QPoint(68, 16));
        EXPECT_EQ(label->height(), label->sizeHint().height());
        EXPECT_GE(label->height(), GetParam().lines * label->fontMetrics().height());
        EXPECT_EQ(box.width(), 68 + label->width() + 16);
        // 48 is the lower edge of the icon, 16 + 32. A label shorter than the icon, such as an
        // empty one, therefore leaves the button at 64.
        const int bottom = std::max(16 + label->height(), 48);
        EXPECT_EQ(box.btnOK()->y(), bottom + 16);
        // QRect's bottom is y + height - 1, one less than the true edge, hence the + 1. The
        // laid-out box has 103 - 89 = 14 pixels below the button, and that margin must survive the
        // fitting.
        EXPECT_EQ(box.height() - box.btnOK()->geometry().bottom(), 103 - (64 + 25) + 1);
        EXPECT_EQ(box.btnOK()->x(), (box.width() - 75) / 2);
        EXPECT_FALSE(box.imgIcon()->pixmap().isNull());
        EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "a fixed-size box";
        EXPECT_EQ(box.frameGeometry().topLeft(),
                  CenteredPosition(main.frameGeometry(), box.frameGeometry().size()));
        QTest::mouseClick(box.btnOK(), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxMessageTest,
    ::testing::Values(MessageCase{"OneLine", "The file could not be opened.", 1},
                      MessageCase{"ThreeLines", "First line\nSecond line\nThird line", 3},
                      MessageCase{"LongLineWidens",
                                  "A very long message line that is not wrapped at all but widens the box "
                                  "as far as it needs to go, without any limit whatsoever.",
                                  1},
                      MessageCase{"MarkupShownAsText", "<b>not bold</b> & <i>not italic</i>", 1},
                      MessageCase{"Empty", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
    const char* name;
    Qt::Key key;
    int expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ErrorBoxKeyTest : public ErrorBoxTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ErrorBoxKeyTest, KeyboardClosesBox) {
    // The key goes to the box, not to its button, so Return has to find the default button by
    // itself.
    Show("Message", [&](TdlgError& box) { QTest::keyClick(&box, GetParam().key); });
    EXPECT_EQ(result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, ErrorBoxKeyTest,
                         ::testing::Values(KeyCase{"EnterIsOK", Qt::Key_Return, QDialog::Accepted},
                                           KeyCase{"EscapeIsCancel", Qt::Key_Escape, QDialog::Rejected}),
                         [](const auto& info) { return std::string(info.param.name); });

// A box that was built but not shown keeps its plain title, even though the fixture has set a
// display name. The button is already centred: (137 - 75) / 2 = 31.
TEST_F(ErrorBoxTest, NewBoxAsLaidOut) {
    TdlgError box;
    EXPECT_EQ(box.windowTitle(), "Error");
    EXPECT_EQ(box.size(), QSize(137, 103));
    EXPECT_EQ(box.btnOK()->geometry(), QRect(31, 64, 75, 25));
    EXPECT_EQ(box.btnOK()->text(), "&OK");
    EXPECT_TRUE(box.btnOK()->isDefault());
    EXPECT_EQ(box.imgIcon()->geometry(), QRect(16, 16, 32, 32));
}

}  // namespace
