/*
 * Drives the number dialog through real key and mouse events and checks what it hands back. Each
 * user test first registers a lambda with WhenModal and then calls ExecuteLong or ExecuteDouble,
 * which blocks while the lambda works on the open dialog; the lambda therefore has to end by
 * closing it. The caller's variable goes in as the start value and comes back changed only on
 * acceptance. Doubles are compared by their bits, because the text on screen is shorter than the
 * value and must not replace it unless the user changed it.
 */
#include "editor/FormNumber.h"

#include <QClipboard>
#include <QPushButton>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

#include "components/NumEdit.h"
#include "dialog_driver.h"

namespace {

// Comparing bits tells apart what == can't: a NaN never equals itself, though its payload must
// survive, and -0.0 equals 0.0 though the sign bit differs.
std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Checks the dialog before either Execute call, which is why the title is still the neutral one;
// the calls change it to "Edit Long" or "Edit Double". focusWidget answers for a window that isn't
// shown yet, so no event loop is needed.
TEST(FormNumberTest, NewDialogAsLaidOut) {
    TdlgNumber dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Number");
    EXPECT_EQ(dialog.Edit()->objectName(), "Edit");
    EXPECT_FALSE(dialog.Edit()->BeepOnError());
    EXPECT_TRUE(dialog.Edit()->AllowNegative());
    EXPECT_TRUE(dialog.Edit()->RoundInt());
    EXPECT_EQ(dialog.Edit()->MinValue(), 0);
    EXPECT_EQ(dialog.Edit()->MaxValue(), 0);
    EXPECT_EQ(dialog.OKBtn()->text(), "&OK");
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_EQ(dialog.CancelBtn()->text(), "&Cancel");
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit());
}

// A typed number outside what the type holds is said, not saturated; the
// dialog stays open with the text as typed.
struct RangeCase {
    const char* name;
    // Chooses both the call under test and the result variable: ExecuteLong with an int, or
    // ExecuteDouble with a double.
    bool isLong;
    const char* typed;
    const char* says;
};
// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type; failures then print the case name instead of raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
class NumberRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NumberRangeTest, OKSaysSoAndStaysOpen) {
    const RangeCase& c = GetParam();
    TdlgNumber dialog;
    QString message;
    bool stayedOpen = false;
    // Has to be registered before Execute is called, since that call doesn't return until the
    // dialog closes.
    WhenModal(&dialog, [&] {
        dialog.Edit()->selectAll();
        QTest::keyClicks(dialog.Edit(), c.typed);
        // Set up before Enter is pressed: the message box is modal too, so nothing after the key
        // press could be relied on to answer it.
        AnswerMessageBox(&message);
        QTest::keyClick(dialog.Edit(), Qt::Key_Return);
        // Keeps the event loop turning until the message has been stored, instead of assuming it
        // is there as soon as the key press returns.
        QTRY_VERIFY(!message.isEmpty());
        // Read here because the dialog is closed by the time Execute has returned.
        stayedOpen = dialog.isVisible();
        EXPECT_EQ(dialog.Edit()->text(), QString::fromLatin1(c.typed));
        dialog.Edit()->selectAll();
        // A second, valid entry lets the dialog close with OK and shows that a refused number
        // doesn't block a later one.
        QTest::keyClicks(dialog.Edit(), "1e3");
        QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    });
    int whole = 0;
    double number = 0;
    ASSERT_TRUE(c.isLong ? dialog.ExecuteLong(whole) : dialog.ExecuteDouble(number));
    EXPECT_EQ(message, QString::fromUtf8(c.says));
    EXPECT_TRUE(stayedOpen);
    // The two branches have the common type double, so one comparison with 1000 serves both kinds.
    EXPECT_EQ(c.isLong ? whole : number, 1000) << "an exponent is a number too";
}

// -2147483649 is just one below the smallest 32-bit integer, so the lower limit is tested at its
// edge. 1e400 lies beyond the largest double, about 1.8e308, and would turn into infinity if it
// were accepted.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberRangeTest,
    ::testing::Values(RangeCase{"LongAbove", true, "1e20", "1e20 is out of range: a Long is from -2147483648 to 2147483647"},
                      RangeCase{"LongBelow", true, "-2147483649",
                                "-2147483649 is out of range: a Long is from -2147483648 to 2147483647"},
                      RangeCase{"DoubleBeyond", false, "1e400", "'1e400' is not a number a Double can hold"}),
    [](const auto& info) { return std::string(info.param.name); });

