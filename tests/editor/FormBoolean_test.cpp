/*
 * Checks the dialog that edits a boolean through two radio buttons. Execute takes the variable by
 * reference and returns whether the user accepted. Each user case gives a start value and an
 * action that runs while the dialog is modal and ends by closing it, then compares both the return
 * value and the variable.
 */
#include "editor/FormBoolean.h"

#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "dialog_driver.h"

namespace {

TEST(FormBooleanTest, NewDialogAsLaidOut) {
    TdlgBoolean dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Boolean");
    EXPECT_EQ(dialog.rbTrue()->objectName(), "rbTrue");
    EXPECT_EQ(dialog.rbTrue()->text(), "True");
    EXPECT_EQ(dialog.rbFalse()->objectName(), "rbFalse");
    EXPECT_EQ(dialog.rbFalse()->text(), "False");
    EXPECT_TRUE(dialog.rbFalse()->isChecked());
    EXPECT_EQ(dialog.OKBtn()->text(), "&OK");
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_EQ(dialog.CancelBtn()->text(), "&Cancel");
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a fixed-size dialog";
}

// One run: `given` goes in, `act` plays the user, and both outputs are compared. The two
// expectations are separate because a cancelled dialog returns false while the variable may well
// be true.
struct BooleanCase {
    const char* name;
    bool given;
    std::function<void(TdlgBoolean&)> act;
    bool expectedResult;
    bool expectedValue;
};

void PrintTo(const BooleanCase& c, std::ostream* os) { *os << c.name; }

class FormBooleanUserTest : public ::testing::TestWithParam<BooleanCase> {};

TEST_P(FormBooleanUserTest, ReturnsWhatTheUserChose) {
    const BooleanCase& c = GetParam();
    TdlgBoolean dialog;
    bool value = c.given;
    WhenModal(&dialog, [&] {
        // The focus starts on True even when False is the checked button.
        EXPECT_EQ(dialog.focusWidget(), dialog.rbTrue());
        EXPECT_EQ(dialog.rbTrue()->isChecked(), c.given);
        EXPECT_EQ(dialog.rbFalse()->isChecked(), !c.given);
        c.act(dialog);
    });
    EXPECT_EQ(dialog.Execute(value), c.expectedResult);
    // After a cancel this must still be the given value, whatever was clicked before.
    EXPECT_EQ(value, c.expectedValue);
}

// Serves both as a whole action and as the last step of a longer one.
const auto clickOK = [](TdlgBoolean& d) { QTest::mouseClick(d.OKBtn(), Qt::LeftButton); };

INSTANTIATE_TEST_SUITE_P(
    Actions, FormBooleanUserTest,
    ::testing::Values(
        BooleanCase{"FalseUnchangedOK", false, clickOK, true, false},
        BooleanCase{"TrueUnchangedOK", true, clickOK, true, true},
        BooleanCase{"ClickTrueThenOK", false,
                    [](TdlgBoolean& d) {
                        QTest::mouseClick(d.rbTrue(), Qt::LeftButton);
                        clickOK(d);
                    },
                    true, true},
        BooleanCase{"ArrowDownToFalseThenEnter", true,
                    [](TdlgBoolean& d) {
                        // In a radio group the arrow key moves the focus and the check mark
                        // together, from True to False. Return therefore goes to whichever widget
                        // has the focus by then, and accepts the dialog from there.
                        QTest::keyClick(d.rbTrue(), Qt::Key_Down);
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    },
                    true, false},
        BooleanCase{"ClickTrueThenCancel", false,
                    [](TdlgBoolean& d) {
                        QTest::mouseClick(d.rbTrue(), Qt::LeftButton);
                        QTest::mouseClick(d.CancelBtn(), Qt::LeftButton);
                    },
                    false, false},
        BooleanCase{"ClickFalseThenEscape", true,
                    [](TdlgBoolean& d) {
                        // True goes in, False is clicked, and True must come out: a click changes
                        // the button but not the caller's variable.
                        QTest::mouseClick(d.rbFalse(), Qt::LeftButton);
                        QTest::keyClick(d.rbFalse(), Qt::Key_Escape);
                    },
                    false, true},
        BooleanCase{"ClickTrueThenCloseWindow", false,
                    [](TdlgBoolean& d) {
                        // Closing by the title bar counts as a cancel, so the clicked True is
                        // dropped and the value stays false.
                        QTest::mouseClick(d.rbTrue(), Qt::LeftButton);
                        CloseByTitleBar(&d);
                    },
                    false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
