/*
 * Exercises the variant edit dialog together with the text conversions beneath it. The first tests
 * call the type list, TextToVariant and the error messages directly; the later ones open a
 * TdlgVariant on a VARIANT and check what it shows and what it writes back. Execute blocks while
 * the dialog is open, so each test arms its callbacks and message box answers first, then calls
 * Execute, then inspects the value. The tables run one body over many values, and a Var owns each
 * variant, so strings and arrays are released even when an assertion ends a test early.
 */
#include "editor/FormVariant.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

#include "components/MEditor.h"
#include "dialog_driver.h"
#include "editor/VariantText.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace {

// A VARIANT owned by the test.
struct Var {
    // VariantInit sets the type to VT_EMPTY, which gives the destructor's VariantClear a valid
    // type to act on even if the test never stores a value.
    Var() { VariantInit(&v); }
    ~Var() { VariantClear(&v); }
    // A copy would hold the same BSTR or array pointer, and both destructors would then free it.
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    VARIANT v;
};

// Clears the old content first, so a string already held is freed. The length is passed
// explicitly, so zeros inside the text and unpaired surrogates reach the BSTR as they are.
void SetBstr(VARIANT& v, std::u16string_view text) {
    VariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Takes the length from the BSTR itself and not from a terminator, so a zero character inside does
// not cut the result. The variant must hold a VT_BSTR.
std::u16string BstrOf(const VARIANT& v) { return std::u16string(v.bstrVal, SysStringLen(v.bstrVal)); }

// The value bytes of a non-owning variant (its type and the 16 bytes after).
bool SameScalar(const VARIANT& a, const VARIANT& b) {
    // Compares the type and the eight bytes of llVal as bits, not as numbers: a NaN equals itself
    // if its payload is kept, and -0.0 differs from 0.0. For a VT_BSTR this would compare
    // pointers, so strings need their own comparison.
    return a.vt == b.vt && std::memcmp(&a.llVal, &b.llVal, sizeof a.llVal) == 0;
}

TEST(VarTypeListTest, MapsBothWays) {
    const char* const texts[] = {"VT_EMPTY", "VT_NULL", "VT_I2 (SmallInt)", "VT_I4 (Integer)", "VT_R4 (Single)",
                                 "VT_R8 (Double)", "VT_CY (Currency)", "VT_DATE", "VT_BSTR", "VT_BOOL",
                                 "VT_UI1 (Byte)"};
    // Positions and type codes part ways after VT_BSTR: 9 and 10 are not in the list, so VT_BOOL,
    // code 11, sits at position 9, and VT_UI1, code 17, at position 10.
    const VARTYPE types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 17};
    for (int i = 0; i < kVarTypeCount; ++i) {
        EXPECT_STREQ(kVarTypes[i].Text, texts[i]);
        EXPECT_EQ(kVarTypes[i].Type, types[i]);
        // The reverse lookup must give back the same position, so reordering the list without the
        // expectations here fails.
        EXPECT_EQ(VarTypeIndex(types[i]), i);
    }
    // The lookup takes the whole type code. VT_ARRAY | VT_UI1 and VT_BYREF | VT_I4 have no
    // position although VT_UI1 and VT_I4 alone are listed, because the flags are not stripped.
    for (VARTYPE vt : {VT_DISPATCH, VT_ERROR, VT_DECIMAL, VT_I8, VARTYPE(VT_ARRAY | VT_UI1), VARTYPE(VT_BYREF | VT_I4)})
        EXPECT_FALSE(VarTypeIndex(vt)) << vt;
}

// Converting a text to each type: the runtime's rules and the dialog's
// message for a refusal.
struct ToVariantCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char16_t* text;
    VARTYPE vt;
    HRESULT expectedHr;
    // Looks at the converted value after a success. It may be null when the resulting type is all
    // there is to check, as for VT_NULL, and it is not called for a refusal.
    std::function<void(const VARIANT&)> check;
};