// Confirming a double without touching the text, by Enter, by a click on OK
// (the edit loses the focus first) or after the focus went to OK and back.
struct UnchangedDoubleCase {
    const char* name;
    double value;
    // The text expected in the edit, at most 15 significant digits. Two different values can share
    // it: 0.30000000000000004 shows as 0.3.
    const char* shown;
};

void PrintTo(const UnchangedDoubleCase& c, std::ostream* os) { *os << c.name; }

// The int in the tuple is the way of confirming, 0 to 2, as read by the switch in the test and by
// UnchangedDoubleName.
class UnchangedDoubleTest : public ::testing::TestWithParam<std::tuple<UnchangedDoubleCase, int>> {};

TEST_P(UnchangedDoubleTest, OKReturnsValueBitForBit) {
    const auto& [c, way] = GetParam();
    TdlgNumber dialog;
    double value = c.value;
    WhenModal(&dialog, [&] {
        QApplication::processEvents();
        EXPECT_EQ(dialog.windowTitle(), "Edit Double");
        EXPECT_EQ(dialog.Edit()->text(), c.shown);
        switch (way) {
            case 0: QTest::keyClick(dialog.Edit(), Qt::Key_Return); break;
            case 1: QTest::mouseClick(dialog.OKBtn(), Qt::LeftButton); break;
            // Moves the focus away and back, as the Tab key would, then confirms. Neither change
            // of focus may rewrite the text or make the value count as edited.
            default:
                dialog.OKBtn()->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                dialog.Edit()->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                EXPECT_EQ(dialog.Edit()->text(), c.shown) << "the text stays as shown";
                QTest::keyClick(dialog.Edit(), Qt::Key_Return);
        }
    });
    EXPECT_TRUE(dialog.ExecuteDouble(value));
    EXPECT_EQ(Bits(value), Bits(c.value));
}

// Joins the case name and the way, as in "PointOneClickOK". The order of `ways` must match the
// switch in the test, and a further way needs an entry here, or the index runs past the array.
std::string UnchangedDoubleName(const ::testing::TestParamInfo<std::tuple<UnchangedDoubleCase, int>>& info) {
    static const char* const ways[] = {"Enter", "ClickOK", "FocusAwayAndBack"};
    return std::string(std::get<0>(info.param).name) + ways[std::get<1>(info.param)];
}

// Eleven values times three ways give 33 tests. Many of the texts would not parse back to their
// value: "0" loses the sign of -0.0, "NAN" loses the payload, and 1.79769313486232E308 is rounded
// up past the largest double. The tests pass only if an untouched text returns the original value.
INSTANTIATE_TEST_SUITE_P(
    Values, UnchangedDoubleTest,
    ::testing::Combine(
        ::testing::Values(UnchangedDoubleCase{"PointThreeAndABit", 0.30000000000000004, "0.3"},
                          UnchangedDoubleCase{"PointOne", 0.1, "0.1"},
                          UnchangedDoubleCase{"TenToTheTwenty", 1E20, "1E20"},
                          UnchangedDoubleCase{"QuietNaN", std::numeric_limits<double>::quiet_NaN(), "NAN"},
                          UnchangedDoubleCase{"NaNWithPayload", std::bit_cast<double>(0xFFF8000000000123ULL), "NAN"},
                          UnchangedDoubleCase{"PlusInfinity", std::numeric_limits<double>::infinity(), "INF"},
                          UnchangedDoubleCase{"MinusInfinity", -std::numeric_limits<double>::infinity(), "-INF"},
                          UnchangedDoubleCase{"SmallestDenormal", std::numeric_limits<double>::denorm_min(),
                                              "4.94065645841247E-324"},
                          UnchangedDoubleCase{"LargestDenormal", std::bit_cast<double>(0x000FFFFFFFFFFFFFULL),
                                              "2.2250738585072E-308"},
                          UnchangedDoubleCase{"MinusZero", -0.0, "0"},
                          UnchangedDoubleCase{"Largest", std::numeric_limits<double>::max(), "1.79769313486232E308"}),
        ::testing::Values(0, 1, 2)),
    UnchangedDoubleName);

