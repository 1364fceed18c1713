#include "components/NumEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// ---- Text of a number and number of a text --------------------------------

struct FormatCase {
    const char* name;
    double value;
    const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class NumberToTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumberToTextTest, GivesCanonicalText) {
    EXPECT_EQ(NumberToText(GetParam().value).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NumberToTextTest,
    ::testing::Values(FormatCase{"Zero", 0, "0"}, FormatCase{"NegativeZero", -0.0, "0"},
                      FormatCase{"Fraction", 2.5, "2.5"}, FormatCase{"NegativeWhole", -3, "-3"},
                      FormatCase{"SmallestFixed", 0.0001, "0.0001"}, FormatCase{"BelowFixedRange", 0.00001, "1E-5"},
                      FormatCase{"FifteenDigits", 999999999999999.0, "999999999999999"},
                      FormatCase{"SixteenDigits", 1e15, "1E15"}, FormatCase{"LargeWithFraction", 1.5e20, "1.5E20"},
                      FormatCase{"NegativeSmall", -1.25e-7, "-1.25E-7"},
                      FormatCase{"RoundsToFifteenDigits", 0.1 + 0.2, "0.3"},
                      FormatCase{"RoundsUpIntoScientific", 999999999999999.9, "1E15"},
                      FormatCase{"LongFraction", 1.0 / 3.0, "0.333333333333333"},
                      FormatCase{"Infinity", HUGE_VAL, "INF"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    const char* text;
    bool isNumber;
    double value;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TextToNumberTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TextToNumberTest, ConvertsOrRefuses) {
    const auto result = TextToNumber(QString::fromUtf8(GetParam().text));
    ASSERT_EQ(result.has_value(), GetParam().isNumber);
    if (result) {
        EXPECT_DOUBLE_EQ(*result, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextToNumberTest,
    ::testing::Values(ParseCase{"Plain", "42", true, 42}, ParseCase{"LeadingZeros", "007", true, 7},
                      ParseCase{"Signed", "-2.5", true, -2.5}, ParseCase{"PlusSign", "+3", true, 3},
                      ParseCase{"Exponent", "1E5", true, 1e5}, ParseCase{"TrailingPoint", "5.", true, 5},
                      ParseCase{"LeadingPoint", ".5", true, 0.5}, ParseCase{"Blanks", "  12  ", true, 12},
                      ParseCase{"Empty", "", false, 0}, ParseCase{"SignOnly", "-", false, 0},
                      ParseCase{"PointOnly", ".", false, 0}, ParseCase{"SignInside", "1-2", false, 0},
                      ParseCase{"Comma", "1,5", false, 0}, ParseCase{"Letters", "abc", false, 0},
                      ParseCase{"Infinity", "inf", false, 0}, ParseCase{"Hexadecimal", "0x10", false, 0},
                      ParseCase{"TooLarge", "1E400", false, 0}, ParseCase{"TwoPoints", "1.2.3", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The control, driven through a shown form ------------------------------

class NumEditFixture {
protected:
    NumEditFixture() {
        auto* layout = new QVBoxLayout(&form);
        edit = new TNumEdit;
        other = new QLineEdit;
        layout->addWidget(edit);
        layout->addWidget(other);
        form.show();
        QApplication::setActiveWindow(&form);
        (void)QTest::qWaitForWindowActive(&form);
        other->setFocus(Qt::OtherFocusReason);
    }

    void Enter() { edit->setFocus(Qt::MouseFocusReason); }
    void Leave() { other->setFocus(Qt::TabFocusReason); }
    // Focuses the box, replaces its text as a user would and leaves it.
    void TypeOver(const QString& text) {
        Enter();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QWidget form;
    TNumEdit* edit;
    QLineEdit* other;
};

class NumEditTest : public NumEditFixture, public ::testing::Test {};

TEST_F(NumEditTest, NewControlShowsZero) {
    TNumEdit fresh;
    EXPECT_EQ(fresh.text(), "0");
    EXPECT_EQ(fresh.Value(), 0);
    EXPECT_EQ(fresh.IntValue(), 0);
    EXPECT_TRUE(fresh.AllowFloat());
    EXPECT_TRUE(fresh.AllowNegative());
    EXPECT_TRUE(fresh.RoundInt());
    EXPECT_TRUE(fresh.BeepOnError());
    EXPECT_TRUE(fresh.IsLoading());
    EXPECT_EQ(fresh.property("MinValue").toDouble(), 0);
    EXPECT_EQ(fresh.property("MaxValue").toDouble(), 0);
}

TEST_F(NumEditTest, ReadingValueLeavesCanonicalText) {
    edit->setText("007");
    EXPECT_EQ(edit->Value(), 7);
    EXPECT_EQ(edit->text(), "7");
}

TEST_F(NumEditTest, TextThatIsNoNumberReadsAsEntryValue) {
    edit->SetValue(12);
    Enter();
    EXPECT_EQ(edit->EntryValue(), 12);
    edit->setText("1-2");
    EXPECT_EQ(edit->Value(), 12);
    EXPECT_EQ(edit->text(), "12");
}

TEST_F(NumEditTest, EmptiedFieldShowsValueAtFocusOnLeaving) {
    edit->SetValue(3.5);
    Enter();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_EQ(edit->text(), "");
    Leave();
    EXPECT_EQ(edit->text(), "3.5");
}

struct KeyCase {
    const char* name;
    bool allowFloat;
    bool allowNegative;
    const char* initial;
    int selectionStart;   // -1: caret at `caret`, nothing selected
    int selectionLength;
    int caret;
    const char* typed;
    const char* expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class NumEditKeyTest : public NumEditFixture, public ::testing::TestWithParam<KeyCase> {};

TEST_P(NumEditKeyTest, FiltersTypedCharacters) {
    const KeyCase& c = GetParam();
    edit->SetAllowFloat(c.allowFloat);
    edit->SetAllowNegative(c.allowNegative);
    Enter();
    edit->setText(c.initial);
    if (c.selectionStart >= 0) {
        edit->setSelection(c.selectionStart, c.selectionLength);
    } else {
        edit->setCursorPosition(c.caret);
    }
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NumEditKeyTest,
    ::testing::Values(KeyCase{"PointRefusedWithoutFloat", false, true, "", -1, 0, 0, "1.5", "15"},
                      KeyCase{"SecondPointRefused", true, true, "3.2", -1, 0, 3, ".", "3.2"},
                      KeyCase{"PointReplacesSelectionHoldingPoint", true, true, "3.2", 0, 3, 0, ".", "."},
                      KeyCase{"MinusAfterDigitRefused", true, true, "5", -1, 0, 1, "-", "5"},
                      KeyCase{"MinusAtStartAccepted", true, true, "5", -1, 0, 0, "-", "-5"},
                      KeyCase{"SecondMinusAtStartRefused", true, true, "-5", -1, 0, 0, "-", "-5"},
                      KeyCase{"MinusOverWholeSelectionAccepted", true, true, "-5", 0, 2, 0, "-", "-"},
                      KeyCase{"MinusRefusedWithoutNegative", true, false, "5", -1, 0, 0, "-", "5"},
                      KeyCase{"MinusRefusedWhenSelectionStartsLater", true, true, "55", 1, 1, 0, "-", "55"},
                      KeyCase{"ExponentAfterADigitAccepted", true, true, "", -1, 0, 0, "1e20", "1e20"},
                      KeyCase{"ExponentInAWholeNumberAccepted", false, true, "", -1, 0, 0, "1E3", "1E3"},
                      KeyCase{"ExponentSignsAccepted", true, true, "", -1, 0, 0, "-2.5e-5", "-2.5e-5"},
                      KeyCase{"ExponentFirstRefused", true, true, "", -1, 0, 0, "e1", "1"},
                      KeyCase{"SecondExponentRefused", true, true, "1e5", -1, 0, 3, "e", "1e5"},
                      KeyCase{"PointInTheExponentRefused", true, true, "1e5", -1, 0, 3, ".", "1e5"},
                      KeyCase{"MinusBeforeANegativeExponentAccepted", true, true, "1e-5", -1, 0, 0, "-", "-1e-5"},
                      KeyCase{"PlusRefused", true, true, "1", -1, 0, 1, "+", "1"},
                      KeyCase{"CommaRefused", true, true, "1", -1, 0, 1, ",", "1"},
                      KeyCase{"SpaceRefused", true, true, "1", -1, 0, 1, " ", "1"},
                      KeyCase{"DigitsAccepted", true, true, "", -1, 0, 0, "0123456789", "0123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NumEditTest, EditingKeysStillWork) {
    Enter();
    edit->setText("123");
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "2");
}

struct PasteCase {
    const char* name;
    bool allowNegative;
    const char* initial;
    int selectionStart;  // -1: caret at the end
    int selectionLength;
    const char* clipboard;
    const char* expected;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class NumEditPasteTest : public NumEditFixture, public ::testing::TestWithParam<PasteCase> {};

TEST_P(NumEditPasteTest, ChecksPastedTextAndValidates) {
    const PasteCase& c = GetParam();
    edit->SetAllowNegative(c.allowNegative);
    edit->SetValue(9);
    Enter();
    edit->setText(c.initial);
    if (c.selectionStart >= 0) {
        edit->setSelection(c.selectionStart, c.selectionLength);
    } else {
        edit->end(false);
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, NumEditPasteTest,
    ::testing::Values(PasteCase{"ExponentAcceptedAndShownCanonical", true, "", -1, 0, "1E5", "100000"},
                      PasteCase{"TextRefusedSilently", true, "12", -1, 0, "abc", "12"},
                      PasteCase{"EmptyClipboardDoesNothing", true, "12", -1, 0, "", "12"},
                      PasteCase{"NegativeAcceptedThenMadePositive", false, "7", 0, 1, "-4", "4"},
                      PasteCase{"FrontPasteMakingNoNumberFallsBack", true, "-2", 0, 0, "5", "9"},
                      PasteCase{"BackPasteMakingNoNumberFallsBack", true, "3", -1, 0, "-1", "9"},
                      PasteCase{"AppendsAtCaret", true, "12", -1, 0, "34", "1234"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NumEditTest, AcceptedPasteLeavesCaretAtEnd) {
    Enter();
    edit->setText("12");
    edit->setSelection(0, 1);
    QGuiApplication::clipboard()->setText("7");
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "72");
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(NumEditTest, ContextMenuPasteIsChecked) {
    Enter();
    edit->setText("5");
    edit->end(false);
    const auto pasteFromMenu = [this](const QString& clip) {
        QGuiApplication::clipboard()->setText(clip);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* paste = StandardPasteAction(*menu);
        ASSERT_NE(paste, nullptr);
        paste->trigger();
        menu->close();
    };
    pasteFromMenu("x1");
    EXPECT_EQ(edit->text(), "5");
    pasteFromMenu("0.25");
    EXPECT_EQ(edit->text(), "50.25");
}

TEST_F(NumEditTest, ReadOnlyBoxTakesNoPaste) {
    edit->setReadOnly(true);
    Enter();
    edit->setText("5");
    QGuiApplication::clipboard()->setText("6");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "5");
}

struct ValidateCase {
    const char* name;
    bool allowFloat;
    bool allowNegative;
    bool roundInt;
    double minValue;
    double maxValue;
    const char* typed;
    const char* expected;
};

void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class NumEditValidateTest : public NumEditFixture, public ::testing::TestWithParam<ValidateCase> {};

TEST_P(NumEditValidateTest, CanonicalOnLeaving) {
    const ValidateCase& c = GetParam();
    edit->SetMaxValue(c.maxValue);
    edit->SetMinValue(c.minValue);
    edit->Loaded();
    edit->SetRoundInt(c.roundInt);
    edit->SetAllowNegative(c.allowNegative);
    edit->SetAllowFloat(c.allowFloat);
    Enter();
    // Texts the key filter would refuse can still arrive by a paste.
    edit->setText(QString::fromUtf8(c.typed));
    Leave();
    EXPECT_EQ(edit->text().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Validation, NumEditValidateTest,
    ::testing::Values(ValidateCase{"HalfRoundsToEvenDown", false, true, true, 0, 0, "2.5", "2"},
                      ValidateCase{"HalfRoundsToEvenUp", false, true, true, 0, 0, "3.5", "4"},
                      ValidateCase{"NegativeHalfRoundsToEven", false, true, true, 0, 0, "-2.5", "-2"},
                      ValidateCase{"TruncatesWithoutRounding", false, true, false, 0, 0, "2.9", "2"},
                      ValidateCase{"TruncatesNegativeTowardsZero", false, true, false, 0, 0, "-2.9", "-2"},
                      ValidateCase{"BelowMinimumRaised", true, true, true, 1, 10, "0", "1"},
                      ValidateCase{"AboveMaximumLowered", true, true, true, 1, 10, "11", "10"},
                      ValidateCase{"NoRangeWhenBothZero", true, true, true, 0, 0, "-1000", "-1000"},
                      ValidateCase{"NegativeMadePositive", true, false, true, 0, 0, "-4.5", "4.5"},
                      ValidateCase{"SignBeforeRange", true, false, true, 1, 10, "-20", "10"},
                      ValidateCase{"LargeFloatSaturatesWithoutFraction", false, true, true, 0, 0, "3000000000.5",
                                   "2147483647"},
                      ValidateCase{"TrailingZerosDropped", true, true, true, 0, 0, "1.500", "1.5"}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntCase {
    const char* name;
    const char* text;
    bool roundInt;
    int expected;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class NumEditIntValueTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(NumEditIntValueTest, RoundsOrTruncatesAndSaturates) {
    TNumEdit edit;
    edit.SetRoundInt(GetParam().roundInt);
    edit.setText(GetParam().text);
    EXPECT_EQ(edit.IntValue(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    IntValues, NumEditIntValueTest,
    ::testing::Values(IntCase{"AboveRange", "3000000000", true, 2147483647},
                      IntCase{"FarBelowRange", "-1E30", true, -2147483647 - 1},
                      IntCase{"HalfToEven", "2.5", true, 2}, IntCase{"OddHalfUp", "3.5", true, 4},
                      IntCase{"NegativeHalf", "-2.5", true, -2}, IntCase{"Truncated", "2.9", false, 2},
                      IntCase{"NegativeTruncated", "-2.9", false, -2}, IntCase{"NotANumber", "abc", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NumEditTest, RangeWritersCheckEachOtherAfterLoading) {
    edit->Loaded();
    edit->SetMinValue(5);
    EXPECT_EQ(edit->MinValue(), 0) << "a positive minimum needs a maximum first";
    edit->SetMaxValue(10);
    edit->SetMinValue(5);
    EXPECT_EQ(edit->MinValue(), 5);
    EXPECT_EQ(edit->MaxValue(), 10);
    EXPECT_EQ(edit->text(), "5") << "an accepted limit validates at once";
    edit->SetMaxValue(4);
    EXPECT_EQ(edit->MaxValue(), 10);
}

TEST_F(NumEditTest, LoadingStateAcceptsAnyLimit) {
    ASSERT_TRUE(edit->IsLoading());
    edit->SetMinValue(5);
    EXPECT_EQ(edit->MinValue(), 5);
    edit->SetMaxValue(2);
    EXPECT_EQ(edit->MaxValue(), 2);
}

TEST_F(NumEditTest, NonFiniteLimitsAreDropped) {
    edit->SetMaxValue(std::numeric_limits<double>::quiet_NaN());
    edit->SetMinValue(-HUGE_VAL);
    EXPECT_EQ(edit->MaxValue(), 0);
    EXPECT_EQ(edit->MinValue(), 0);
}

TEST_F(NumEditTest, OnValidateDecidesTheValue) {
    double seenOld = -1;
    edit->SetValue(8);
    edit->SetOnValidate([&](TNumEdit* sender, double oldValue, double& newValue) {
        EXPECT_EQ(sender, edit);
        seenOld = oldValue;
        newValue = 42;
    });
    TypeOver("17");
    Leave();
    EXPECT_EQ(edit->text(), "42");
    EXPECT_EQ(seenOld, 8);
}

TEST_F(NumEditTest, OnValidateErrorEndsValidation) {
    edit->SetAllowNegative(false);
    edit->SetOnValidate([](TNumEdit*, double, double&) { throw std::runtime_error("refused"); });
    edit->setText("-3");
    EXPECT_THROW(edit->Validate(), std::runtime_error);
    EXPECT_EQ(edit->text(), "-3") << "the steps after the callback did not run";
}

TEST_F(NumEditTest, OnValidateReturningNoNumberFallsBackToEntryValue) {
    edit->SetValue(6);
    Enter();
    edit->SetOnValidate([](TNumEdit*, double, double& newValue) { newValue = HUGE_VAL; });
    Leave();
    EXPECT_EQ(edit->text(), "6");
}

TEST_F(NumEditTest, SignAndFractionWritersValidate) {
    edit->setText("-2.75");
    edit->SetAllowNegative(false);
    EXPECT_EQ(edit->text(), "2.75");
    edit->SetAllowFloat(false);
    EXPECT_EQ(edit->text(), "3");
}

TEST_F(NumEditTest, TabIntoFieldSelectsCanonicalText) {
    edit->setText("007");
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->text(), "7");
    EXPECT_EQ(edit->selectedText(), "7");
}

}  // namespace