// GoogleTest finds this by the argument's type and prints the case's name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const ToVariantCase& c, std::ostream* os) { *os << c.name; }

class TextToVariantTest : public ::testing::TestWithParam<ToVariantCase> {};

TEST_P(TextToVariantTest, ConvertsOrRefuses) {
    const ToVariantCase& c = GetParam();
    // Starts as VT_EMPTY, which lets the refusal branch below see whether the conversion touched
    // its output.
    Var result;
    EXPECT_EQ(TextToVariant(QString::fromUtf16(c.text), c.vt, &result.v), c.expectedHr);
    if (SUCCEEDED(c.expectedHr)) {
        EXPECT_EQ(result.v.vt, c.vt);
        if (c.check) c.check(result.v);
    } else {
        // A refused conversion must not leave a half-written result, such as the target type with
        // no value behind it.
        EXPECT_EQ(result.v.vt, VT_EMPTY) << "left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextToVariantTest,
    ::testing::Values(
        ToVariantCase{"I2", u"-123", VT_I2, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.iVal, -123); }},
        ToVariantCase{"I2Overflow", u"40000", VT_I2, DISP_E_OVERFLOW, nullptr},
        ToVariantCase{"I4", u"42", VT_I4, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.lVal, 42); }},
        ToVariantCase{"I4NotANumber", u"abc", VT_I4, DISP_E_TYPEMISMATCH, nullptr},
        ToVariantCase{"R4", u"1.5", VT_R4, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.fltVal, 1.5f); }},
        ToVariantCase{"R8", u"0.30000000000000004", VT_R8, S_OK,
                      [](const VARIANT& v) { EXPECT_EQ(v.dblVal, 0.30000000000000004); }},
        ToVariantCase{"R8Exponent", u"1E20", VT_R8, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.dblVal, 1E20); }},
        ToVariantCase{"CY", u"12.34", VT_CY, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.cyVal.int64, 123400); }},
        ToVariantCase{"Date", u"2024-02-29", VT_DATE, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.date, 45351.0); }},
        ToVariantCase{"DateNotADate", u"someday", VT_DATE, DISP_E_TYPEMISMATCH, nullptr},
        ToVariantCase{"BstrNonLatin", u"Ωмега 日本", VT_BSTR, S_OK,
                      [](const VARIANT& v) { EXPECT_EQ(BstrOf(v), u"Ωмега 日本"); }},
        ToVariantCase{"BstrEmpty", u"", VT_BSTR, S_OK, [](const VARIANT& v) { EXPECT_EQ(SysStringLen(v.bstrVal), 0u); }},
        ToVariantCase{"BoolTrue", u"True", VT_BOOL, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.boolVal, -1); }},
        ToVariantCase{"BoolMinusOne", u"-1", VT_BOOL, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.boolVal, -1); }},
        ToVariantCase{"BoolWord", u"abc", VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
        ToVariantCase{"UI1", u"255", VT_UI1, S_OK, [](const VARIANT& v) { EXPECT_EQ(v.bVal, 255); }},
        ToVariantCase{"UI1Negative", u"-1", VT_UI1, DISP_E_OVERFLOW, nullptr},
        ToVariantCase{"NullFromAnyText", u"x", VT_NULL, S_OK, nullptr},
        ToVariantCase{"EmptyFromAnyText", u"x", VT_EMPTY, S_OK, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariantErrorMessageTest, NamesRefusedCoercion) {
    EXPECT_EQ(VariantErrorMessage(DISP_E_TYPEMISMATCH), "Invalid variant type conversion");
    EXPECT_EQ(VariantErrorMessage(DISP_E_OVERFLOW), "The value is out of range for the type it is converted to.");
    // The exception carries the same text as the function, so a caller that catches it can show
    // what() directly.
    EXPECT_STREQ(EVariantError(DISP_E_TYPEMISMATCH).what(), "Invalid variant type conversion");
}

TEST(FormVariantTest, NewDialogAsLaidOut) {
    TdlgVariant dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Variant");
    EXPECT_EQ(dialog.Label1()->text(), "VarType:");
    EXPECT_EQ(dialog.cbVarType()->objectName(), "cbVarType");
    // With no free typing in the box, the type can only be one from the list.
    EXPECT_FALSE(dialog.cbVarType()->isEditable());
    ASSERT_EQ(dialog.cbVarType()->count(), kVarTypeCount);
    // Position 9 in the list, not type code 9; VT_BOOL's code is 11.
    EXPECT_EQ(dialog.cbVarType()->itemText(9), "VT_BOOL");
    EXPECT_EQ(dialog.Edit()->objectName(), "Edit");
    EXPECT_EQ(dialog.Edit()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(dialog.Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(dialog.Edit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    // The dialog is not shown yet, so this is the widget that will get the keyboard when it opens.
    // The tests that type straight into the editor match that start.
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit());
}

// What the dialog shows for a value on entry.
struct ShowCase {
    const char* name;
    // Fills a variant that Var has just initialised, so an empty body stands for VT_EMPTY.
    std::function<void(VARIANT&)> make;
    // Position in the type box. For a type the list lacks it is 8, VT_BSTR, because the dialog
    // falls back to text.
    int expectedIndex;
    QString expectedText;
    bool expectsUnsupportedMessage;
};

void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }

class FormVariantShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(FormVariantShowTest, SelectsTypeAndShowsText) {
    const ShowCase& c = GetParam();
    Var value;
    c.make(value.v);
    TdlgVariant dialog;
    QString message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Armed before Execute, because the message comes up inside that call and would otherwise wait
    // for a click. Cases with a listed type expect no message and arm nothing.
    if (c.expectsUnsupportedMessage) AnswerMessageBox(&message, &icon);
    // The checks run while Execute holds the dialog open, the only time the filled-in controls can
    // be seen as the user sees them.
    WhenModal(&dialog, [&] {
        EXPECT_EQ(dialog.cbVarType()->currentIndex(), c.expectedIndex);
        EXPECT_EQ(dialog.Edit()->toPlainText(), c.expectedText);
        // Escape ends the dialog, so Execute returns and reports false.
        QTest::keyClick(dialog.Edit(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog.Execute(value.v));
    if (c.expectsUnsupportedMessage) {
        EXPECT_EQ(message, "Unsupported variant type.  Using VT_BSTR instead.");
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
}

// Enter in the editor: a new line in a text, OK for any other type.
TEST(FormVariantTest, EnterIsANewLineInATextAndOKOtherwise) {
    // Both rounds start from the integer 1 and differ only in the type chosen, so the meaning of
    // Enter depends on the current choice in the box and not on the type the value came with.
    for (const bool text : {true, false}) {
        Var value;
        value.v.vt = VT_I4;
        value.v.lVal = 1;
        TdlgVariant dialog;
        WhenModal(&dialog, [&] {
            dialog.cbVarType()->setCurrentIndex(text ? kBstrIndex : 3);
            // Puts the cursor behind the "1". From the start of the text the new line would land
            // before it and give "\n1".
            QTest::keyClick(dialog.Edit(), Qt::Key_End);
            QTest::keyClick(dialog.Edit(), Qt::Key_Return);
            if (text) {
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(dialog.Edit()->toPlainText(), QStringLiteral("1\n"));
                // Return only added a line, so the dialog is still open and needs the button to
                // end. In the other round Return itself confirms, and a click here would come too
                // late.
                dialog.OKBtn()->click();
            }
        });
        ASSERT_TRUE(dialog.Execute(value.v)) << text;
        if (text) {
            ASSERT_EQ(value.v.vt, VT_BSTR);
            EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(value.v.bstrVal)), QStringLiteral("1\n"));
        } else {
            EXPECT_EQ(value.v.vt, VT_I4);
            EXPECT_EQ(value.v.lVal, 1);
        }
    }
}

// The message for a type the list lacks appears where the dialog appears:
// centred on the screen, not at the corner of a dialog not shown yet.
TEST(FormVariantTest, UnsupportedTypeMessageIsCentredWhereTheDialogIs) {
    Var value;
    value.v.vt = VT_I8;
    value.v.llVal = 5;
    TdlgVariant dialog;
    QPoint boxCentre;
    QPoint dialogCentre;
    // Polls from inside the event loops that Execute runs, because the message box opens and
    // closes there, before the dialog's own callback can see it.
    auto* timer = new QTimer(&dialog);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, &dialog, [&] {
        // Waits for the box to be visible, since its geometry is only meaningful once it is
        // placed. After the box closes, the active modal widget is the dialog, the cast gives null
        // and later ticks do nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box != nullptr && box->isVisible()) {
            boxCentre = box->frameGeometry().center();
            // Closing the box lets Execute go on and show the dialog, whose centre is taken next.
            box->buttons().first()->click();
        }
    });
    timer->start();
    WhenModal(&dialog, [&] {
        dialogCentre = dialog.frameGeometry().center();
        QTest::keyClick(dialog.Edit(), Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog.Execute(value.v));
    // A default point means the timer never met a message box, so there would be nothing to
    // compare.
    ASSERT_NE(boxCentre, QPoint());
    // The distance is the sum of the horizontal and vertical offsets. Centres are whole pixels, so
    // an odd and an even size can differ by one in each direction, 2 in all.
    EXPECT_LE((boxCentre - dialogCentre).manhattanLength(), 2)
        << boxCentre.x() << "," << boxCentre.y() << " against " << dialogCentre.x() << "," << dialogCentre.y();
}

// Expected positions are those of the type list. The text shown may hold less than the value:
// 0.30000000000000004 appears as "0.3", and a true Boolean appears as "-1", not as a word. VT_I8
// and VT_DECIMAL have a text but no entry in the list, so they appear under VT_BSTR at position 8
// after the message.
INSTANTIATE_TEST_SUITE_P(
    Values, FormVariantShowTest,
    ::testing::Values(
        ShowCase{"Empty", [](VARIANT&) {}, 0, "", false},
        ShowCase{"Null", [](VARIANT& v) { v.vt = VT_NULL; }, 1, "", false},
        ShowCase{"I4", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 42; }, 3, "42", false},
        ShowCase{"R8", [](VARIANT& v) { v.vt = VT_R8; v.dblVal = 0.30000000000000004; }, 5, "0.3", false},
        ShowCase{"UI1", [](VARIANT& v) { v.vt = VT_UI1; v.bVal = 200; }, 10, "200", false},
        ShowCase{"BoolTrue", [](VARIANT& v) { v.vt = VT_BOOL; v.boolVal = -1; }, 9, "-1", false},
        ShowCase{"BstrNonLatin", [](VARIANT& v) { SetBstr(v, u"Ωмега 日本"); }, 8, QString::fromUtf16(u"Ωмега 日本"),
                 false},
        ShowCase{"I8Unsupported", [](VARIANT& v) { v.vt = VT_I8; v.llVal = -5; }, 8, "-5", true},
        ShowCase{"DecimalUnsupported",
                 [](VARIANT& v) {
                     // In a VARIANT the decimal overlays the whole structure, its first two bytes
                     // being the type. Zeroing it therefore has to come before the type is set, or
                     // the variant would turn back into VT_EMPTY.
                     v.decVal = DECIMAL{};
                     v.vt = VT_DECIMAL;
                     v.decVal.scale = 1;
                     // The value is Lo64 divided by ten to the power of scale: 15 with scale 1 is
                     // 1.5.
                     v.decVal.Lo64 = 15;
                 },
                 8, "1.5", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Values without a text: the unsupported-type message, then the error, and
// the dialog is never shown.
class FormVariantNoTextTest : public ::testing::TestWithParam<VARTYPE> {};

TEST_P(FormVariantNoTextTest, ThrowsBeforeShowing) {
    Var value;
    value.v.vt = GetParam();
    // The array type needs a real array of three bytes behind it, because Var's destructor will
    // destroy whatever parray points to.
    if (GetParam() & VT_ARRAY) value.v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    TdlgVariant dialog;
    QString message;
    // Only the message box is answered. No callback is armed for the dialog, since Execute throws
    // before showing it.
    AnswerMessageBox(&message);
    EXPECT_THROW(dialog.Execute(value.v), EVariantError);
    EXPECT_EQ(message, "Unsupported variant type.  Using VT_BSTR instead.");
    EXPECT_FALSE(dialog.isVisible());
    // The exception must leave the caller's value as it was, including its type.
    EXPECT_EQ(value.v.vt, GetParam()) << "left alone";
}

INSTANTIATE_TEST_SUITE_P(Types, FormVariantNoTextTest, ::testing::Values(VARTYPE(VT_ARRAY | VT_UI1), VT_ERROR));

// Confirming without a change returns the value itself, bit for bit.
struct UnchangedCase {
    const char* name;
    std::function<void(VARIANT&)> make;
};

void PrintTo(const UnchangedCase& c, std::ostream* os) { *os << c.name; }

class FormVariantUnchangedTest : public ::testing::TestWithParam<UnchangedCase> {};

// Keeps the original in one variant and passes a copy through the dialog, because Execute writes
// its result into the variant it was given.
TEST_P(FormVariantUnchangedTest, OKReturnsExactCopy) {
    Var given;
    GetParam().make(given.v);
    Var value;
    // VariantCopy duplicates a string, so the comparison below is between separate buffers and
    // cannot pass merely because both share one.
    ASSERT_EQ(VariantCopy(&value.v, &given.v), S_OK);
    TdlgVariant dialog;
    WhenModal(&dialog, [&] { QTest::mouseClick(dialog.OKBtn(), Qt::LeftButton); });
    EXPECT_TRUE(dialog.Execute(value.v));
    // Strings are compared by byte length and content, since their pointers may differ. The length
    // check comes with the memcmp, which alone would miss extra characters at the end.
    if (given.v.vt == VT_BSTR) {
        EXPECT_EQ(value.v.vt, VT_BSTR);
        EXPECT_EQ(SysStringByteLen(value.v.bstrVal), SysStringByteLen(given.v.bstrVal));
        EXPECT_EQ(std::memcmp(value.v.bstrVal, given.v.bstrVal, SysStringByteLen(given.v.bstrVal)), 0);
    } else {
        EXPECT_TRUE(SameScalar(value.v, given.v));
    }
}

// Overwrites type and value without clearing, so the variant must not own a string or an array at
// that point.
void MakeR8(VARIANT& v, double d) {
    v.vt = VT_R8;
    v.dblVal = d;
}

// These values would not survive a trip through the editor's text. The first is shown as "0.3" and
// would come back as a different double; the NaN has payload bits, minus zero has a sign, and the
// date has a fraction of a second. The string of six units, a, CR, LF, b, zero, c, has an explicit
// length because a plain literal would end at the zero. An untouched value must therefore be
// returned itself and not converted back from what is shown.
INSTANTIATE_TEST_SUITE_P(
    Values, FormVariantUnchangedTest,
    ::testing::Values(
        UnchangedCase{"R8PointThreeAndABit", [](VARIANT& v) { MakeR8(v, 0.30000000000000004); }},
        UnchangedCase{"R8NaN", [](VARIANT& v) { MakeR8(v, std::bit_cast<double>(0x7FF8000000000042ULL)); }},
        UnchangedCase{"R8PlusInfinity", [](VARIANT& v) { MakeR8(v, std::numeric_limits<double>::infinity()); }},
        UnchangedCase{"R8MinusInfinity", [](VARIANT& v) { MakeR8(v, -std::numeric_limits<double>::infinity()); }},
        UnchangedCase{"R8Denormal", [](VARIANT& v) { MakeR8(v, std::numeric_limits<double>::denorm_min()); }},
        UnchangedCase{"R8MinusZero", [](VARIANT& v) { MakeR8(v, -0.0); }},
        UnchangedCase{"R4Third", [](VARIANT& v) { v.vt = VT_R4; v.fltVal = 1.0f / 3; }},
        UnchangedCase{"DateWithSeconds", [](VARIANT& v) { v.vt = VT_DATE; v.date = 45351.123456789; }},
        UnchangedCase{"Null", [](VARIANT& v) { v.vt = VT_NULL; }},
        UnchangedCase{"Empty", [](VARIANT&) {}},
        UnchangedCase{"BstrNonLatin", [](VARIANT& v) { SetBstr(v, u"Ωмега 日本 \U0001F600"); }},
        UnchangedCase{"BstrCrLfAndZero", [](VARIANT& v) { SetBstr(v, std::u16string_view(u"a\r\nb\0c", 6)); }},
        UnchangedCase{"BstrLoneSurrogate", [](VARIANT& v) { SetBstr(v, std::u16string_view(u"x\xD800y", 3)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The user changes type or text.
struct EditCase {
    const char* name;
    std::function<void(VARIANT&)> make;
    // Plays the user while the dialog is open. It has to end the dialog on its last step, or
    // Execute would not return.
    std::function<void(TdlgVariant&)> act;
    bool expectedResult;
    // Runs after a cancel as well, where it confirms that the caller's value was kept.
    std::function<void(const VARIANT&)> check;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class FormVariantUserTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(FormVariantUserTest, ConvertsOnOK) {
    const EditCase& c = GetParam();
    Var value;
    c.make(value.v);
    TdlgVariant dialog;
    QString unsupported;
    // Only a type outside the list brings up a message on entry. Messages about a refused
    // conversion are answered by the case's own action.
    if (!VarTypeIndex(value.v.vt)) AnswerMessageBox(&unsupported);
    WhenModal(&dialog, [&] { c.act(dialog); });
    EXPECT_EQ(dialog.Execute(value.v), c.expectedResult);
    c.check(value.v);
}

// Typing replaces the selection, so the new text takes the place of the old instead of being added
// to it.
void Retype(TdlgVariant& d, const QString& text) {
    d.Edit()->selectAll();
    TypeText(d.Edit(), text);
}

// Goes through the keyboard as a user would: Home selects position 0, then each Down moves one
// further, so 8 presses reach VT_BSTR. The assertion leaves only this helper when it fails; the
// calling action carries on.
void ChooseType(TdlgVariant& d, int index) {
    d.cbVarType()->setFocus();
    QTest::keyClick(d.cbVarType(), Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(d.cbVarType(), Qt::Key_Down);
    ASSERT_EQ(d.cbVarType()->currentIndex(), index);
}

void ClickOK(TdlgVariant& d) { QTest::mouseClick(d.OKBtn(), Qt::LeftButton); }

INSTANTIATE_TEST_SUITE_P(
    Actions, FormVariantUserTest,
    ::testing::Values(
        EditCase{"RetypeI4", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 42; },
                 [](TdlgVariant& d) {
                     Retype(d, "-7");
                     ClickOK(d);
                 },
                 true, [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_I4); EXPECT_EQ(v.lVal, -7); }},
        EditCase{"I4ToBstr", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 42; },
                 [](TdlgVariant& d) {
                     // Position 8 is VT_BSTR. Changing the type leaves the text alone, so the
                     // integer 42 becomes the string "42".
                     ChooseType(d, 8);
                     ClickOK(d);
                 },
                 true, [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_BSTR); EXPECT_EQ(BstrOf(v), u"42"); }},
        EditCase{"TypedNonLatinBstr", [](VARIANT& v) { SetBstr(v, u"x"); },
                 [](TdlgVariant& d) {
                     Retype(d, QString::fromUtf16(u"Ωмега 日本"));
                     ClickOK(d);
                 },
                 true, [](const VARIANT& v) { EXPECT_EQ(BstrOf(v), u"Ωмега 日本"); }},
        EditCase{"EnterStartsNewLine", [](VARIANT& v) { SetBstr(v, u"a"); },
                 [](TdlgVariant& d) {
                     d.Edit()->moveCursor(QTextCursor::End);
                     // The new line reaches the string as a single "\n", not as a carriage return
                     // and line feed.
                     QTest::keyClick(d.Edit(), Qt::Key_Return);
                     QTest::keyClicks(d.Edit(), "b");
                     ClickOK(d);
                 },
                 true, [](const VARIANT& v) { EXPECT_EQ(BstrOf(v), u"a\nb"); }},
        EditCase{"R8EditedFromText", [](VARIANT& v) { MakeR8(v, 0.1); },
                 [](TdlgVariant& d) {
                     // Once the text is edited, the result comes from the text and no longer from
                     // the original 0.1.
                     Retype(d, "2.5E-3");
                     ClickOK(d);
                 },
                 true, [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_R8); EXPECT_EQ(v.dblVal, 2.5E-3); }},
        EditCase{"BoolRefusedStaysOpenThenCancel", [](VARIANT& v) { SetBstr(v, u"abc"); },
                 [](TdlgVariant& d) {
                     ChooseType(d, 9);
                     QString message;
                     // Has to be armed before the click, because the message is shown and answered
                     // inside it. That is also why a local string can receive the text.
                     AnswerMessageBox(&message);
                     ClickOK(d);
                     EXPECT_EQ(message,
                               "Error converting variant data to specified type:\r\nInvalid variant type conversion");
                     // A refusal keeps the dialog open with the chosen type and the text as
                     // entered, so the user can correct either.
                     EXPECT_TRUE(d.isVisible());
                     EXPECT_EQ(d.cbVarType()->currentIndex(), 9);
                     EXPECT_EQ(d.Edit()->toPlainText(), "abc");
                     QTest::mouseClick(d.CancelBtn(), Qt::LeftButton);
                 },
                 false, [](const VARIANT& v) { EXPECT_EQ(BstrOf(v), u"abc"); }},
        EditCase{"OverflowRefusedThenFixed", [](VARIANT& v) { v.vt = VT_UI1; v.bVal = 1; },
                 [](TdlgVariant& d) {
                     // 300 is above the 255 a VT_UI1 can hold, so OK is refused; the second
                     // attempt with 30 goes through in the same dialog.
                     Retype(d, "300");
                     QString message;
                     AnswerMessageBox(&message);
                     ClickOK(d);
                     EXPECT_EQ(message, "Error converting variant data to specified type:\r\n"
                                        "The value is out of range for the type it is converted to.");
                     Retype(d, "30");
                     ClickOK(d);
                 },
                 true, [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_UI1); EXPECT_EQ(v.bVal, 30); }},
        EditCase{"UnsupportedBecomesBstr",
                 [](VARIANT& v) { v.vt = VT_I8; v.llVal = 1LL << 40; },
                 [](TdlgVariant& d) { ClickOK(d); }, true,
                 [](const VARIANT& v) { EXPECT_EQ(v.vt, VT_BSTR); EXPECT_EQ(BstrOf(v), u"1099511627776"); }},
        EditCase{"EscapeKeepsValue", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 42; },
                 [](TdlgVariant& d) {
                     // Text is changed before cancelling, so the check would catch an edit written
                     // to the value as it is typed.
                     Retype(d, "1");
                     QTest::keyClick(d.Edit(), Qt::Key_Escape);
                 },
                 false, [](const VARIANT& v) { EXPECT_EQ(v.lVal, 42); }},
        EditCase{"CloseWindowKeepsValue", [](VARIANT& v) { v.vt = VT_I4; v.lVal = 42; },
                 [](TdlgVariant& d) {
                     Retype(d, "1");
                     // Closing the window counts as Cancel: Execute returns false and the typed
                     // "1" is dropped.
                     CloseByTitleBar(&d);
                 },
                 false, [](const VARIANT& v) { EXPECT_EQ(v.lVal, 42); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
