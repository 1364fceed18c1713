// The main window's value commands driven as a user drives them, on streams
// built for the test: what each dialog shows of the stream, and the stream's
// bytes after OK read back with cfbtool and compared with the value
// encodings; Cancel, Escape and the close box leave the stream alone; a write
// that fails (the file may not grow: the process's file size limit) leaves
// the old value whole; the binary view's refusal of a stream beyond 31 bits;
// and the double-click that each Options choice selects.
#include <signal.h>
#include <sys/resource.h>

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QRadioButton>
#include <ostream>

#include "components/MEditor.h"
#include "components/NumEdit.h"
#include "editor/BinaryRows.h"
#include "editor/HexView.h"
#include "editor/FormBinary.h"
#include "editor/FormBoolean.h"
#include "editor/FormNumber.h"
#include "editor/FormOptions.h"
#include "editor/FormString.h"
#include "editor/FormVariant.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/automation/safearray.h"
#include "platform/base/com_object.h"
#include "tests/editor/dialog_driver.h"
#include "tests/editor/main_window_fixture.h"

namespace {

// Takes ints so that values above 0x7F can stand in the braces without a narrowing error; the cast
// keeps the low eight bits, so 0xFF becomes the byte FF. Zero bytes are kept, as nothing here
// depends on a terminator.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int value : values) bytes.append(static_cast<char>(value));
    return bytes;
}

// What a value dialog shows: "True"/"False" for the Boolean dialog, the
// edit's text for the others, after the selected type for the variant one.
QString Shown(QDialog* dialog) {
    // Each qobject_cast gives null for a dialog of another class, so the first match decides. A
    // dialog of no known class gives "?", which then fails the comparison instead of crashing the
    // test.
    if (auto* boolean = qobject_cast<TdlgBoolean*>(dialog))
        return boolean->rbTrue()->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    if (auto* number = qobject_cast<TdlgNumber*>(dialog)) return number->Edit()->text();
    if (auto* string = qobject_cast<TdlgString*>(dialog)) return string->Edit()->toPlainText();
    if (auto* variant = qobject_cast<TdlgVariant*>(dialog))
        return variant->cbVarType()->currentText() + QStringLiteral(": ") + variant->Edit()->toPlainText();
    return QStringLiteral("?");
}

// Replaces the whole text of an edit (a line or a memo) by typing `text`
// over it.
void TypeOver(QWidget* edit, const QString& text) {
    edit->setFocus();
    // The line edit and the memo both have a selectAll slot but share no base class that declares
    // it, so it is called by name.
    QMetaObject::invokeMethod(edit, "selectAll");
    // Deleting first matters for an empty `text`: typing nothing would leave the selected old text
    // in place, and a case such as StringEmptiedWritesAZeroCount would write "hi" back.
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

// What the user does in the dialog before OK: nothing (an unchanged OK),
// pick a radio button, type a text, or choose a variant type and type.
struct Entry {
    // The kind decides which of the other two fields Enter reads: Text for kText, both for
    // kVariant, neither for the rest.
    enum Kind { kNothing, kTrue, kFalse, kText, kVariant } What = kNothing;
    QString Text;
    // A position in the dialog's type list, not the type number that is written: index 9 gives the
    // type bytes 0B 00 and index 10 gives 11 00. The value -1 marks an entry without a type.
    int VarTypeIndex = -1;
};

// These makers keep the case table readable and fill the fields that a kind does not use with a
// null text and -1.
Entry Nothing() { return {}; }
Entry ChooseTrue() { return {Entry::kTrue, QString(), -1}; }
Entry ChooseFalse() { return {Entry::kFalse, QString(), -1}; }
Entry Type(const QString& text) { return {Entry::kText, text, -1}; }
Entry Variant(int index, const QString& text) { return {Entry::kVariant, text, index}; }

// Carries out an entry in the open dialog but does not close it, so the caller decides when OK is
// pressed; FailedWriteTest lowers the file size limit between the two. The Boolean and variant
// kinds need a dialog of their own class, since their casts are used unchecked.
void Enter(QDialog* dialog, const Entry& entry) {
    switch (entry.What) {
    case Entry::kNothing:
        break;
    case Entry::kTrue:
        QTest::mouseClick(qobject_cast<TdlgBoolean*>(dialog)->rbTrue(), Qt::LeftButton);
        break;
    case Entry::kFalse:
        QTest::mouseClick(qobject_cast<TdlgBoolean*>(dialog)->rbFalse(), Qt::LeftButton);
        break;
    case Entry::kText:
        // Number and string dialogs share kText; the cast that does not fit gives null and its
        // line is skipped.
        if (auto* number = qobject_cast<TdlgNumber*>(dialog)) TypeOver(number->Edit(), entry.Text);
        if (auto* string = qobject_cast<TdlgString*>(dialog)) TypeOver(string->Edit(), entry.Text);
        break;
    case Entry::kVariant: {
        auto* variant = qobject_cast<TdlgVariant*>(dialog);
        variant->cbVarType()->setCurrentIndex(entry.VarTypeIndex);
        TypeOver(variant->Edit(), entry.Text);
        break;
    }
    }
}

// The OK button of a value dialog.
QPushButton* OkOf(QDialog* dialog) { return dialog->findChild<QPushButton*>(QStringLiteral("OKBtn")); }

// One row of the table below: a command, the stream before it, what its dialog shows, what the
// user enters and the exact bytes afterwards.
struct ValueCase {
    const char* Name;
    // A pointer to member, because the table is built before any window exists; the tests apply it
    // to the current Window.
    QAction* TfrmMain::*Command;
    const char* Dialog;  // the class of the dialog the command shows
    QByteArray Before;   // the stream's content
    // A null QString() means that the text is not checked, while "" means that the dialog must
    // show nothing. The two unchanged doubles use the null form.
    QString Shown;       // what the dialog shows of it (Shown above)
    Entry Input;
    QByteArray After;  // the stream's content after OK
};

// GoogleTest finds this overload through the argument's type and prints the case's name in
// messages instead of a dump of the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.Name; }

// Sixteen bytes, longer than the values written over it, so a write that forgot to cut the stream
// would leave a tail behind. It and the two constants below must stay above kValueCases, which
// copies them while it is initialized.
const QByteArray kOldText("some old content");
// One bit above the double nearest to 0.3, whose last byte in this order would be 33 instead of
// 34. Shown with fewer than 17 digits it reads as 0.3, so rewriting it from such a text would
// change the stream.
const QByteArray kPointThree = Bytes({0x34, 0x33, 0x33, 0x33, 0x33, 0x33, 0xD3, 0x3F});  // 0.30000000000000004
// A NaN with the sign bit set and a 1 in its lowest bit. Text such as "nan" cannot carry these
// bits, so an unchanged OK has to keep the original value rather than parse the edit.
const QByteArray kNegativeNaN = Bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xFF});

