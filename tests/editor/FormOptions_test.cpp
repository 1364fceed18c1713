/*
 * Checks the options dialog by setting its controls, running it with exec while a lambda
 * registered through WhenModal plays the user, and reading the same controls afterwards. The
 * dialog hands back no separate result, so the controls themselves carry the choices and must stay
 * readable after it closes. The radio group is also tested alone, for its layout and for how it
 * treats an index outside its items.
 */
#include "editor/FormOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "dialog_driver.h"

namespace {

TEST(FormOptionsTest, NewDialogAsLaidOut) {
    TdlgOptions dialog;
    EXPECT_EQ(dialog.windowTitle(), "Options");
    TRadioGroup* group = dialog.rgEditor();
    EXPECT_EQ(group->objectName(), "rgEditor");
    EXPECT_EQ(group->findChild<QGroupBox*>()->title(), "Default &Editor");
    const QStringList items{"Boolean", "Long", "Double", "String", "Variant", "Binary"};
    // Stops the test on a wrong count, because the loop below indexes `items` by the group's
    // count.
    ASSERT_EQ(group->Count(), items.size());
    for (int i = 0; i < group->Count(); ++i) EXPECT_EQ(group->Item(i)->text(), items[i]);
    // -1 means that no button is checked, the state before a caller sets an index.
    EXPECT_EQ(group->ItemIndex(), -1);
    // Two columns: items 0-2 down the first, 3-5 down the second.
    dialog.show();
    // The buttons have their final positions only after the window is shown and its layout has
    // run, so the comparisons below depend on this.
    QApplication::processEvents();
    EXPECT_EQ(group->Item(0)->x(), group->Item(2)->x());
    EXPECT_LT(group->Item(0)->x(), group->Item(3)->x());
    EXPECT_EQ(group->Item(0)->y(), group->Item(3)->y());
    EXPECT_EQ(dialog.cbAutoOpen()->objectName(), "cbAutoOpen");
    EXPECT_EQ(dialog.cbAutoOpen()->text(), "&Auto-Open Last File");
    EXPECT_EQ(dialog.chkConfirmDelete()->objectName(), "chkConfirmDelete");
    EXPECT_EQ(dialog.chkConfirmDelete()->text(), "Confirm &Deletes");
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_EQ(dialog.CancelBtn()->text(), "&Cancel");
}

// An index handed to SetItemIndex and the one ItemIndex then reports.
struct IndexCase {
    const char* name;
    int set;
    int expected;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class RadioGroupIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(RadioGroupIndexTest, LimitsIndexToLastItem) {
    TdlgOptions dialog;
    dialog.rgEditor()->SetItemIndex(GetParam().set);
    EXPECT_EQ(dialog.rgEditor()->ItemIndex(), GetParam().expected);
}

// With six items the last index is 5, so 9 is cut down to 5, the Binary item. A negative index
// isn't raised to 0 but leaves nothing selected.
INSTANTIATE_TEST_SUITE_P(Indices, RadioGroupIndexTest,
                         ::testing::Values(IndexCase{"First", 0, 0}, IndexCase{"Last", 5, 5},
                                           IndexCase{"NineShowsBinary", 9, 5}, IndexCase{"NegativeClears", -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three expected control states are compared after exec has returned, whichever way the dialog
// was closed.
struct OptionsCase {
    const char* name;
    std::function<void(TdlgOptions&)> act;
    int expectedResult;
    int expectedEditor;
    bool expectedAutoOpen;
    bool expectedConfirm;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class FormOptionsUserTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(FormOptionsUserTest, ControlsReadBackAfterClose) {
    const OptionsCase& c = GetParam();
    TdlgOptions dialog;
    // Every case starts from index 5, auto-open off and confirm on. The two boxes start out
    // different, so a mix-up between them would show in the results.
    dialog.rgEditor()->SetItemIndex(5);
    dialog.cbAutoOpen()->setChecked(false);
    dialog.chkConfirmDelete()->setChecked(true);
    // Registered before exec, which blocks until the action has closed the dialog.
    WhenModal(&dialog, [&] { c.act(dialog); });
    EXPECT_EQ(dialog.exec(), c.expectedResult);
    EXPECT_EQ(dialog.rgEditor()->ItemIndex(), c.expectedEditor);
    EXPECT_EQ(dialog.cbAutoOpen()->isChecked(), c.expectedAutoOpen);
    EXPECT_EQ(dialog.chkConfirmDelete()->isChecked(), c.expectedConfirm);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FormOptionsUserTest,
    ::testing::Values(
        OptionsCase{"ClickEverythingThenOK",
                    [](TdlgOptions& d) {
                        // Picks item 1 and flips both boxes, so the start state 5, off, on becomes
                        // 1, on, off.
                        QTest::mouseClick(d.rgEditor()->Item(1), Qt::LeftButton);
                        QTest::mouseClick(d.cbAutoOpen(), Qt::LeftButton);
                        QTest::mouseClick(d.chkConfirmDelete(), Qt::LeftButton);
                        QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
                    },
                    QDialog::Accepted, 1, true, false},
        OptionsCase{"SpaceOnCheckBoxesThenEnter",
                    [](TdlgOptions& d) {
                        // Space toggles a check box just as a click does; the radio group isn't
                        // touched, so index 5 remains.
                        QTest::keyClick(d.cbAutoOpen(), Qt::Key_Space);
                        QTest::keyClick(d.chkConfirmDelete(), Qt::Key_Space);
                        QTest::keyClick(d.OKBtn(), Qt::Key_Return);
                    },
                    QDialog::Accepted, 5, true, false},
        OptionsCase{"Escape", [](TdlgOptions& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected, 5,
                    false, true},
        OptionsCase{"CloseWindow", [](TdlgOptions& d) { CloseByTitleBar(&d); }, QDialog::Rejected, 5, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
