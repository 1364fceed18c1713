/*
 * Tests the string dialog, which edits a byte string as text, together with the functions that
 * convert between the two. A user test registers its action with WhenModal, calls Execute, which
 * blocks until the action closes the dialog, and compares the bytes that come back. Text left
 * alone must return the original bytes, while edited text is rebuilt from the editor with CR LF
 * line ends and a question mark for each character the code page lacks. The last tests call the
 * conversions directly, without a dialog.
 */
#include "editor/FormString.h"

#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "components/MEditor.h"
#include "dialog_driver.h"

namespace {

using namespace std::string_literals;

// Wrapping is on at the start, so lines can't run past the right edge and the horizontal scroll
// bar is off, while the vertical one is always there.
TEST(FormStringTest, NewDialogAsLaidOut) {
    TdlgString dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit String");
    EXPECT_EQ(dialog.Edit()->objectName(), "Edit");
    EXPECT_EQ(dialog.cbWordWrap()->objectName(), "cbWordWrap");
    EXPECT_EQ(dialog.cbWordWrap()->text(), "&Word Wrap");
    EXPECT_TRUE(dialog.cbWordWrap()->isChecked());
    EXPECT_EQ(dialog.Edit()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(dialog.Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dialog.Edit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_EQ(dialog.CancelBtn()->text(), "&Cancel");
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a fixed-size dialog";
}

// Clicks the box twice, so both directions are checked: the horizontal bar appears without
// wrapping and goes away with it. The vertical bar stays throughout.
TEST(FormStringTest, WordWrapBoxSwitchesScrollBars) {
    TdlgString dialog;
    WhenModal(&dialog, [&] {
        QTest::mouseClick(dialog.cbWordWrap(), Qt::LeftButton);
        EXPECT_EQ(dialog.Edit()->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(dialog.Edit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(dialog.Edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QTest::mouseClick(dialog.cbWordWrap(), Qt::LeftButton);
        EXPECT_TRUE(dialog.cbWordWrap()->isChecked());
        EXPECT_EQ(dialog.Edit()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(dialog.Edit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Ends the modal loop; without it the Execute call below would not return.
        dialog.reject();
    });
    std::string value;
    EXPECT_FALSE(dialog.Execute(value));
}

// Values are std::string and not char pointers because they may hold zero bytes, which would end a
// C string early.
struct StringCase {
    const char* name;
    std::string given;
    std::function<void(TdlgString&)> act;
    bool expectedResult;
    std::string expected;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class FormStringUserTest : public ::testing::TestWithParam<StringCase> {};

// `value` is both input and output; the cancelling cases expect it back exactly as given.
TEST_P(FormStringUserTest, ReturnsTheEditedText) {
    const StringCase& c = GetParam();
    TdlgString dialog;
    std::string value = c.given;
    WhenModal(&dialog, [&] { c.act(dialog); });
    EXPECT_EQ(dialog.Execute(value), c.expectedResult);
    EXPECT_EQ(value, c.expected);
}

// Has the signature of StringCase::act, so the cases that change nothing pass it directly as their
// action.
void ClickOK(TdlgString& d) { QTest::mouseClick(d.OKBtn(), Qt::LeftButton); }

// Moves the cursor first, so the text is appended wherever the cursor stood when the dialog
// opened.
void TypeAtEnd(TdlgString& d, const QString& text) {
    d.Edit()->moveCursor(QTextCursor::End);
    TypeText(d.Edit(), text);
}

// The first three cases hold bytes that a trip through the editor would alter, such as bare line
// feeds and a lone CR, and must come back untouched. The literals with a zero byte need the s
// suffix; without it the string would end after "ab".
INSTANTIATE_TEST_SUITE_P(
    Actions, FormStringUserTest,
    ::testing::Values(
        StringCase{"UnchangedKeepsBareLineFeeds", "one\ntwo\n", ClickOK, true, "one\ntwo\n"},
        StringCase{"UnchangedKeepsZeroByteAndTail", "ab\0cd"s, ClickOK, true, "ab\0cd"s},
        StringCase{"UnchangedKeepsHighBytes", "\x80\x81\xFF\r\n\r", ClickOK, true, "\x80\x81\xFF\r\n\r"},
        StringCase{"EditedLinesEndInCrLf", "one\ntwo",
                   [](TdlgString& d) {
                       // One typed character makes the whole text count as edited, so the old bare
                       // line feed between the lines is also written as CR LF.
                       TypeAtEnd(d, "!");
                       ClickOK(d);
                   },
                   true, "one\r\ntwo!"},
        StringCase{"EnterStartsNewLineTabInsertsTab", "a",
                   [](TdlgString& d) {
                       d.Edit()->moveCursor(QTextCursor::End);
                       // Enter and Tab belong to the editor here: they neither press the default
                       // button nor move the focus, so the result is "a", CR LF, a tab and "b".
                       QTest::keyClick(d.Edit(), Qt::Key_Return);
                       QTest::keyClick(d.Edit(), Qt::Key_Tab);
                       QTest::keyClicks(d.Edit(), "b");
                       EXPECT_TRUE(d.isVisible()) << "Enter stays in the editor";
                       ClickOK(d);
                   },
                   true, "a\r\n\tb"},
        StringCase{"EuroSignTypedIsByte80", "",
                   [](TdlgString& d) {
                       // The euro sign is byte 0x80 in Windows-1252, one byte instead of the three
                       // it takes in UTF-8.
                       TypeAtEnd(d, QString::fromUtf8("5 €"));
                       ClickOK(d);
                   },
                   true, "5 \x80"},
        StringCase{"UnmappableTypedShowsQuestionMark", "x",
                   [](TdlgString& d) {
                       // Neither letter is in the code page, so each becomes its own question
                       // mark, already while the dialog is open.
                       TypeAtEnd(d, QString::fromUtf8("Ωж"));
                       EXPECT_EQ(d.Edit()->toPlainText(), "x??") << "shown before OK as written";
                       ClickOK(d);
                   },
                   true, "x??"},
        StringCase{"UnmappablePastedShowsQuestionMarks", "",
                   [](TdlgString& d) {
                       // The four escaped bytes are one character outside the basic plane, two
                       // UTF-16 units in a QString. The literal is split before the b because a
                       // hex escape would otherwise take it in as another digit.
                       QGuiApplication::clipboard()->setText(QString::fromUtf8("a\xF0\x9F\x98\x80" "b\nc€"));
                       QTest::keyClick(d.Edit(), Qt::Key_V, Qt::ControlModifier);
                       EXPECT_EQ(d.Edit()->toPlainText(), QString::fromUtf8("a?b\nc€"))
                           << "one question mark for a surrogate pair";
                       // The pasted line feed leaves as CR LF, and the euro sign as the single
                       // byte 0x80.
                       ClickOK(d);
                   },
                   true, "a?b\r\nc\x80"},
        StringCase{"CancelKeepsValue", "abc",
                   [](TdlgString& d) {
                       TypeAtEnd(d, "d");
                       QTest::mouseClick(d.CancelBtn(), Qt::LeftButton);
                   },
                   false, "abc"},
        StringCase{"EscapeKeepsValue", "abc",
                   [](TdlgString& d) {
                       TypeAtEnd(d, "d");
                       QTest::keyClick(d.Edit(), Qt::Key_Escape);
                   },
                   false, "abc"},
        StringCase{"CloseWindowKeepsValue", "abc",
                   [](TdlgString& d) {
                       TypeAtEnd(d, "d");
                       CloseByTitleBar(&d);
                   },
                   false, "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes and the text they must turn into; only that direction is tested with these cases.
struct ConversionCase {
    const char* name;
    std::string value;
    QString text;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class AnsiTextTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AnsiTextTest, BytesAndTextCorrespond) {
    EXPECT_EQ(AnsiValueToText(GetParam().value), GetParam().text);
}

// The text with a zero needs the explicit length 3, or fromUtf16 would stop at the zero. Byte 0x81
// has no character in Windows-1252 and maps to the control code U+0081, so it isn't lost.
INSTANTIATE_TEST_SUITE_P(
    Values, AnsiTextTest,
    ::testing::Values(ConversionCase{"Ascii", "abc", "abc"},
                      ConversionCase{"ZeroByteKept", "a\0b"s, QString::fromUtf16(u"a\0b", 3)},
                      ConversionCase{"EuroAndUndefined", "\x80\x81", QString::fromUtf16(u"\u20AC\u0081")},
                      ConversionCase{"Latin1Range", "\xE9\xFF", QString::fromUtf16(u"\u00E9\u00FF")}),
    [](const auto& info) { return std::string(info.param.name); });

// The way back, traced: a stays, the line feed becomes CR LF, b stays, the euro sign becomes 0x80,
// and the Cyrillic letter and the emoji give one question mark each.
TEST(AnsiTextTest, TextBackToBytesWritesCrLfAndQuestionMarks) {
    EXPECT_EQ(TextToAnsiValue(QString::fromUtf16(u"a\nb\u20AC\u0416\U0001F600")), "a\r\nb\x80??");
    EXPECT_EQ(TextToAnsiValue(QString::fromUtf16(u"a\0b", 3)), "a\0b"s);
    // This function only swaps characters and returns text, so the line feed stays a single line
    // feed; the CR LF comes from TextToAnsiValue.
    EXPECT_EQ(WithAnsiCharsOnly(QString::fromUtf16(u"\u00E9\u0416\U0001F600\n")), QString::fromUtf16(u"\u00E9??\n"));
}

}  // namespace