// Expected bytes are little-endian. Currency 1.5 is 1.5 * 10000 = 15000 = 0x3A98, hence 98 3A. The
// BSTR "ab" counts 6 bytes: two characters and a terminator of two bytes each. The string "Hello"
// is a four-byte count of 5 and then five bytes, nine in total. FailedWriteTest picks rows by
// index (2, 3, 7, 11, 20 and 21), so a row inserted in the middle changes which cases it runs; add
// new rows at the end or adjust those indexes.
const ValueCase kValueCases[] = {
    {"BooleanEmptyShowsFalseTrueWritesOne", &TfrmMain::actEditBoolean, "TdlgBoolean", "", "False", ChooseTrue(),
     Bytes({0x01})},
    {"BooleanAnyNonZeroByteShowsTrueAndRewritesOne", &TfrmMain::actEditBoolean, "TdlgBoolean", Bytes({0x02, 0x07}),
     "True", Nothing(), Bytes({0x01})},
    {"BooleanFalseCutsTheLongerOldContent", &TfrmMain::actEditBoolean, "TdlgBoolean", kOldText, "True",
     ChooseFalse(), Bytes({0x00})},
    {"LongEmptyShowsZeroFiveWritesFourBytes", &TfrmMain::actEditLong, "TdlgNumber", "", "0", Type("5"),
     Bytes({0x05, 0x00, 0x00, 0x00})},
    {"LongMinusTwoIsTwosComplement", &TfrmMain::actEditLong, "TdlgNumber", Bytes({0x07, 0x00, 0x00, 0x00}), "7",
     Type("-2"), Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
    {"LongOfAStringValueIsItsCountAndCutsTheText", &TfrmMain::actEditLong, "TdlgNumber",
     Bytes({0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}), "3", Nothing(), Bytes({0x03, 0x00, 0x00, 0x00})},
    {"LongShortStreamShowsZero", &TfrmMain::actEditLong, "TdlgNumber", Bytes({0x05, 0x00}), "0", Nothing(),
     Bytes({0x00, 0x00, 0x00, 0x00})},
    {"DoubleOneAndAHalf", &TfrmMain::actEditDouble, "TdlgNumber", "", "0", Type("1.5"),
     Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})},
    {"DoubleUnchangedKeepsEveryBitOfPointThree", &TfrmMain::actEditDouble, "TdlgNumber", kPointThree, QString(),
     Nothing(), kPointThree},
    {"DoubleUnchangedKeepsANaNPayload", &TfrmMain::actEditDouble, "TdlgNumber", kNegativeNaN, QString(), Nothing(),
     kNegativeNaN},
    {"StringAbcUnchangedRewritesTheSevenBytes", &TfrmMain::actEditString, "TdlgString",
     Bytes({0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}), "abc", Nothing(), Bytes({0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'})},
    {"StringEmptyStreamShowsNothingAndTakesAText", &TfrmMain::actEditString, "TdlgString", "", "", Type("Hello"),
     QByteArray("\x05\x00\x00\x00Hello", 9)},
    {"StringEmptiedWritesAZeroCount", &TfrmMain::actEditString, "TdlgString", QByteArray("\x02\x00\x00\x00hi", 6),
     "hi", Type(""), Bytes({0x00, 0x00, 0x00, 0x00})},
    {"StringIsWindows1252", &TfrmMain::actEditString, "TdlgString", "", "", Type(QStringLiteral("caf\u00e9 \u20ac")),
     Bytes({0x06, 0x00, 0x00, 0x00, 'c', 'a', 'f', 0xE9, ' ', 0x80})},
    {"StringCutAtAZeroByte", &TfrmMain::actEditString, "TdlgString", Bytes({0x03, 0x00, 0x00, 0x00, 'a', 0x00, 'b'}),
     "a", Nothing(), Bytes({0x01, 0x00, 0x00, 0x00, 'a'})},
    {"VariantEmptyStreamIsEmptyAndTakesAnI4", &TfrmMain::actEditVariant, "TdlgVariant", "", "VT_EMPTY: ",
     Variant(3, "5"), Bytes({0x03, 0x00, 0x05, 0x00, 0x00, 0x00})},
    {"VariantI4UnchangedRewritesItsSixBytes", &TfrmMain::actEditVariant, "TdlgVariant",
     Bytes({0x03, 0x00, 0x2A, 0x00, 0x00, 0x00}), "VT_I4 (Integer): 42", Nothing(),
     Bytes({0x03, 0x00, 0x2A, 0x00, 0x00, 0x00})},
    {"VariantBoolTrueIsFFFF", &TfrmMain::actEditVariant, "TdlgVariant", "", "VT_EMPTY: ", Variant(9, "True"),
     Bytes({0x0B, 0x00, 0xFF, 0xFF})},
    {"VariantR8One", &TfrmMain::actEditVariant, "TdlgVariant", "", "VT_EMPTY: ", Variant(5, "1"),
     Bytes({0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F})},
    {"VariantCurrencyCountsTenThousandths", &TfrmMain::actEditVariant, "TdlgVariant", "", "VT_EMPTY: ",
     Variant(6, "1.5"), Bytes({0x06, 0x00, 0x98, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
    {"VariantBstrIsUtf16WithATerminator", &TfrmMain::actEditVariant, "TdlgVariant", "", "VT_EMPTY: ",
     Variant(8, "ab"), Bytes({0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 'a', 0x00, 'b', 0x00, 0x00, 0x00})},
    {"VariantEmptyIsAnEmptyText", &TfrmMain::actEditVariant, "TdlgVariant", kOldText, QString(), Variant(0, ""),
     Bytes({0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00})},
    {"VariantUI1IsOneByte", &TfrmMain::actEditVariant, "TdlgVariant", "", "VT_EMPTY: ", Variant(10, "200"),
     Bytes({0x11, 0x00, 0xC8})},
};

// Adds the parameter through WithParamInterface because MainWindowTest already brings the
// GoogleTest base class.
class ValueCommandTest : public MainWindowTest, public ::testing::WithParamInterface<ValueCase> {
protected:
    // Opens a file whose root holds the stream "v" with the case's old
    // content and selects its row.
    QString OpenWithStream(const QString& name, const QByteArray& content) {
        // The second stream is a witness: the tests read it back after the command to see that the
        // write did not reach a neighbour.
        const QString file = Build(name, {{QStringLiteral("v"), content}, {QStringLiteral("other"), "untouched"}});
        Show(file);
        Click(Tree(), Root());
        Click(List(), Row("v"));
        return file;
    }
};

// The dialog's text is captured before anything is entered, then OK is clicked inside the handler.
// The result is checked twice, in the row while the file is open and in the file after closing.
TEST_P(ValueCommandTest, OkWritesExactlyTheEncodedValue) {
    const ValueCase& c = GetParam();
    const QString file = OpenWithStream(QStringLiteral("value.cfb"), c.Before);
    QString shown;
    // The handler runs inside trigger() below, so the locals it captures by reference are still
    // alive and `shown` is filled when trigger() returns.
    Boxes.OnDialog = [&](QDialog* dialog) {
        shown = Shown(dialog);
        Enter(dialog, c.Input);
        OkOf(dialog)->click();
    };
    (Window.get()->*c.Command)->trigger();
    EXPECT_EQ(Boxes.Dialogs, QStringList{c.Dialog});
    // No message box may have appeared: a refused or failed write would leave its text here.
    EXPECT_TRUE(Boxes.Take().isEmpty());
    if (!c.Shown.isNull()) {
        EXPECT_EQ(shown, c.Shown);
    }
    // The row shows the new size and previews at once.
    EXPECT_EQ(Row("v")->text(1), QStringLiteral("%1 b").arg(c.After.size()));
    // Compared with the same formatting function applied to the expected bytes, so this checks
    // that the row was refreshed, not how the preview is laid out.
    EXPECT_EQ(Row("v")->text(2), BinaryHexText(c.After.constData(), static_cast<int>(c.After.size())));
    // The file is closed before it is read back, so the checks see what was saved and not what the
    // open window holds.
    Window->actClose->trigger();
    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/v")).toHex(' '), c.After.toHex(' '));
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/other")), QByteArray("untouched"));
    Cfb({QStringLiteral("check"), file});
}

// The limit on the file's size that the next write past it lifts: its
// SIGXFSZ handler puts back the limit there was before.
rlimit g_noLimit = {};
// Runs as a signal handler in the middle of the failing write, so it does nothing beyond this one
// call. g_noLimit has to be filled before the handler is installed, or the call would set a limit
// of zero.
void LiftLimit(int) { setrlimit(RLIMIT_FSIZE, &g_noLimit); }

// While the value is written the file may grow by `room` bytes at most (the
// process's file size limit); the first write past it fails with EFBIG as on
// a full disk, and lifts the limit, so the fault passes as a transient I/O
// error does. For room = 0, one sector, two sectors ... until the command
// succeeds, the stream must hold either its old content, with the failure
// shown, or exactly the new value: as the library reads it before the file
// is closed, and in the file after.
class FailedWriteTest : public ValueCommandTest {};

// Repeats the same edit on a new file with 512 more bytes of room each time, so that the failure
// moves through the successive writes of the save. With room 0 the first growth fails; with 3
// sectors the file may grow by 1536 bytes before a write does.
TEST_P(FailedWriteTest, LeavesTheOldValueWhole) {
    const ValueCase& c = GetParam();
    // An empty stream is replaced by some text, since an old value of no bytes could not be told
    // from a stream that a failed write had emptied.
    const QByteArray old = c.Before.isEmpty() ? kOldText : c.Before;
    // Read before the handler is installed and before a limit is set: both the handler and the
    // loop restore from this copy.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &g_noLimit), 0);
    struct sigaction lift = {};
    lift.sa_handler = LiftLimit;
    struct sigaction previous = {};
    // Without a handler SIGXFSZ ends the process by default; with one, the write returns EFBIG and
    // the program can report it. The old action is kept for the end of the test.
    ASSERT_EQ(sigaction(SIGXFSZ, &lift, &previous), 0);
    int failures = 0;
    bool written = false;
    // The bound makes a command that never succeeds end after 64 rounds, with `written` still
    // false for the last check to report.
    for (int sectors = 0; sectors < 64 && !written; ++sectors) {
        const QString file = OpenWithStream(QStringLiteral("fault%1.cfb").arg(sectors), old);
        // Measured after the file was opened, so the room is counted from the size it has just
        // before the edit.
        const qint64 size = QFileInfo(file).size();
        Boxes.OnDialog = [&](QDialog* dialog) {
            Enter(dialog, c.Input);
            // A copy in which just the soft limit is lowered. The hard limit keeps its value, so
            // an unprivileged process may raise the soft one again.
            rlimit limit = g_noLimit;
            limit.rlim_cur = static_cast<rlim_t>(size + 512 * sectors);
            // Set after the input and right before OK, so that the limit covers the saving and not
            // the opening of the dialog or the typing.
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            OkOf(dialog)->click();
        };
        (Window.get()->*c.Command)->trigger();
        // Needed when the save fitted into the room: no signal came then, and the low limit would
        // still hold for the building of the next file.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &g_noLimit), 0);
        // Whether a message appeared decides what the stream must hold. A failure without a
        // message therefore counts as a success and fails the comparison with the new value.
        const QStringList errors = Boxes.Take();
        const QString rowSize = Row("v")->text(1);
        // What the library reads of the stream before the file is closed.
        QByteArray seen;
        {
            ISSStream* stream = TfrmMain::GetItemStream(Row("v"));
            LONG end = 0;
            LONG start = 0;
            // Seeking to the end gives the stream's length, and seeking back to the beginning
            // makes the read below start at byte 0.
            ASSERT_EQ(stream->Seek(0, eskpEnd, &end), S_OK);
            ASSERT_EQ(stream->Seek(0, eskpBeginning, &start), S_OK);
            OwnedVariant bytes;
            ASSERT_EQ(stream->Read(end, bytes.Out()), S_OK);
            // QByteArray copies the bytes here, so `seen` does not depend on the variant's array
            // once this block ends.
            seen = QByteArray(static_cast<const char*>(bytes.parray->pvData), end);
        }
        // Destroying the window lets go of the file, so the next line reads its final state from
        // disk.
        Window.reset();
        const QByteArray now = StreamBytes(file, QStringLiteral("/v"));
        if (errors.isEmpty()) {
            EXPECT_EQ(seen.toHex(' '), c.After.toHex(' ')) << sectors << " sectors of room, read before closing";
            EXPECT_EQ(now.toHex(' '), c.After.toHex(' ')) << sectors << " sectors of room";
            written = true;
        } else {
            EXPECT_EQ(seen.toHex(' '), old.toHex(' ')) << sectors << " sectors of room, read before closing";
            EXPECT_EQ(now.toHex(' '), old.toHex(' ')) << sectors << " sectors of room: " << errors.join('|').toStdString();
            // After a failure the row must still show the old length, not the one the command
            // tried to write.
            EXPECT_EQ(rowSize, QStringLiteral("%1 b").arg(old.size()));
            ++failures;
        }
        EXPECT_EQ(StreamBytes(file, QStringLiteral("/other")), QByteArray("untouched"));
        // The file's structure must also be sound after a failed write, which reading the two
        // streams alone would not show.
        Cfb({QStringLiteral("check"), file});
    }
    sigaction(SIGXFSZ, &previous, nullptr);
    // Guards the test itself: if no round failed, the limit never took effect and the checks of
    // the old value did not run.
    EXPECT_GT(failures, 0) << "no write failed";
    EXPECT_TRUE(written) << "the value was never written";
}

// The case's name becomes the last part of the test's name, so it must be unique in the table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Commands, ValueCommandTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// One value of each command.
INSTANTIATE_TEST_SUITE_P(Commands, FailedWriteTest,
                         ::testing::Values(kValueCases[2], kValueCases[3], kValueCases[7], kValueCases[11],
                                           kValueCases[20], kValueCases[21]),
                         [](const auto& info) { return std::string(info.param.Name); });

// ------------------------------------------------------------ leaving alone

struct LeaveCase {
    const char* Name;
    // The same kind of pointer as in ValueCase, applied to the window when the test runs.
    QAction* TfrmMain::*Command;
    // Closes the dialog without OK.
    void (*Close)(QDialog*);
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.Name; }

void PressEscape(QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }
void ClickCancel(QDialog* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton); }
// Takes the route of the window's close button, through the close event, which a dialog may handle
// apart from Cancel.
void CloseBox(QDialog* dialog) { dialog->close(); }
// Used for the binary view, where OK too must leave the stream unchanged.
void ClickOk(QDialog* dialog) { QTest::mouseClick(OkOf(dialog), Qt::LeftButton); }

class LeaveAloneTest : public MainWindowTest, public ::testing::WithParamInterface<LeaveCase> {};

// Changes something in the dialog, leaves it by the case's route, and then checks the row and the
// file against what was there before. The variant and binary dialogs are closed without input.
TEST_P(LeaveAloneTest, TheStreamAndItsRowStayAsTheyWere) {
    const LeaveCase& c = GetParam();
    // The literal is split because "\x00abc" would be read as one long hex escape. The 16 bytes
    // are a count of 3 and twelve characters: the Long dialog reads 3, the String dialog "abc",
    // and the Boolean dialog True, so each input in the handler is a real change. A wrongly saved
    // value would also shorten the stream.
    const QByteArray content("\x03\x00\x00\x00" "abc and more", 16);
    const QString file = Build(QStringLiteral("leave.cfb"), {{QStringLiteral("v"), content}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row("v"));
    // Kept from before the command, so the later comparison needs no knowledge of the preview's
    // format.
    const QString hex = Row("v")->text(2);
    Boxes.OnDialog = [&](QDialog* dialog) {
        // Something typed first, then thrown away.
        if (auto* number = qobject_cast<TdlgNumber*>(dialog)) TypeOver(number->Edit(), "9");
        if (auto* string = qobject_cast<TdlgString*>(dialog)) TypeOver(string->Edit(), "xyz");
        if (auto* boolean = qobject_cast<TdlgBoolean*>(dialog)) boolean->rbFalse()->click();
        c.Close(dialog);
    };
    (Window.get()->*c.Command)->trigger();
    // Shows that the dialog did open; otherwise an unchanged stream would prove nothing.
    EXPECT_EQ(Boxes.Dialogs.size(), 1);
    EXPECT_TRUE(Boxes.Take().isEmpty());
    EXPECT_EQ(Row("v")->text(1), QStringLiteral("16 b"));
    EXPECT_EQ(Row("v")->text(2), hex);
    Window->actClose->trigger();
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/v")), content);
}

// The first part of a name is the command and the second is the way out of its dialog.
const LeaveCase kLeaveCases[] = {
    {"BooleanCancel", &TfrmMain::actEditBoolean, ClickCancel},
    {"BooleanEscape", &TfrmMain::actEditBoolean, PressEscape},
    {"BooleanCloseBox", &TfrmMain::actEditBoolean, CloseBox},
    {"LongCancel", &TfrmMain::actEditLong, ClickCancel},
    {"LongEscape", &TfrmMain::actEditLong, PressEscape},
    {"LongCloseBox", &TfrmMain::actEditLong, CloseBox},
    {"DoubleCancel", &TfrmMain::actEditDouble, ClickCancel},
    {"DoubleEscape", &TfrmMain::actEditDouble, PressEscape},
    {"StringCancel", &TfrmMain::actEditString, ClickCancel},
    {"StringEscape", &TfrmMain::actEditString, PressEscape},
    {"StringCloseBox", &TfrmMain::actEditString, CloseBox},
    {"VariantCancel", &TfrmMain::actEditVariant, ClickCancel},
    {"VariantEscape", &TfrmMain::actEditVariant, PressEscape},
    {"BinaryOk", &TfrmMain::actEditBinary, ClickOk},
    {"BinaryEscape", &TfrmMain::actEditBinary, PressEscape},
    {"BinaryCloseBox", &TfrmMain::actEditBinary, CloseBox},
};

INSTANTIATE_TEST_SUITE_P(Commands, LeaveAloneTest, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ------------------------------------------------------------ binary view

TEST_F(MainWindowTest, ViewBinaryShowsTheStreamsBytesInRows) {
    // Nine bytes, 0x41 to 0x49 or "A" to "I", one more than a row of eight holds, so that a short
    // second row appears.
    QByteArray content;
    for (int i = 0; i < 9; ++i) content.append(static_cast<char>(0x41 + i));
    // A zero in the middle shows that the view goes by the stream's length and does not stop at a
    // terminator.
    content[1] = '\0';
    const QString file = Build(QStringLiteral("bin.cfb"), {{QStringLiteral("v"), content}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row("v"));
    QStringList rows;
    Boxes.OnDialog = [&](QDialog* dialog) {
        auto* view = qobject_cast<TdlgBinary*>(dialog);
        ASSERT_NE(view, nullptr);
        // Fixes the row width, which the expected rows depend on.
        view->List()->SetBytesPerRow(8);
        for (qint64 row = 0; row < view->List()->RowCount(); ++row) rows.append(view->List()->RowTexts(row).join(u'|'));
        view->OKBtn()->click();
    };
    Window->actEditBinary->trigger();
    // The cells are the offset in hex, the bytes and their characters. The zero byte appears as a
    // blank between A and C, and the second row starts at offset 8.
    EXPECT_EQ(rows, (QStringList{"000000|41 00 43 44 45 46 47 48 |A CDEFGH", "000008|49 |I"}));
    Window->actClose->trigger();
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/v")), content);
}

// A stream of the library whose element record reports another size: every
// call goes to the real stream, but Stat's record says `size`. (A real stream
// of 2 GiB would take the test minutes to write.)
class ReportedSizeStream final : public ComObject<ReportedSizeStream, ISSStream> {
public:
    // Both interface ids lead to the same ISSStream, since that interface also carries the
    // IDispatch methods forwarded below.
    static constexpr InterfaceEntry<ReportedSizeStream> kInterfaces[] = {
        Serves<ReportedSizeStream, ISSStream>(IID_ISSStream), Serves<ReportedSizeStream, ISSStream>(IID_IDispatch)};

    // The size is a signed LONG, so sizes of 2^31 and more arrive as negative numbers with the
    // same 32 bits.
    ReportedSizeStream(ISSStream* real, LONG size) : FReal(ComPtr<ISSStream>::Share(real)), FSize(size) {}

    // Lets the real stream fill the record and then overwrites its size. On failure the real
    // stream's error is returned and the record is not touched.
    HRESULT Stat(ISSElementInfo** info) override {
        const HRESULT hr = FReal->Stat(info);
        return FAILED(hr) ? hr : (*info)->put_Size(FSize);
    }
    HRESULT GetTypeInfoCount(UINT* count) override { return FReal->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return FReal->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return FReal->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return FReal->Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
    }
    HRESULT get_StreamPtr(IUnknown** value) override { return FReal->get_StreamPtr(value); }
    HRESULT Initialize(IUnknown* stream) override { return FReal->Initialize(stream); }
    HRESULT Attach(IUnknown* stream) override { return FReal->Attach(stream); }
    HRESULT Detach(IUnknown** stream) override { return FReal->Detach(stream); }
    HRESULT CreateMemoryStream() override { return FReal->CreateMemoryStream(); }
    // The clone is the real stream's own and is not wrapped, so it reports the true size.
    HRESULT Clone(ISSStream** stream) override { return FReal->Clone(stream); }
    HRESULT CopyTo(IUnknown* stream, LONG count, LONG* written) override {
        return FReal->CopyTo(stream, count, written);
    }
    HRESULT SetSize(LONG size) override { return FReal->SetSize(size); }
    // Seeking works on the real length: the end is at byte 8 in the test below, whatever Stat
    // reports.
    HRESULT Seek(LONG offset, EnumSSSeekPos origin, LONG* result) override {
        return FReal->Seek(offset, origin, result);
    }
    HRESULT Read(LONG count, VARIANT* bytes) override { return FReal->Read(count, bytes); }
    HRESULT Write(VARIANT bytes) override { return FReal->Write(bytes); }
    HRESULT Commit(ULONG flags) override { return FReal->Commit(flags); }
    HRESULT Revert() override { return FReal->Revert(); }
    HRESULT LockRegion(LONG offset, LONG count, ULONG type) override {
        return FReal->LockRegion(offset, count, type);
    }
    HRESULT UnlockRegion(LONG offset, LONG count, ULONG type) override {
        return FReal->UnlockRegion(offset, count, type);
    }
    HRESULT ReadString(BSTR fallback, BSTR* result) override { return FReal->ReadString(fallback, result); }
    HRESULT ReadDouble(double fallback, double* result) override { return FReal->ReadDouble(fallback, result); }
    HRESULT ReadLong(LONG fallback, LONG* result) override { return FReal->ReadLong(fallback, result); }
    HRESULT ReadBool(VARIANT_BOOL fallback, VARIANT_BOOL* result) override {
        return FReal->ReadBool(fallback, result);
    }
    HRESULT WriteString(BSTR value) override { return FReal->WriteString(value); }
    HRESULT WriteDouble(double value) override { return FReal->WriteDouble(value); }
    HRESULT WriteLong(LONG value) override { return FReal->WriteLong(value); }
    HRESULT WriteBool(VARIANT_BOOL value) override { return FReal->WriteBool(value); }
    HRESULT ReadVariant(VARIANT fallback, VARIANT* result) override { return FReal->ReadVariant(fallback, result); }
    HRESULT WriteVariant(VARIANT value) override { return FReal->WriteVariant(value); }

private:
    // The destructor is private so that the object cannot live on the stack or be deleted
    // directly; the reference-counting base needs this access to destroy it.
    friend class ComObject<ReportedSizeStream, ISSStream>;
    ~ReportedSizeStream() = default;
    ComPtr<ISSStream> FReal;
    LONG FSize;
};

struct BigStreamCase {
    const char* Name;
    // Unsigned, so that it can be put into the expected message as it is: 0xFFFFFFFF reads
    // 4294967295 there, while the stream receives it as -1.
    quint32 Size;  // what the stream's record reports
};

void PrintTo(const BigStreamCase& c, std::ostream* os) { *os << c.Name; }

class BigStreamTest : public MainWindowTest, public ::testing::WithParamInterface<BigStreamCase> {};

// A record of 2^31 bytes or more is more than one read can give: the view
// refuses it with the size instead of asking for a negative count, and
// nothing is read or changed.
TEST_P(BigStreamTest, ViewBinaryRefusesAStreamBeyond31Bits) {
    const BigStreamCase& c = GetParam();
    const QString file = Build(QStringLiteral("big.cfb"), {{QStringLiteral("v"), "12345678"}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row("v"));
    // Wraps the row's own stream, so the row keeps working on the file's data and differs just in
    // the size that Stat gives.
    ComPtr<ReportedSizeStream> big(
        new ReportedSizeStream(TfrmMain::GetItemStream(Row("v")), static_cast<LONG>(c.Size)));
    // From here on the command finds the wrapper in the row instead of the real stream.
    TfrmMain::SetItemStream(Row("v"), big.get());
    big.Reset();  // the row holds it, and lets the file go when closed
    Window->actEditBinary->trigger();
    // The refusal has to come before the view is created, so no dialog may have been shown.
    EXPECT_TRUE(Boxes.Dialogs.isEmpty());
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral("Unable to view stream: it holds %1 bytes, more than the "
                                                       "2147483647 the view can show.")
                                            .arg(c.Size)});
    // The row keeps the size it was filled with, eight bytes; the refused command did not refresh
    // it from the false record.
    EXPECT_EQ(Row("v")->text(1), QStringLiteral("8 b"));
    Window->actClose->trigger();
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/v")), QByteArray("12345678"));
}

// The lowest size past the signed range, the one after it, and the highest that 32 bits hold,
// which is -1 as a LONG.
INSTANTIATE_TEST_SUITE_P(Sizes, BigStreamTest,
                         ::testing::Values(BigStreamCase{"TwoGiB", 0x80000000u},
                                           BigStreamCase{"TwoGiBAndOne", 0x80000001u},
                                           BigStreamCase{"FourGiBLessOne", 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ------------------------------------------------------------ options

struct DefaultEditorCase {
    const char* Name;
    // One number in three places: the item's index in the Options group, the value of
    // DefaultEditor() and the number stored in the settings.
    int Choice;          // the Options item chosen
    const char* Dialog;  // the class of the dialog a double-click opens
    // Long and Double open the same dialog class, so the caption is what tells these two cases
    // apart.
    const char* Title;   // and its caption when shown
};

void PrintTo(const DefaultEditorCase& c, std::ostream* os) { *os << c.Name; }

class DefaultEditorTest : public MainWindowTest, public ::testing::WithParamInterface<DefaultEditorCase> {};

// Makes the choice in the Options dialog, double-clicks a row, and checks which dialog opens. The
// setting is read after the window has closed.
TEST_P(DefaultEditorTest, OptionsChoiceSelectsTheDoubleClicksCommand) {
    const DefaultEditorCase& c = GetParam();
    const QString file = Build(QStringLiteral("dbl.cfb"), {{QStringLiteral("v"), "12345678"}});
    Show(file);
    QString title;
    // One handler serves two dialogs in turn: the Options dialog gets the choice and OK, and the
    // editor opened later has its caption noted and is dismissed.
    Boxes.OnDialog = [&](QDialog* dialog) {
        if (auto* options = qobject_cast<TdlgOptions*>(dialog)) {
            QTest::mouseClick(options->rgEditor()->Item(c.Choice), Qt::LeftButton);
            options->OKBtn()->click();
            return;
        }
        // Taken while the dialog is open, because it is not available to the test once the command
        // returns.
        title = dialog->windowTitle();
        dialog->reject();
    };
    Window->actEditOptions->trigger();
    EXPECT_EQ(Window->DefaultEditor(), c.Choice);
    Click(Tree(), Root());
    QTreeWidgetItem* row = Row("v");
    Click(List(), row);
    // The list already holds the Options dialog; clearing it leaves the double-click's dialog as
    // the sole entry.
    Boxes.Dialogs.clear();
    // Item views receive mouse events on their viewport, and visualItemRect() gives coordinates in
    // that same viewport.
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(row).center());
    EXPECT_EQ(Boxes.Dialogs, QStringList{c.Dialog});
    EXPECT_EQ(title, c.Title);
    CloseWindow();
    EXPECT_EQ(Setting("Settings", "DefaultEditor"), QString::number(c.Choice));
    // The editor was rejected, so the double-click must not have changed the stream.
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/v")), QByteArray("12345678"));
}

INSTANTIATE_TEST_SUITE_P(Options, DefaultEditorTest,
                         ::testing::Values(DefaultEditorCase{"Boolean", 0, "TdlgBoolean", "Edit Boolean"},
                                           DefaultEditorCase{"Long", 1, "TdlgNumber", "Edit Long"},
                                           DefaultEditorCase{"Double", 2, "TdlgNumber", "Edit Double"},
                                           DefaultEditorCase{"String", 3, "TdlgString", "Edit String"},
                                           DefaultEditorCase{"Variant", 4, "TdlgVariant", "Edit Variant"},
                                           DefaultEditorCase{"Binary", 5, "TdlgBinary", "View Binary"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The file has a single row, so the lower part of the list is empty and the double-click lands on
// no item.
TEST_F(MainWindowTest, DoubleClickWithNoRowSelectedDoesNothing) {
    Show(Build(QStringLiteral("none.cfb"), {{QStringLiteral("v"), "x"}}));
    Click(Tree(), Root());
    List()->clearSelection();
    // Clearing the selection does not clear the current item, so both are reset; otherwise a
    // command that goes by the current item could still find the row.
    List()->setCurrentItem(nullptr);
    // Five pixels above the bottom edge, which needs a viewport taller than the one row.
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, QPoint(5, List()->viewport()->height() - 5));
    EXPECT_TRUE(Boxes.Dialogs.isEmpty());
}

}  // namespace