// `given` and `expected` are doubles for both kinds; a 32-bit integer fits a double exactly, so
// the casts in the test lose nothing.
struct EditCase {
    const char* name;
    bool isLong;
    double given;
    // Runs while the dialog is open and must close it, or Execute would not return.
    std::function<void(TdlgNumber&)> act;
    bool expectedResult;
    double expected;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class FormNumberUserTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(FormNumberUserTest, ReturnsWhatTheUserTyped) {
    const EditCase& c = GetParam();
    TdlgNumber dialog;
    WhenModal(&dialog, [&] { c.act(dialog); });
    if (c.isLong) {
        int value = static_cast<int>(c.given);
        EXPECT_EQ(dialog.ExecuteLong(value), c.expectedResult);
        // Checked after a cancel as well, where `expected` repeats `given`: a refused dialog must
        // leave the caller's variable alone.
        EXPECT_EQ(value, static_cast<int>(c.expected));
    } else {
        double value = c.given;
        EXPECT_EQ(dialog.ExecuteDouble(value), c.expectedResult);
        EXPECT_EQ(Bits(value), Bits(c.expected));
    }
}

// Selects everything first so that the first key replaces the old text. The characters arrive as
// single key presses, so the edit can drop some of them.
void Retype(TdlgNumber& d, const char* text) {
    d.Edit()->selectAll();
    QTest::keyClicks(d.Edit(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FormNumberUserTest,
    ::testing::Values(
        EditCase{"LongShowsSevenUnchangedOK", true, 7,
                 [](TdlgNumber& d) {
                     EXPECT_EQ(d.windowTitle(), "Edit Long");
                     EXPECT_EQ(d.Edit()->text(), "7");
                     EXPECT_FALSE(d.Edit()->AllowFloat());
                     QTest::keyClick(d.Edit(), Qt::Key_Return);
                 },
                 true, 7},
        EditCase{"LongRefusesPoint", true, 7,
                 [](TdlgNumber& d) {
                     // The point is dropped as it is typed and the digits around it stay, so 1.5
                     // becomes 15 and not 1 or 2.
                     Retype(d, "1.5");
                     EXPECT_EQ(d.Edit()->text(), "15");
                     QTest::keyClick(d.Edit(), Qt::Key_Return);
                 },
                 true, 15},
        EditCase{"LongMinusOnlyFirst", true, 0,
                 [](TdlgNumber& d) {
                     // The minus after the 4 is dropped, leaving 42. With the cursor moved to the
                     // start the same key is taken, giving -42.
                     Retype(d, "4-2");
                     EXPECT_EQ(d.Edit()->text(), "42");
                     d.Edit()->home(false);
                     QTest::keyClicks(d.Edit(), "-");
                     EXPECT_EQ(d.Edit()->text(), "-42");
                     QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
                 },
                 true, -42},
        EditCase{"LongPasteRoundsHalfToEven", true, 7,
                 [](TdlgNumber& d) {
                     QGuiApplication::clipboard()->setText("2.5");
                     d.Edit()->selectAll();
                     // Pasted text is treated as a whole number text, not key by key: typed, 2.5
                     // would become 25, pasted it is rounded. The tie goes to the even neighbour
                     // 2, where rounding half up would give 3.
                     QTest::keyClick(d.Edit(), Qt::Key_V, Qt::ControlModifier);
                     EXPECT_EQ(d.Edit()->text(), "2");
                     QTest::keyClick(d.Edit(), Qt::Key_Return);
                 },
                 true, 2},
        EditCase{"LongCancelKeepsValue", true, 7,
                 [](TdlgNumber& d) {
                     Retype(d, "8");
                     QTest::mouseClick(d.CancelBtn(), Qt::LeftButton);
                 },
                 false, 7},
        EditCase{"DoubleTyped", false, 0.30000000000000004,
                 [](TdlgNumber& d) {
                     Retype(d, "-2.5");
                     QTest::keyClick(d.Edit(), Qt::Key_Return);
                 },
                 true, -2.5},
        EditCase{"DoubleRetypedSameTextKeepsValue", false, 0.30000000000000004,
                 [](TdlgNumber& d) {
                     // What counts is whether the final text equals the text first shown, not
                     // whether keys were pressed: typing 0.3 over 0.3 still returns
                     // 0.30000000000000004.
                     Retype(d, "0.3");
                     QTest::keyClick(d.Edit(), Qt::Key_Return);
                 },
                 true, 0.30000000000000004},
        EditCase{"DoubleTypedOverNaN", false, std::numeric_limits<double>::quiet_NaN(),
                 [](TdlgNumber& d) {
                     Retype(d, "12.5");
                     QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
                 },
                 true, 12.5},
        EditCase{"DoubleEscapeKeepsValue", false, 0.1,
                 [](TdlgNumber& d) {
                     Retype(d, "5");
                     QTest::keyClick(d.Edit(), Qt::Key_Escape);
                 },
                 false, 0.1},
        EditCase{"DoubleCloseWindowKeepsValue", false, 0.1,
                 [](TdlgNumber& d) {
                     Retype(d, "5");
                     // Closing the window counts as a cancel, so the typed 5 is dropped.
                     CloseByTitleBar(&d);
                 },
                 false, 0.1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
