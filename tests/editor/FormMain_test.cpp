// The main window driven as a user drives it: keys, clicks, menus, in-place
// edits, header clicks and answered boxes, on corpus files and files built
// for the test; read back through the tree, the list, the status bar, the
// caption, the registry and the file (cfbtool).
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QDateTime>
#include <ostream>
#include <set>

#include "components/NumEdit.h"
#include "components/RecentFiles.h"
#include "components/WinSplit.h"
#include "platform/automation/owned.h"
#include "editor/FormBinary.h"
#include "editor/FormNumber.h"
#include "editor/FormOptions.h"
#include "tests/editor/main_window_fixture.h"

namespace {

// Where the recent-files list lives, and where earlier versions kept it.
const QString kRecentKey = QStringLiteral("RecentFiles\\RecentFiles");
// The old key is the parent of the new one, so clearing the old values must leave the subkey with
// the moved list in place.
const QString kOldRecentKey = QStringLiteral("RecentFiles");

// ------------------------------------------------------------ the shell

TEST_F(MainWindowTest, StartsEmptyWithTheApplicationTitle) {
    Show();
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(Window->StatusText()->text(), QString());
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

TEST_F(MainWindowTest, CommandsCarryTheirCaptionsAndShortcuts) {
    Show();
    // Captions are compared with their & mnemonics, so a changed access key fails too. Shortcuts
    // are compared in Qt's portable text form, and an empty string stands for an action without a
    // shortcut.
    struct Expected {
        QAction* action;
        const char* caption;
        const char* shortcut;
    };
    const Expected table[] = {
        {Window->actNew, "&New...", "Ctrl+N"},          {Window->actOpen, "&Open...", "Ctrl+O"},
        {Window->actSaveAs, "&Save As...", "Ctrl+S"},   {Window->actClose, "&Close", ""},
        {Window->actAddStorage, "Add Storage", ""},     {Window->actDeleteStorage, "Delete Storage", ""},
        {Window->actAddStream, "Add Stream", ""},       {Window->actDeleteStream, "Delete Stream", ""},
        {Window->actIndex, "&Index...", "F1"},          {Window->actAbout, "&About...", ""},
        {Window->actEditBoolean, "Edit &Boolean", "Ctrl+B"}, {Window->actEditLong, "Edit &Long", "Ctrl+L"},
        {Window->actEditDouble, "Edit &Double", "Ctrl+D"}, {Window->actEditString, "Edit String (&ANSI)", "Ctrl+A"},
        {Window->actEditVariant, "Edit &Variant", "Ctrl+V"}, {Window->actEditBinary, "View Binary (&Hex)", "Ctrl+H"},
        {Window->actRenameStorage, "Rename Storage", ""}, {Window->actRenameStream, "Rename Stream", ""},
        {Window->actEditOptions, "&Options...", ""},    {Window->Exit1(), "E&xit", "Alt+F4"},
        {Window->actUndo, "&Undo", "Ctrl+Z"},           {Window->actRedo, "&Redo", "Ctrl+Shift+Z"},
    };
    for (const Expected& e : table) {
        EXPECT_EQ(e.action->text(), QString::fromUtf8(e.caption));
        EXPECT_EQ(e.action->shortcut().toString(), QString::fromUtf8(e.shortcut)) << e.caption;
    }
    QStringList menus;
    for (QAction* item : Window->MainMenu1()->actions()) menus.append(item->text());
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "St&orage", "St&ream", "&View", "&Help"}));
    QStringList file;
    for (QAction* item : Window->MainMenu1()->actions()[0]->menu()->actions())
        file.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(file, (QStringList{"&New...", "&Open...", "Open &Read-Only...", "&Reopen", "-", "&Save As...", "&Close",
                                 "-", "Co&mpare With...", "-", "E&xit"}));
    // With no recent files the Reopen menu holds one disabled entry instead of being empty. The
    // count is asserted first because the next two checks index the first action.
    ASSERT_EQ(Window->Reopen1()->actions().size(), 1);
    EXPECT_EQ(Window->Reopen1()->actions()[0]->text(), QStringLiteral("<None>"));
    EXPECT_FALSE(Window->Reopen1()->actions()[0]->isEnabled());
    QStringList popList;
    for (QAction* item : Window->popList()->actions()) popList.append(item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(popList, (QStringList{"Edit &Boolean", "Edit &Long", "Edit &Double", "Edit String (&ANSI)",
                                    "Edit &Variant", "View Binary (&Hex)", "-", "Add Stream", "Delete Stream",
                                    "Rename Stream", "-", "E&xport...", "&Import...", "-", "&Details..."}));
    // Separators are actions as well, so adding one to the tool bar changes this count just as a
    // button would.
    EXPECT_EQ(Window->ToolBar()->actions().size(), 12);
}

// The program's own options, answered on the terminal.
struct OptionCase {
    const char* name;
    QStringList arguments;
    // Also chooses what is checked: with 0 standard output must start with the expected text, with
    // another code standard error must contain it.
    int exitCode;
    const char* output;  // what it prints (on standard output, else on standard error, after Qt's notes)
};
// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages. Without it the struct would be printed as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
// Needs no window fixture, since the program under test runs in a process of its own.
class ProgramOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptionTest, PrintsAndExits) {
    QProcess program;
    program.start(QStringLiteral(CORVANE_PATH), GetParam().arguments);
    // An option must be answered without entering the event loop. A program that put up its window
    // instead would still be running after 30 seconds and fail here.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), GetParam().exitCode);
    const QString output = QString::fromLocal8Bit(GetParam().exitCode == 0 ? program.readAllStandardOutput()
                                                                             : program.readAllStandardError());
    EXPECT_TRUE(GetParam().exitCode == 0 ? output.startsWith(QString::fromUtf8(GetParam().output))
                                         : output.contains(QString::fromUtf8(GetParam().output)))
        << output.toStdString();
}

// The Version case stops its expected text before the number, so a new version does not break it.
// In TwoFiles the number of arguments alone is refused; the test creates neither file. The case
// names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, ProgramOptionTest,
    ::testing::Values(OptionCase{"Help", {"--help"}, 0, "Usage: corvane [--read-only] [FILE]\n"},
                      OptionCase{"Version", {"--version"}, 0, "corvane "},
                      OptionCase{"UnknownOption", {"--frobnicate"}, 2, "corvane: unknown option '--frobnicate'\nUsage"},
                      OptionCase{"TwoFiles", {"a.doc", "b.doc"}, 2, "corvane: one file at a time\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ read-only

// What a read-only window lets the user do: look, never change.
void ExpectReadOnly(TfrmMain* window, const QString& file, const QString& reason) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane - ") + file + QStringLiteral(" [read-only]"));
    // Compares just the end, since callers come here with and without a selected node, and with
    // one the status text also carries its path.
    EXPECT_TRUE(window->StatusText()->text().endsWith(QStringLiteral("Read-only: ") + reason))
        << window->StatusText()->text().toStdString();
    // The enabled states are worked out in this call. Without it the checks below could see the
    // states of an earlier file or selection.
    window->UpdateActions();
    for (QAction* change : {window->actAddStorage, window->actDeleteStorage, window->actRenameStorage,
                            window->actAddStream, window->actDeleteStream, window->actRenameStream})
        EXPECT_FALSE(change->isEnabled()) << change->text().toStdString();
    // Save As stays available because it writes to another file, and it is the way from a
    // read-only window to one that can change things.
    EXPECT_TRUE(window->actSaveAs->isEnabled());
}

TEST_F(MainWindowTest, OpenReadOnlyShowsValuesAndChangesNothing) {
    // The length is passed because the bytes contain zeros, which would otherwise end the text. 07
    // 00 00 00 read as a little-endian 32-bit number is 7, the value the Long dialog must show
    // below.
    const QString file = Build(QStringLiteral("ro.cfb"), {{QStringLiteral("n"), QByteArray("\x07\0\0\0", 4)}});
    const QByteArray before = StreamBytes(file, QStringLiteral("/n"));
    const QDateTime modified = QFileInfo(file).lastModified();
    Show();
    NextFile = file;
    Window->actOpenReadOnly->trigger();
    EXPECT_EQ(ChooserTitles, QStringList{"Open File Read-Only"});
    Click(Tree(), Root());
    Click(List(), Row("n"));
    ExpectReadOnly(Window.get(), file, QStringLiteral("opened with Open Read-Only"));
    // The value dialogs show the value, and their OK cannot be pressed.
    bool okEnabled = true;
    QString shown;
    Boxes.OnDialog = [&](QDialog* dialog) {
        okEnabled = dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))->isEnabled();
        shown = dialog->findChild<TNumEdit*>()->text();
        // Return would accept the dialog if its OK button were enabled. As it is disabled, the
        // dialog stays open and has to be rejected, so that the command which showed it can
        // return.
        QTest::keyClick(dialog, Qt::Key_Return);
        if (dialog->isVisible()) dialog->reject();
    };
    Window->actEditLong->trigger();
    EXPECT_EQ(shown, QStringLiteral("7"));
    EXPECT_FALSE(okEnabled);
    // No key changes it either.
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(ListNames(), QStringList{"n"});
    // Another reader shares the file meanwhile.
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/n")), before);
    EXPECT_TRUE(Boxes.Take().isEmpty());
    Window->actClose->trigger();
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/n")), before);
    // Covers the whole session: neither showing the values, nor the refused keys, nor closing the
    // file may write to it, not even the same bytes again.
    EXPECT_EQ(QFileInfo(file).lastModified(), modified);
}

TEST_F(MainWindowTest, TheStartFileOpensReadOnlyWhenAsked) {
    const QString file = Build(QStringLiteral("start-ro.cfb"), {{QStringLiteral("a"), "1"}});
    Window = std::make_unique<TfrmMain>(file);
    // Has to come between the constructor and show(), because it decides how the start file is
    // opened. That is why the window is built here by hand and not with Show(file).
    Window->SetStartReadOnly(true);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    ExpectReadOnly(Window.get(), file, QStringLiteral("opened with --read-only"));
}

TEST_F(MainWindowTest, SaveAsOfAReadOnlyFileContinuesReadWriteInTheCopy) {
    const QString file = Build(QStringLiteral("orig.cfb"), {{QStringLiteral("a"), "1"}});
    Show();
    NextFile = file;
    Window->actOpenReadOnly->trigger();
    NextFile = Path("copy.cfb");
    Window->actSaveAs->trigger();
    // NextFile still holds the path given to Save As, so this expects the copy's name in the
    // caption without the read-only mark.
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + NextFile);
    // Add Stream needs a selected storage as well as a writable file. The root is clicked so that
    // the check below depends on the file alone.
    Click(Tree(), Root());
    Window->UpdateActions();
    EXPECT_TRUE(Window->actAddStream->isEnabled());
    EXPECT_FALSE(Window->StatusText()->text().contains(QStringLiteral("Read-only")));
}

TEST_F(MainWindowTest, AFileAnotherProgramReadsIsOfferedReadOnly) {
    const QString file = Build(QStringLiteral("shared.cfb"), {{QStringLiteral("a"), "1"}});
    TCompoundDocument reader;
    // A second document object in the test plays the other program. It is a local variable, so it
    // keeps the file open until the test ends, through both attempts to open it.
    reader.InitializeReadOnly(file);
    Show();
    NextFile = file;
    // Answering No must leave the window without a file. The same command is then repeated with
    // Yes, and Take() has emptied the record in between, so the second count covers the second
    // question alone.
    Boxes.AnswerYes = false;
    Window->actOpen->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"File '" + file + "' is open in another program that reads it. Open it read-only?"});
    EXPECT_EQ(Window->File(), nullptr);
    Boxes.AnswerYes = true;
    Window->actOpen->trigger();
    EXPECT_EQ(Boxes.Take().size(), 1);
    // The reason differs from the one shown after Open Read-Only: the status text tells why this
    // window cannot change the file, not merely that it cannot.
    ExpectReadOnly(Window.get(), file, QStringLiteral("another program has it open"));
}

TEST_F(MainWindowTest, AFileAnotherProgramWritesIsRefusedWithTheReason) {
    const QString file = Build(QStringLiteral("held.cfb"), {{QStringLiteral("a"), "1"}});
    TCompoundDocument writer;
    // Where a reader leads to the offer of read-only, a writer leads to a plain refusal, since its
    // changes could alter the file while it is being shown. The box asks nothing, so no answer is
    // set.
    writer.Initialize(file, false);
    Show();
    NextFile = file;
    Window->actOpen->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"File '" + file +
                                        "' is open in another program that may change it; it can be opened once that "
                                        "program has closed it"});
    EXPECT_EQ(Window->File(), nullptr);
}

// The enabling rules, one row per state of the window.
struct EnablingCase {
    const char* name;
    // 0 no file, 1 file open nothing selected, 2 root selected, 3 sub-storage
    // selected, 4 a row selected.
    int state;
    // The names that must be enabled. An action of the test's table that is missing here must be
    // disabled, so each case checks both directions.
    std::set<QString> enabled;
};
void PrintTo(const EnablingCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because MainWindowTest is already a test fixture.
// TestWithParam would bring in ::testing::Test a second time.
class EnablingTest : public MainWindowTest, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(EnablingTest, ActionsFollowTheirRules) {
    // In the paths given to Build() a trailing slash makes a storage and its absence a stream. The
    // file has one of each below the root, so states 3 and 4 both have something to select.
    const QString file = Build(QStringLiteral("rules.cfb"), {{QStringLiteral("Sub/"), {}},
                                                              {QStringLiteral("Sub/Inner"), "x"},
                                                              {QStringLiteral("Top"), "y"}});
    // An empty name means no start file, which is state 0. The steps below build on each other:
    // the root's click fills the list for state 4, and state 3 must expand the root before Sub has
    // a node.
    Show(GetParam().state == 0 ? QString() : file);
    if (GetParam().state >= 2) Click(Tree(), Root());
    if (GetParam().state == 3) {
        Expand(Root());
        Click(Tree(), Node(Root(), QStringLiteral("Sub")));
    }
    if (GetParam().state == 4) Click(List(), Row(QStringLiteral("Top")));
    Window->UpdateActions();
    const std::pair<const char*, QAction*> actions[] = {
        {"New", Window->actNew},           {"Open", Window->actOpen},
        {"SaveAs", Window->actSaveAs},     {"Close", Window->actClose},
        {"AddStorage", Window->actAddStorage}, {"DeleteStorage", Window->actDeleteStorage},
        {"AddStream", Window->actAddStream}, {"DeleteStream", Window->actDeleteStream},
        {"Index", Window->actIndex},       {"About", Window->actAbout},
        {"EditBoolean", Window->actEditBoolean}, {"EditLong", Window->actEditLong},
        {"EditDouble", Window->actEditDouble}, {"EditString", Window->actEditString},
        {"EditVariant", Window->actEditVariant}, {"EditBinary", Window->actEditBinary},
        {"RenameStorage", Window->actRenameStorage}, {"RenameStream", Window->actRenameStream},
        {"Options", Window->actEditOptions},
    };
    // count() is 1 for a listed name and 0 for another, so the comparison gives the expected state
    // directly. The checks are EXPECTs, so one run reports every action that breaks its rule.
    for (const auto& [name, action] : actions)
        EXPECT_EQ(action->isEnabled(), GetParam().enabled.count(name) == 1) << name;
}

// These depend on neither an open file nor a selection. With() adds them to the other sets, so a
// case spells out just what its state brings.
const std::set<QString> kAlways{"New", "Open", "Index", "About", "Options"};
std::set<QString> With(std::set<QString> more) {
    more.insert(kAlways.begin(), kAlways.end());
    return more;
}
// What a selected row adds to the commands of the storage that holds it.
const std::set<QString> kRowRules{"DeleteStream", "RenameStream", "EditBoolean", "EditLong", "EditDouble",
                                  "EditString",   "EditVariant",  "EditBinary"};

// The rules grow with the selection. Adding needs a selected storage. The root, however, can be
// neither deleted nor renamed, so those two commands first appear with the sub-storage.
INSTANTIATE_TEST_SUITE_P(
    States, EnablingTest,
    ::testing::Values(EnablingCase{"NoFileOpen", 0, kAlways},
                      EnablingCase{"FileOpenNothingSelected", 1, With({"SaveAs", "Close"})},
                      EnablingCase{"RootSelected", 2, With({"SaveAs", "Close", "AddStorage", "AddStream"})},
                      EnablingCase{"SubStorageSelected", 3,
                                   With({"SaveAs", "Close", "AddStorage", "AddStream", "DeleteStorage",
                                         "RenameStorage"})},
                      EnablingCase{"RowSelected", 4, [] {
                                       // A row is selected while its storage remains the current
                                       // one, so the storage's commands stay enabled. That makes 5
                                       // + 4 + 8 = 17 of the 19 actions in the table; the two left
                                       // out are DeleteStorage and RenameStorage, because the
                                       // current storage is the root.
                                       std::set<QString> s = With({"SaveAs", "Close", "AddStorage", "AddStream"});
                                       s.insert(kRowRules.begin(), kRowRules.end());
                                       return s;
                                   }()}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ settings

TEST_F(MainWindowTest, MissingSettingsGiveTheDefaults) {
    Show();
    EXPECT_EQ(Tree()->width(), 145);
    // All four columns get 100 here. A column that the stored count leaves out behaves
    // differently: in the cases further down the third is then 150 wide.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(List()->header()->sectionSize(i), 100) << "column " << i;
    EXPECT_TRUE(Window->AutoOpen());
    EXPECT_TRUE(Window->ConfirmDeletes());
    EXPECT_EQ(Window->DefaultEditor(), 5);
}

struct SettingsCase {
    const char* name;
    std::map<QString, QString> stored;  // "Section/Name" -> text
    int treeWidth;
    // The expected width of each column. A negative entry stands for the header's own minimum,
    // which the test asks for at run time.
    QList<int> columns;
    bool autoOpen;
    bool confirmDeletes;
    int defaultEditor;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsTest : public MainWindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, StoredValuesAreReadOrReplaced) {
    // Splits "Section/Name" into the registry key and the value name. The settings have to be
    // stored before the window is built, since it reads them as it starts.
    for (const auto& [path, text] : GetParam().stored) {
        const QStringList parts = path.split(u'/');
        SetSetting(parts[0], parts[1], text);
    }
    Window = std::make_unique<TfrmMain>();
    // Gives each case the same window size before it is shown, so the widths checked below are
    // compared under equal conditions.
    Window->resize(900, 500);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    EXPECT_EQ(Tree()->width(), GetParam().treeWidth);
    // -1: the narrowest column the list accepts.
    for (int i = 0; i < 4; ++i) {
        // The minimum is asked of the header, not written as a number, because Qt derives it from
        // the style and font in use.
        const int expected = GetParam().columns[i] < 0 ? List()->header()->minimumSectionSize() : GetParam().columns[i];
        EXPECT_EQ(List()->header()->sectionSize(i), expected) << "column " << i;
    }
    // The column cases in numbers: a column inside the stored count but without a width gets 100;
    // one beyond the count is not read. With a count of 1 and ColWidth0 of 170 the widths are 170,
    // 100, 150, 100, and the stored 40 for the second column is ignored. A count of 1000 still
    // stops at the list's four columns.
    EXPECT_EQ(Window->AutoOpen(), GetParam().autoOpen);
    EXPECT_EQ(Window->ConfirmDeletes(), GetParam().confirmDeletes);
    EXPECT_EQ(Window->DefaultEditor(), GetParam().defaultEditor);
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

// A text that is not entirely a decimal number within 32 bits counts as missing: "4x", " 0", "0x3"
// and 99999999999 give the defaults, and 4294967297 gives 5 and does not wrap round to 1. The
// default editor is kept in one byte, so 258 becomes 258 - 256 = 2 and -1 becomes 255. A tree
// width of -20 is raised to 45.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsTest,
    ::testing::Values(
        SettingsCase{"Stored",
                     {{"MainForm/TreeWidth", "200"}, {"Columns/NumColumns", "4"}, {"Columns/ColWidth0", "120"},
                      {"Columns/ColWidth1", "60"}, {"Columns/ColWidth2", "300"}, {"Columns/ColWidth3", "80"},
                      {"Settings/AutoOpen", "0"}, {"Settings/ConfirmDeletes", "0"}, {"Settings/DefaultEditor", "1"}},
                     200, {120, 60, 300, 80}, false, false, 1},
        SettingsCase{"NotNumbers",
                     {{"MainForm/TreeWidth", "wide"}, {"Columns/NumColumns", "4x"}, {"Settings/AutoOpen", ""},
                      {"Settings/ConfirmDeletes", " 0"}, {"Settings/DefaultEditor", "0x3"}},
                     145, {100, 100, 100, 100}, true, true, 5},
        SettingsCase{"BooleanIsAnyNonZeroNumber",
                     {{"Settings/AutoOpen", "-7"}, {"Settings/ConfirmDeletes", "+2"}},
                     145, {100, 100, 100, 100}, true, true, 5},
        SettingsCase{"DefaultEditorKeepsItsLowByte",
                     {{"Settings/DefaultEditor", "258"}}, 145, {100, 100, 100, 100}, true, true, 2},
        SettingsCase{"DefaultEditorNegative",
                     {{"Settings/DefaultEditor", "-1"}}, 145, {100, 100, 100, 100}, true, true, 255},
        SettingsCase{"BeyondThirtyTwoBits",
                     {{"MainForm/TreeWidth", "99999999999"}, {"Settings/DefaultEditor", "4294967297"}},
                     145, {100, 100, 100, 100}, true, true, 5},
        SettingsCase{"MoreColumnsThanTheList",
                     {{"Columns/NumColumns", "1000"}, {"Columns/ColWidth3", "77"}, {"Columns/ColWidth999", "5"}},
                     145, {100, 100, 100, 77}, true, true, 5},
        SettingsCase{"NegativeColumnCount",
                     {{"Columns/NumColumns", "-3"}, {"Columns/ColWidth0", "170"}}, 145, {100, 100, 150, 100},
                     true, true, 5},
        SettingsCase{"FewerColumnsStored",
                     {{"Columns/NumColumns", "1"}, {"Columns/ColWidth0", "170"}, {"Columns/ColWidth1", "40"}},
                     145, {170, 100, 150, 100}, true, true, 5},
        SettingsCase{"WidthsTooSmall",
                     {{"MainForm/TreeWidth", "-20"}, {"Columns/ColWidth0", "-5"}, {"Columns/ColWidth1", "0"}},
                     45, {-1, -1, 100, 100}, true, true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A value of another registry type in each group the window reads.
TEST_F(MainWindowTest, ASettingOfTheWrongTypeIsNamedOnceAndTheOthersAreKept) {
    const QString file = Build(QStringLiteral("start.cfb"), {{QStringLiteral("S"), "x"}});
    // Writes a number where the window expects text, under the same key the window reads. A failed
    // ASSERT in here ends the lambda and not the test.
    const auto dword = [](const QString& section, const char16_t* name) {
        const auto key =
            RegKeyHandle::Create(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Tarvix\\Corvane\\") + section);
        ASSERT_TRUE(key.has_value());
        const DWORD number = 7;
        ASSERT_EQ(RegSetValueEx(key->Handle(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number),
                  ERROR_SUCCESS);
    };
    dword(QStringLiteral("MainForm"), u"Left");
    SetSetting(QStringLiteral("MainForm"), QStringLiteral("Width"), QStringLiteral("512"));
    dword(QStringLiteral("Columns"), u"ColWidth1");
    SetSetting(QStringLiteral("Columns"), QStringLiteral("ColWidth2"), QStringLiteral("222"));
    SetSetting(QStringLiteral("Settings"), QStringLiteral("DefaultEditor"), QStringLiteral("1"));
    Show(file);
    // Both values come in a single box, in the order MainForm, then Columns. The valid neighbours
    // Width, ColWidth2 and DefaultEditor are not named and keep their stored values, as the checks
    // below show.
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral(
                                "These settings below HKEY_CURRENT_USER\\Software\\Tarvix\\Corvane are not text "
                                "values and were replaced by their defaults: MainForm\\Left, Columns\\ColWidth1.")});
    EXPECT_NE(Window->File(), nullptr) << "the start file is opened all the same";
    EXPECT_EQ(Window->width(), 512);
    EXPECT_EQ(List()->header()->sectionSize(1), 100);
    EXPECT_EQ(List()->header()->sectionSize(2), 222);
    EXPECT_EQ(Window->DefaultEditor(), 1);
    // Closing writes the settings back as text, which replaces the two numbers by defaults. That
    // is what makes the second start quiet.
    CloseWindow();
    EXPECT_EQ(Setting(QStringLiteral("Settings"), QStringLiteral("DefaultEditor")), QStringLiteral("1"));
    EXPECT_EQ(Setting(QStringLiteral("Columns"), QStringLiteral("ColWidth1")), QStringLiteral("100"));
    EXPECT_FALSE(Setting(QStringLiteral("MainForm"), QStringLiteral("Left")).isEmpty());
    Show();
    EXPECT_TRUE(Boxes.Take().isEmpty()) << "named once: the default has replaced it";
}

TEST_F(MainWindowTest, ARecentListWhereEarlierVersionsKeptItIsMovedOnce) {
    const QString a = Build(QStringLiteral("a.cfb"), {{QStringLiteral("S"), "x"}});
    SetSetting(kOldRecentKey, QStringLiteral("File0"), a);
    // The test creates no file under this path. The entry must be moved all the same, since moving
    // the list does not look at the files.
    SetSetting(kOldRecentKey, QStringLiteral("File1"), QStringLiteral("/elsewhere/b.cfb"));
    // The window is built but not shown: the move has to be finished by the end of the
    // constructor, and the list must already hold both entries.
    Window = std::make_unique<TfrmMain>();
    ASSERT_EQ(Window->RecentFiles()->Count(), 2);
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), a);
    EXPECT_EQ(Setting(kRecentKey, QStringLiteral("File1")), QStringLiteral("/elsewhere/b.cfb"));
    EXPECT_EQ(Setting(kOldRecentKey, QStringLiteral("File0")), QString()) << "the old values are gone";
    Window.reset();
    EXPECT_EQ(Setting(kRecentKey, QStringLiteral("File0")), a);
}

TEST_F(MainWindowTest, ARecentListThatCannotBeSavedAtCloseIsShown) {
    Show();
    // A name longer than a registry value may hold (16 MiB).
    Window->RecentFiles()->AddFile(QString(9 * 1024 * 1024, u'x'));
    Window->close();
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral("Failed to set data for 'File0'")});
    // The entry that cannot be stored is taken out before the window is destroyed, so that the
    // window goes down with a list that can be saved.
    Window->RecentFiles()->RemoveFile(Window->RecentFiles()->GetFile(0));
    Window.reset();
}

TEST_F(MainWindowTest, ClosingTheWindowSavesTheSettings) {
    Show();
    Tree()->resize(180, Tree()->height());
    List()->header()->resizeSection(2, 222);
    Window->SetAutoOpen(false);
    Window->SetDefaultEditor(3);
    // Nothing has been stored up to here: changes live in the window until it closes. The checks
    // after CloseWindow() find both the changed values and the untouched ones, such as ColWidth0.
    EXPECT_EQ(Setting("Settings", "AutoOpen"), QString());
    CloseWindow();
    EXPECT_EQ(Setting("Settings", "AutoOpen"), QStringLiteral("0"));
    EXPECT_EQ(Setting("Settings", "ConfirmDeletes"), QStringLiteral("1"));
    EXPECT_EQ(Setting("Settings", "DefaultEditor"), QStringLiteral("3"));
    EXPECT_EQ(Setting("MainForm", "TreeWidth"), QStringLiteral("180"));
    EXPECT_EQ(Setting("Columns", "NumColumns"), QStringLiteral("4"));
    EXPECT_EQ(Setting("Columns", "ColWidth2"), QStringLiteral("222"));
    EXPECT_EQ(Setting("Columns", "ColWidth0"), QStringLiteral("100"));
    EXPECT_FALSE(Setting("MainForm", "Width").isEmpty());
}

TEST_F(MainWindowTest, HelpOpensTheDocumentBesideTheProgramThroughTheDesktop) {
    // The recorder receives the address in place of the desktop, so it must exist before the key
    // is pressed. The next test has no recorder and gets the failure box.
    UrlRecorder desktop;
    Show();
    QTest::keyClick(Window.get(), Qt::Key_F1);
    ASSERT_EQ(desktop.Opened.size(), 1);
    EXPECT_EQ(desktop.Opened[0], QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/Corvane.htm"));
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

TEST_F(MainWindowTest, HelpThatCannotBeOpenedSaysSo) {
    Show();
    // The offscreen platform opens no documents.
    QTest::keyClick(Window.get(), Qt::Key_F1);
    EXPECT_EQ(Boxes.Take(), QStringList{"Unable to open Corvane.htm."});
}

TEST_F(MainWindowTest, AFileDroppedOnTheWindowOpensAsOpenWould) {
    const QString doc = Corpus(QStringLiteral("lo-memo.doc"));
    Show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(doc)});
    const QPoint at = Window->rect().center();
    // Qt delivers a drop only to a widget that accepted the drag entering it. Both events are sent
    // by hand here, so the acceptance is checked separately; otherwise a window that refused the
    // drag could still pass.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &drop);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + doc);
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), doc);
}

// ------------------------------------------------------------ open document

TEST_F(MainWindowTest, StartFileFromTheCommandLineOpensEvenWithoutAutoOpen) {
    const QString file = Corpus(QStringLiteral("lo-memo.doc"));
    // AutoOpen governs the reopening of the most recent file, not a file that is named at the
    // start.
    SetSetting("Settings", "AutoOpen", "0");
    Show(file);
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->text(0), QStringLiteral("lo-memo.doc"));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + file);
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), file);
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

TEST_F(MainWindowTest, RelativeStartFileIsMadeAbsolute) {
    const QString file = Corpus(QStringLiteral("lo-memo.doc"));
    const QString saved = QDir::currentPath();
    // The current directory belongs to the whole process, so it is changed just while the window
    // opens the file and put back before the checks, which also keeps later tests unaffected. The
    // name must have been made absolute by then, or the caption and the recent list would hold a
    // path that no longer leads to the file.
    QDir::setCurrent(QString::fromStdString(Files.path()));
    Show(QStringLiteral("lo-memo.doc"));
    QDir::setCurrent(saved);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + file);
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), file);
}

TEST_F(MainWindowTest, StartFileThatIsNotACompoundFileShowsAStandardBox) {
    const QString text = Path("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();
    Show(text);
    ASSERT_EQ(Boxes.Seen.size(), 1);
    // Reads the recorded box itself, because its kind and title matter here; the lists compared
    // with Take() elsewhere hold texts.
    EXPECT_EQ(Boxes.Seen[0].Kind, QStringLiteral("message"));
    EXPECT_EQ(Boxes.Seen[0].Title, QStringLiteral("Error"));
    EXPECT_EQ(Boxes.Seen[0].Text, QStringLiteral("File '") + text + QStringLiteral("' is not a storage file"));
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane"));
}

TEST_F(MainWindowTest, AutoOpenOpensTheMostRecentFile) {
    const QString older = Corpus(QStringLiteral("gsf-tree.cfb"));
    const QString recent = Corpus(QStringLiteral("lo-memo.doc"));
    // File0 is the most recent entry and File1 the one before it. Both files exist, so opening the
    // wrong one would show in the caption.
    SetSetting(kRecentKey, "File0", recent);
    SetSetting(kRecentKey, "File1", older);
    Show();
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + recent);
}

TEST_F(MainWindowTest, WithoutAutoOpenNothingIsOpened) {
    SetSetting(kRecentKey, "File0", Corpus(QStringLiteral("lo-memo.doc")));
    SetSetting("Settings", "AutoOpen", "0");
    Show();
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

TEST_F(MainWindowTest, AutoOpenOfADeletedFileShowsTheStandardBoxAndKeepsTheEntry) {
    const QString gone = Path("gone.doc");
    SetSetting(kRecentKey, "File0", gone);
    Show();
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral("File '") + gone + QStringLiteral("' cannot be opened: no such file")});
    // A failed automatic opening must not remove the entry, so the same file can be tried again
    // from the Reopen menu.
    EXPECT_EQ(Window->RecentFiles()->Count(), 1);
}

TEST_F(MainWindowTest, OpenNotACompoundFileKeepsTheOpenFile) {
    const QString doc = Corpus(QStringLiteral("lo-memo.doc"));
    Show(doc);
    Click(Tree(), Root());
    // Counted before the failed attempt. The open file may be given up only after the new one has
    // proved to be a compound file, so caption, rows and recent list must all be as they were.
    const int rows = List()->topLevelItemCount();
    NextFile = Path("plain.txt");
    QFile f(NextFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a compound file");
    f.close();
    QTest::keyClick(Window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(ChooserTitles, QStringList{"Open File"});
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral("File '") + NextFile + "' is not a storage file"});
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + doc);
    EXPECT_EQ(List()->topLevelItemCount(), rows);
    EXPECT_EQ(Window->RecentFiles()->Count(), 1);
}

TEST_F(MainWindowTest, OpenReopenAndRecentList) {
    const QString a = Corpus(QStringLiteral("lo-memo.doc"));
    const QString b = Corpus(QStringLiteral("gsf-tree.cfb"));
    Show();
    NextFile = a;
    Window->actOpen->trigger();
    NextFile = b;
    Window->actOpen->trigger();
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), b);
    EXPECT_EQ(Window->RecentFiles()->GetFile(1), a);
    // Reopen the second entry from the menu.
    ASSERT_EQ(Window->Reopen1()->actions().size(), 2);
    // The list is b, a at this point, so index 1 is a. Reopening it moves it to the front without
    // adding a second entry: the list becomes a, b and the count stays 2.
    Window->Reopen1()->actions()[1]->trigger();
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + a);
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), a);
    EXPECT_EQ(Window->RecentFiles()->Count(), 2);
    // An entry whose file is gone fails and stays.
    QFile::remove(b);
    // The order has changed, so index 1 is now b, the file just removed. The failure must leave
    // both the open file and the entry alone.
    Window->Reopen1()->actions()[1]->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral("File '") + b + "' cannot be opened: no such file"});
    EXPECT_EQ(Window->RecentFiles()->Count(), 2);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + a);
    CloseWindow();
    EXPECT_EQ(Setting(kRecentKey, "File0"), a);
    EXPECT_EQ(Setting(kRecentKey, "File1"), b);
}

TEST_F(MainWindowTest, NewCreatesAnEmptyFileAndCloseEmptiesTheWindow) {
    Show();
    NextFile = Path("new.cfb");
    QTest::keyClick(Window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ChooserTitles, QStringList{"New File (save)"});
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->text(0), QStringLiteral("new.cfb"));
    EXPECT_TRUE(QFileInfo::exists(NextFile));
    // The file is closed before Elements() reads it. A file that is open for writing is not shared
    // with another reader, so reading it earlier would fail.
    Window->actClose->trigger();
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(Window->File(), nullptr);
    EXPECT_TRUE(Elements(NextFile).isEmpty());
}

TEST_F(MainWindowTest, SaveAsContinuesUnderTheNewNameAndKeepsTheTree) {
    const QString source = Build(QStringLiteral("source.cfb"),
                                 {{QStringLiteral("Data/"), {}}, {QStringLiteral("Data/Item"), "abc"}});
    Show(source);
    Expand(Root());
    // Selects a storage below the root, so the checks after saving show that the selection
    // survives and not just the root's label.
    Click(Tree(), Node(Root(), QStringLiteral("Data")));
    NextFile = Path("copy.cfb");
    QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Root()->text(0), QStringLiteral("copy.cfb"));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + NextFile);
    // The path is built from the renamed root, while Data stays selected and its row stays listed.
    // Elements() below then confirms that the content did reach the copy.
    EXPECT_EQ(Window->StatusText()->text(), QStringLiteral("\\copy.cfb\\Data"));
    EXPECT_EQ(ListNames(), QStringList{"Item"});
    EXPECT_EQ(Window->RecentFiles()->GetFile(0), NextFile);
    Window->actClose->trigger();
    EXPECT_EQ(Elements(NextFile), (QStringList{"/Data/", "/Data/Item"}));
}

TEST_F(MainWindowTest, SaveAsOverAnExistingFileReplacesIt) {
    const QString source = Build(QStringLiteral("source.cfb"), {{QStringLiteral("Mine"), "1"}});
    const QString other = Build(QStringLiteral("other.cfb"), {{QStringLiteral("Theirs"), "2"}});
    Show(source);
    NextFile = other;
    Boxes.AnswerYes = false;
    Window->actSaveAs->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"'" + other + "' already exists. Do you want to replace it?"});
    // Answering No ends the command before anything changes. The same target is then used again
    // with Yes, and other.cfb must hold Mine in place of Theirs.
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + source) << "No keeps the open file";
    Boxes.AnswerYes = true;
    Window->actSaveAs->trigger();
    EXPECT_EQ(Boxes.Take().size(), 1);
    Window->actClose->trigger();
    EXPECT_EQ(Elements(other), QStringList{"/Mine"});
    // A leftover with this mark in its name would mean that the replaced file was set aside and
    // not removed afterwards.
    EXPECT_EQ(QDir(QString::fromStdString(Files.path())).entryList({"*corvane-old*"}), QStringList());
}

TEST_F(MainWindowTest, SaveAsOntoTheOpenFileIsRefusedAndLosesNothing) {
    const QString source = Build(QStringLiteral("source.cfb"), {{QStringLiteral("Keep"), "kept"}});
    Show(source);
    NextFile = source;
    Window->actSaveAs->trigger();
    const QStringList seen = Boxes.Take();
    ASSERT_EQ(seen.size(), 1);
    // The refusal must come as a message and not as the usual question about replacing a file,
    // since replacing would destroy the very content that is to be saved.
    EXPECT_TRUE(seen[0].contains(QStringLiteral("the file that is open"))) << seen[0].toStdString();
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + source);
    Window->actClose->trigger();
    EXPECT_EQ(Elements(source), QStringList{"/Keep"});
}

TEST_F(MainWindowTest, SaveAsOntoAFolderIsRefused) {
    const QString source = Build(QStringLiteral("source.cfb"), {{QStringLiteral("Keep"), "kept"}});
    Show(source);
    NextFile = Path("folder");
    // The target folder has a folder inside, so the check below can tell that its content is still
    // there after the refusal.
    QDir().mkpath(NextFile + "/inside");
    Window->actSaveAs->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{QStringLiteral("Cannot save as '") + NextFile + "': it is a folder"});
    EXPECT_TRUE(QFileInfo(NextFile + "/inside").isDir());
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + source);
}

TEST_F(MainWindowTest, FailedSaveAsKeepsTheFileTitleAndRecentList) {
    const QString source = Build(QStringLiteral("source.cfb"), {{QStringLiteral("Keep"), "kept"}});
    Show(source);
    // The folder does not exist, so the copy cannot be created. The window must switch to the new
    // name only after the copy has succeeded; the count of 1 shows that the failed path did not
    // get into the recent list.
    NextFile = Path("missing-folder/copy.cfb");
    Window->actSaveAs->trigger();
    EXPECT_EQ(Boxes.Take().size(), 1);
    EXPECT_EQ(Root()->text(0), QStringLiteral("source.cfb"));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + source);
    EXPECT_EQ(Window->RecentFiles()->Count(), 1);
    Window->actClose->trigger();
    EXPECT_EQ(Elements(source), QStringList{"/Keep"});
}

TEST_F(MainWindowTest, ExitClosesTheFileAndSavesTheSettings) {
    Show(Corpus(QStringLiteral("lo-memo.doc")));
    Window->Exit1()->trigger();
    EXPECT_FALSE(Window->isVisible());
    // The window object outlives its closing, so the test can still ask it for the file, which
    // must have been released by then.
    EXPECT_EQ(Window->File(), nullptr);
    EXPECT_EQ(Setting("Settings", "DefaultEditor"), QStringLiteral("5"));
}

// ------------------------------------------------------------ tree and list

TEST_F(MainWindowTest, TreeLoadsLazilyAndShowsOnlyStorages) {
    const QString file = Build(QStringLiteral("tree.cfb"), {{QStringLiteral("A/"), {}},
                                                             {QStringLiteral("A/Deep/"), {}},
                                                             {QStringLiteral("A/S1"), "1"},
                                                             {QStringLiteral("B/"), {}},
                                                             {QStringLiteral("Top"), "t"}});
    Show(file);
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->childCount(), 0);
    // The root has no child items yet but shows its expand button, because its content is not read
    // until it is expanded. The button is a guess that expanding either confirms or withdraws.
    EXPECT_EQ(Root()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    Expand(Root());
    ASSERT_EQ(Root()->childCount(), 2);
    EXPECT_EQ(Node(Root(), "A")->childCount(), 0);
    // Expanding a node also selects it, so the list and the status text follow. A and B are
    // storages and belong to the tree; Top is the root's one stream.
    EXPECT_EQ(ListNames(), QStringList{"Top"});
    EXPECT_EQ(Window->StatusText()->text(), QStringLiteral("\\tree.cfb"));
    Expand(Node(Root(), "B"));
    // Expanding B found no storages in it, so the policy changes and the button goes. A keeps its
    // child Deep and fills the list with S1, leaving out the storage.
    EXPECT_EQ(Node(Root(), "B")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_EQ(Node(Root(), "B")->childCount(), 0);
    Expand(Node(Root(), "A"));
    EXPECT_EQ(Node(Root(), "A")->childCount(), 1);
    EXPECT_EQ(ListNames(), QStringList{"S1"});
    EXPECT_EQ(Window->StatusText()->text(), QStringLiteral("\\tree.cfb\\A"));
}

TEST_F(MainWindowTest, RootWithOnlyStreamsLosesItsExpandButton) {
    Show(Corpus(QStringLiteral("lo-memo.doc")));
    Expand(Root());
    EXPECT_EQ(Root()->childCount(), 0);
    EXPECT_EQ(Root()->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_EQ(List()->topLevelItemCount(), 6);
}

TEST_F(MainWindowTest, RightClickSelectsTheNodeFirst) {
    const QString file = Build(QStringLiteral("right.cfb"), {{QStringLiteral("A/"), {}}, {QStringLiteral("A/x"), "1"}});
    Show(file);
    Expand(Root());
    QTreeWidgetItem* a = Node(Root(), "A");
    QMenu* menu = Window->popTree();
    // The menu opens in the course of the click, so its closing is queued beforehand. The menu is
    // also the timer's context object, so the call is dropped if the menu is destroyed first.
    QTimer::singleShot(50, menu, [menu] { menu->close(); });
    Click(Tree(), a, Qt::RightButton);
    EXPECT_EQ(Tree()->currentItem(), a);
    EXPECT_EQ(ListNames(), QStringList{"x"});
    EXPECT_EQ(Window->StatusText()->text(), QStringLiteral("\\right.cfb\\A"));
}

// Previews at the edges: the list reads at most 100 bytes of each stream.
struct ListPreviewCase {
    const char* name;
    QByteArray bytes;
    QString size;
    // Two upper-case digits and a space for each byte. The space follows the last byte too, so 99
    // bytes give 297 characters.
    QString hex;
    QString chars;
};
void PrintTo(const ListPreviewCase& c, std::ostream* os) { *os << c.name; }

class ListPreviewTest : public MainWindowTest, public ::testing::WithParamInterface<ListPreviewCase> {};

TEST_P(ListPreviewTest, RowShowsSizeAndPreviews) {
    Show(Build(QStringLiteral("preview.cfb"), {{QStringLiteral("S"), GetParam().bytes}}));
    Click(Tree(), Root());
    QTreeWidgetItem* row = Row(QStringLiteral("S"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), GetParam().size);
    EXPECT_EQ(row->text(2), GetParam().hex);
    EXPECT_EQ(row->text(3), GetParam().chars);
}

// The limit is tested from both sides: 100 bytes are shown whole, and 101 bytes show the first 100
// followed by "...". The size column still tells the full length. In the character preview a zero
// byte becomes a space, while line feed and 7F stay as they are. That case passes its length of 4
// because a zero byte would end the literal.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ListPreviewTest,
    ::testing::Values(
        ListPreviewCase{"Empty", QByteArray(), "0 b", "", ""},
        ListPreviewCase{"NinetyNine", QByteArray(99, 'Z'), "99 b", QStringLiteral("5A ").repeated(99),
                        QStringLiteral("Z").repeated(99)},
        ListPreviewCase{"OneHundredWhole", QByteArray(100, 'Z'), "100 b", QStringLiteral("5A ").repeated(100),
                        QStringLiteral("Z").repeated(100)},
        ListPreviewCase{"OneHundredOneCut", QByteArray(101, 'Z'), "101 b",
                        QStringLiteral("5A ").repeated(100) + "...", QStringLiteral("Z").repeated(100) + "..."},
        ListPreviewCase{"ControlAndZeroBytes", QByteArray("\x41\x00\x0A\x7F", 4), "4 b", "41 00 0A 7F ",
                        QString::fromUtf16(u"A \n\x7F")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, SortingByHeaderClicks) {
    Show(Build(QStringLiteral("sort.cfb"), {{QStringLiteral("a"), QByteArray(10, 'x')},
                                             {QStringLiteral("B"), QByteArray(9, 'y')},
                                             {QStringLiteral("c"), QByteArray(100, 'z')}}));
    Click(Tree(), Root());
    // Sizes are compared as numbers: 9, 10, 100 gives B, a, c. Compared as text, "9 b" would come
    // last and the order would be a, c, B.
    ClickHeader(1);
    EXPECT_EQ(ListNames(), (QStringList{"B", "a", "c"}));
    ClickHeader(1);
    EXPECT_EQ(ListNames(), (QStringList{"c", "a", "B"}));
    ClickHeader(1);
    EXPECT_EQ(ListNames(), (QStringList{"B", "a", "c"}));
    // Names are ordered by character code, so the capital B comes before a. Ignoring case would
    // give a, B, c.
    ClickHeader(0);
    EXPECT_EQ(ListNames(), (QStringList{"B", "a", "c"}));
    ClickHeader(0);
    EXPECT_EQ(ListNames(), (QStringList{"c", "a", "B"}));
    // The name column was just sorted downwards, yet the new column starts upwards: a fresh column
    // does not inherit the direction. The first bytes are 78, 79 and 7A, hence a, B, c.
    ClickHeader(2);
    EXPECT_EQ(ListNames(), (QStringList{"a", "B", "c"}));
    EXPECT_EQ(Window->SortColumn(), 2);
    EXPECT_EQ(Window->SortDirection(), 1);
}

TEST_F(MainWindowTest, NonLatinNamesShowRenameAndDelete) {
    const QString msi = Corpus(QStringLiteral("msi-basic.msi"));
    QStringList expected;
    // Elements() lists paths with a leading slash and ends those of storages with another. Streams
    // are kept and lose the leading slash, which gives the list's labels because this file's
    // streams lie directly in the root. Both lists are sorted before comparing, as their orders
    // need not agree.
    for (const QString& line : Elements(msi))
        if (!line.endsWith(u'/')) expected.append(line.mid(1));
    SetSetting("Settings", "ConfirmDeletes", "0");
    Show(msi);
    Click(Tree(), Root());
    QStringList shown = ListNames();
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    ClickHeader(0);
    // The two names are copied as text before anything changes, because the rename and the
    // deletion alter the rows they came from. The final checks use them to make sure the old names
    // are gone from the file.
    const QString first = ListNames().first();
    const QString second = ListNames()[1];
    Click(List(), Row(first));
    Window->actRenameStream->trigger();
    const QString renamed = QString::fromUtf16(u"\u4840\u03B1\u00E9-renamed");
    TypeInPlace(renamed);
    EXPECT_TRUE(Boxes.Take().isEmpty());
    EXPECT_NE(Row(renamed), nullptr);
    Click(List(), Row(second));
    Window->actDeleteStream->trigger();
    EXPECT_EQ(Row(second), nullptr);
    Window->actClose->trigger();
    const QStringList after = Elements(msi);
    EXPECT_TRUE(after.contains(u'/' + renamed));
    EXPECT_FALSE(after.contains(u'/' + first));
    EXPECT_FALSE(after.contains(u'/' + second));
}

// ------------------------------------------------------------ add, rename, delete

TEST_F(MainWindowTest, AddStreamTakesTheLowestFreeNumberAndEditsItsName) {
    // Numbers 1 and 3 are taken for streams, so the gap 2 is used and not 4. Storages are counted
    // by their own base name: New Storage #1 is taken, so the next one is #2 as well.
    Show(Build(QStringLiteral("add.cfb"), {{QStringLiteral("New Stream #1"), "1"},
                                            {QStringLiteral("New Stream #3"), "3"},
                                            {QStringLiteral("New Storage #1/"), {}}}));
    Click(Tree(), Root());
    Window->actAddStream->trigger();
    QTreeWidgetItem* row = Row(QStringLiteral("New Stream #2"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), QStringLiteral("0 b"));
    EXPECT_EQ(row->text(2), QString());
    TypeInPlace(QStringLiteral("Named"));
    // The row pointer was taken before the rename and is still valid: the label is changed in
    // place and the list is not rebuilt.
    EXPECT_EQ(row->text(0), QStringLiteral("Named"));
    Window->actAddStorage->trigger();
    QTreeWidgetItem* node = Tree()->currentItem();
    EXPECT_EQ(node->text(0), QStringLiteral("New Storage #2"));
    // The new storage becomes the current one, so the list shows its content, which is empty. It
    // is known to have no children, so its expand button is hidden without expanding it.
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(node->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    TypeInPlace(QStringLiteral("Folder"));
    EXPECT_EQ(node->text(0), QStringLiteral("Folder"));
    EXPECT_EQ(Window->StatusText()->text(), QStringLiteral("\\add.cfb\\Folder"));
    // Goes into Folder, the storage that is current since it was added. The path /Folder/Inside
    // checked below shows that the rename kept the storage usable.
    Window->actAddStream->trigger();
    TypeInPlace(QStringLiteral("Inside"));
    Window->actClose->trigger();
    const QStringList elements = Elements(Path("add.cfb"));
    EXPECT_TRUE(elements.contains("/Named"));
    EXPECT_TRUE(elements.contains("/Folder/Inside"));
    EXPECT_TRUE(elements.contains("/New Storage #1/"));
}

TEST_F(MainWindowTest, RootLabelIsNotEditable) {
    Show(Build(QStringLiteral("root.cfb"), {{QStringLiteral("x"), "1"}}));
    Click(Tree(), Root());
    // F2 is Qt's usual key for editing an item. An open editor would be a line edit holding the
    // focus; the cast gives nullptr both for another widget and for no focus at all.
    QTest::keyClick(Tree(), Qt::Key_F2);
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
    EXPECT_FALSE(Window->actRenameStorage->isEnabled());
}

TEST_F(MainWindowTest, RenameStorageToASiblingsNameFailsWithItsPrefix) {
    Show(Build(QStringLiteral("rename.cfb"), {{QStringLiteral("One/"), {}}, {QStringLiteral("One/s"), "1"},
                                               {QStringLiteral("Two/"), {}}}));
    Expand(Root());
    QTreeWidgetItem* one = Node(Root(), "One");
    Click(Tree(), one);
    Window->actRenameStorage->trigger();
    TypeInPlace(QStringLiteral("Two"));
    const QStringList seen = Boxes.Take();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("Unable to rename storage: "))) << seen[0].toStdString();
    // The prefix alone is not enough: a reason must follow it.
    EXPECT_GT(seen[0].size(), QStringLiteral("Unable to rename storage: ").size());
    EXPECT_EQ(one->text(0), QStringLiteral("One"));
    // After the failure the node must still carry a storage, and it must be the current one. The
    // second rename below depends on it, since a node left without a storage would have nothing to
    // rename.
    EXPECT_EQ(Window->CurrentStorage(), TfrmMain::GetNodeStorage(one));
    EXPECT_NE(Window->CurrentStorage(), nullptr);
    // Still usable: renamed for real now.
    Window->actRenameStorage->trigger();
    TypeInPlace(QStringLiteral("Three"));
    EXPECT_TRUE(Boxes.Take().isEmpty());
    EXPECT_EQ(Window->StatusText()->text(), QStringLiteral("\\rename.cfb\\Three"));
    Window->actClose->trigger();
    // The stream inside moved along with the storage, so the file was renamed in earnest and not
    // just the label.
    EXPECT_TRUE(Elements(Path("rename.cfb")).contains("/Three/s"));
}

TEST_F(MainWindowTest, RenameStreamToAnExistingNameFailsWithItsPrefix) {
    Show(Build(QStringLiteral("rename.cfb"), {{QStringLiteral("a"), "1"}, {QStringLiteral("b"), "2"}}));
    Click(Tree(), Root());
    Click(List(), Row("a"));
    Window->actRenameStream->trigger();
    TypeInPlace(QStringLiteral("b"));
    const QStringList seen = Boxes.Take();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("Unable to rename stream: "))) << seen[0].toStdString();
    ASSERT_NE(Row("a"), nullptr);
    // The row must hold its stream again after the failed rename; a row that merely kept its label
    // would no longer serve the value commands.
    EXPECT_NE(TfrmMain::GetItemStream(Row("a")), nullptr);
}

TEST_F(MainWindowTest, DeleteAsksAndNoKeepsTheElement) {
    Show(Build(QStringLiteral("del.cfb"), {{QStringLiteral("Sub/"), {}}, {QStringLiteral("s"), "1"}}));
    // Expanding the root gives Sub its node and at the same time selects the root, which fills the
    // list with the row clicked next.
    Expand(Root());
    Click(List(), Row("s"));
    Boxes.AnswerYes = false;
    Window->actDeleteStream->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"Are you sure you want to delete s?"});
    EXPECT_NE(Row("s"), nullptr);
    Boxes.AnswerYes = true;
    Window->actDeleteStream->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"Are you sure you want to delete s?"});
    EXPECT_EQ(Row("s"), nullptr);
    Click(Tree(), Node(Root(), "Sub"));
    Window->actDeleteStorage->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"Are you sure you want to delete Sub?"});
    EXPECT_EQ(Root()->childCount(), 0);
    // The deleted node was the current one, so the selection moves to its parent and the window
    // does not stay on a storage that is gone.
    EXPECT_EQ(Tree()->currentItem(), Root());
    Window->actClose->trigger();
    EXPECT_TRUE(Elements(Path("del.cfb")).isEmpty());
}

TEST_F(MainWindowTest, WithoutConfirmDeletesNothingIsAsked) {
    // Stored before Show() because the window reads its settings as it starts.
    SetSetting("Settings", "ConfirmDeletes", "0");
    Show(Build(QStringLiteral("del.cfb"), {{QStringLiteral("s"), "1"}}));
    Click(Tree(), Root());
    Click(List(), Row("s"));
    Window->actDeleteStream->trigger();
    EXPECT_TRUE(Boxes.Take().isEmpty());
    EXPECT_EQ(List()->topLevelItemCount(), 0);
}

}  // namespace

namespace {

// ------------------------------------------------------------ faults handled soundly

TEST_F(MainWindowTest, AStreamThatCannotBeOpenedKeepsItsRowAndTheRestOfTheList) {
    Show(Build(QStringLiteral("held.cfb"), {{QStringLiteral("a"), "AAAA"},
                                             {QStringLiteral("big"), QByteArray(8192, 'b')},
                                             {QStringLiteral("c"), "CCCC"}}));
    // Another client of the same file holds "big" open: a stream is opened
    // exclusively, so the list cannot open it.
    ComPtr<ISSStorage> root;
    // Goes through the same document object as the window, so this second client shares the open
    // file and does not meet the refusal another program would.
    ASSERT_EQ(Window->File()->get_Root(root.Out()), S_OK);
    ComPtr<ISSStream> held;
    OwnedBstr name = OwnedBstr::Copy(u"big");
    ASSERT_EQ(root->OpenStream(name.get(), held.Out()), S_OK);
    Click(Tree(), Root());
    const QStringList seen = Boxes.Take();
    // One box stands for the whole filling of the list: the failure is reported once and the
    // remaining streams are still read.
    EXPECT_EQ(seen.size(), 1) << seen.join(" | ").toStdString();
    QStringList names = ListNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QStringList{"a", "big", "c"}));
    ASSERT_NE(Row("big"), nullptr);
    // The size is known although the stream cannot be opened, so it does not depend on reading it.
    // The previews do, and stay empty. Stream c, which opens normally, has its preview.
    EXPECT_EQ(Row("big")->text(1), QStringLiteral("8192 b"));
    EXPECT_EQ(Row("big")->text(2), QString());
    EXPECT_EQ(Row("c")->text(2), QStringLiteral("43 43 43 43 "));
}

TEST_F(MainWindowTest, FailedStorageDeleteLeavesNoRowsOfNoStorage) {
    SetSetting("Settings", "ConfirmDeletes", "0");
    Show(Build(QStringLiteral("gone.cfb"), {{QStringLiteral("Sub/"), {}}, {QStringLiteral("Sub/s"), "1"}}));
    Expand(Root());
    QTreeWidgetItem* sub = Node(Root(), "Sub");
    Click(Tree(), sub);
    Click(List(), Row("s"));
    // Another client of the same file removes the storage behind the window.
    ComPtr<ISSStorage> root;
    ASSERT_EQ(Window->File()->get_Root(root.Out()), S_OK);
    OwnedBstr name = OwnedBstr::Copy(u"Sub");
    // The storage disappears while the window still has its node, its list and a selected row, so
    // the delete command below finds nothing to delete.
    ASSERT_EQ(root->DestroyElement(name.get()), S_OK);
    Window->actDeleteStorage->trigger();
    const QStringList seen = Boxes.Take();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("Unable to delete storage: "))) << seen[0].toStdString();
    EXPECT_EQ(Node(Root(), "Sub"), sub);
    // With no current storage the list has to be emptied too. Rows left behind would refer to
    // streams of a storage that no longer exists, and the stream commands would stay enabled for
    // them.
    EXPECT_EQ(Window->CurrentStorage(), nullptr);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    Window->UpdateActions();
    EXPECT_FALSE(Window->actDeleteStream->isEnabled());
    EXPECT_FALSE(Window->actRenameStream->isEnabled());
    // The node stays usable: selecting it again and deleting it again.
    Click(Tree(), Root());
    Click(Tree(), sub);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    Window->actDeleteStorage->trigger();
    // Counts the boxes since the last Take(), so selecting the node again and deleting it again
    // produce one message between them.
    EXPECT_EQ(Boxes.Take().size(), 1);
}

TEST_F(MainWindowTest, FailedStreamDeleteKeepsTheRow) {
    SetSetting("Settings", "ConfirmDeletes", "0");
    Show(Build(QStringLiteral("gone.cfb"), {{QStringLiteral("s"), "1"}, {QStringLiteral("t"), "2"}}));
    Click(Tree(), Root());
    Click(List(), Row("s"));
    ComPtr<ISSStorage> root;
    ASSERT_EQ(Window->File()->get_Root(root.Out()), S_OK);
    OwnedBstr name = OwnedBstr::Copy(u"s");
    // The row holds the stream open; the file lets another client remove it.
    ASSERT_EQ(root->DestroyElement(name.get()), S_OK);
    Window->actDeleteStream->trigger();
    const QStringList seen = Boxes.Take();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("Unable to delete stream: "))) << seen[0].toStdString();
    // A row goes only when its stream was deleted by this command. Here the command failed, so s
    // stays listed even though the stream had been removed before.
    EXPECT_NE(Row("s"), nullptr);
    EXPECT_NE(Row("t"), nullptr);
}

}  // namespace

namespace {

// ------------------------------------------------------------ value commands

TEST_F(MainWindowTest, EditLongWritesExactlyTheValue) {
    // The old content is 16 bytes long and a Long takes 4. The stream must be cut to the new
    // length, or 12 old bytes would remain behind the value.
    const QString file = Build(QStringLiteral("long.cfb"), {{QStringLiteral("n"), "some old content"}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row("n"));
    Boxes.OnDialog = [](QDialog* dialog) {
        auto* number = qobject_cast<TdlgNumber*>(dialog);
        ASSERT_NE(number, nullptr);
        // Selects the number already shown, so that the typed 5 replaces it and is not added to
        // its digits.
        number->Edit()->selectAll();
        QTest::keyClicks(number->Edit(), QStringLiteral("5"));
        number->OKBtn()->click();
    };
    QTest::keyClick(Window.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgNumber"});
    EXPECT_EQ(Row("n")->text(1), QStringLiteral("4 b"));
    // The row is refreshed by the command itself, low byte first: 5 is stored as 05 00 00 00.
    EXPECT_EQ(Row("n")->text(2), QStringLiteral("05 00 00 00 "));
    Window->actClose->trigger();
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/n")), QByteArray("\x05\x00\x00\x00", 4));
}

TEST_F(MainWindowTest, CancelLeavesTheStreamAlone) {
    const QString file = Build(QStringLiteral("cancel.cfb"), {{QStringLiteral("n"), "keep me"}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row("n"));
    // No OnDialog is set, so the dialogs end without being accepted. Long and Double share one
    // form, which is why TdlgNumber appears twice in the expected list.
    for (QAction* action : {Window->actEditBoolean, Window->actEditLong, Window->actEditDouble,
                            Window->actEditString, Window->actEditVariant, Window->actEditBinary})
        action->trigger();
    EXPECT_EQ(Boxes.Dialogs,
              (QStringList{"TdlgBoolean", "TdlgNumber", "TdlgNumber", "TdlgString", "TdlgVariant", "TdlgBinary"}));
    // "keep me" has 7 bytes. A command that rewrote the stream before looking at the dialog's
    // result would change this size for at least the shorter values.
    EXPECT_EQ(Row("n")->text(1), QStringLiteral("7 b"));
    EXPECT_TRUE(Boxes.Take().isEmpty());
    Window->actClose->trigger();
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/n")), QByteArray("keep me"));
}

TEST_F(MainWindowTest, DoubleClickRunsTheDefaultEditor) {
    Show(Build(QStringLiteral("dbl.cfb"), {{QStringLiteral("n"), "x"}}));
    Click(Tree(), Root());
    QTreeWidgetItem* row = Row("n");
    Click(List(), row);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(row).center());
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgBinary"});
    // The list of dialogs grows with each one shown, so it is cleared by hand before the second
    // double click.
    Boxes.Dialogs.clear();
    // Takes effect at once, without a restart. The number selects the edit command: 5, the
    // default, opens the binary view and 1 the number form.
    Window->SetDefaultEditor(1);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(row).center());
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgNumber"});
}

TEST_F(MainWindowTest, ADoubleClickOnTheBlankAreaActsOnTheSelectedRow) {
    Show(Build(QStringLiteral("blank.cfb"), {{QStringLiteral("n"), "x"}}));
    Click(Tree(), Root());
    Click(List(), Row("n"));
    // Five pixels above the lower edge of the view, well below the single row, so no item lies
    // under the pointer. The row selected before stays the target.
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, QPoint(5, List()->viewport()->height() - 5));
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgBinary"});
}

// The keys of the two views.
TEST_F(MainWindowTest, KeysDeleteRunTheDefaultEditorAndOpenThePopUpMenu) {
    const QString file = Build(QStringLiteral("keys.cfb"), {{QStringLiteral("Sub/"), {}},
                                                             {QStringLiteral("a"), "1"},
                                                             {QStringLiteral("b"), "2"}});
    Show(file);
    Tree()->setFocus();
    // Receiving the focus makes the root current without selecting it. The two are different in
    // Qt: the current item carries the focus mark, and the list is still waiting for a selection.
    EXPECT_EQ(Tree()->currentItem(), Root()) << "the focused tree shows where it is";
    EXPECT_TRUE(Tree()->selectedItems().isEmpty()) << "without selecting";
    Click(Tree(), Root());
    Click(List(), Row("a"));
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgBinary"});
    Boxes.Dialogs.clear();
    // The same key serves both views: sent to the list it deletes the stream, sent to the tree
    // further down it deletes the storage. The view that gets the key decides.
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(Boxes.Take(), QStringList{"Are you sure you want to delete a?"});
    EXPECT_EQ(ListNames(), QStringList{"b"});
    Expand(Root());
    Click(Tree(), Node(Root(), QStringLiteral("Sub")));
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_EQ(Boxes.Take(), QStringList{"Are you sure you want to delete Sub?"});
    EXPECT_EQ(Root()->childCount(), 0);
    Window->actClose->trigger();
    EXPECT_EQ(Elements(file), QStringList{"/b"});
}

TEST_F(MainWindowTest, ShiftF10OpensTheViewsPopUpMenu) {
    Show(Build(QStringLiteral("pop.cfb"), {{QStringLiteral("a"), "1"}}));
    Click(Tree(), Root());
    Click(List(), Row("a"));
    QTest::keyClick(List(), Qt::Key_F10, Qt::ShiftModifier);
    // The menu is still open when the key call returns, so it can be checked here. It is closed
    // before the tree's turn, so that each check sees its own menu.
    EXPECT_TRUE(Window->popList()->isVisible());
    Window->popList()->close();
    QTest::keyClick(Tree(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(Window->popTree()->isVisible());
    Window->popTree()->close();
}

TEST_F(MainWindowTest, ANameOfNoneOrMoreThan31CharactersIsRefusedWithTheRule) {
    const QString file = Build(QStringLiteral("names.cfb"), {{QStringLiteral("a"), "1"}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row("a"));
    Window->actRenameStream->trigger();
    // A compound file keeps a name in 64 bytes of UTF-16 including the closing zero, which leaves
    // 31 characters. 32 is the first length that does not fit.
    TypeInPlace(QString(32, u'n'));
    EXPECT_EQ(Boxes.Take(),
              QStringList{"Unable to rename stream: a name has at most 31 characters; this one has 32"});
    Window->actRenameStream->trigger();
    TypeInPlace(QString());
    EXPECT_EQ(Boxes.Take(),
              QStringList{"Unable to rename stream: a name cannot be empty (it has 1 to 31 characters)"});
    EXPECT_EQ(ListNames(), QStringList{"a"});
    // The row still holds an open stream after two refused names. The file is read back below as
    // well, to show that neither attempt reached it.
    EXPECT_NE(TfrmMain::GetItemStream(Row("a")), nullptr);
    Window->actClose->trigger();
    EXPECT_EQ(Elements(file), QStringList{"/a"});
}

TEST_F(MainWindowTest, OptionsShowTheSettingsAndKeepThemUntilClose) {
    // 9 lies beyond the last editor, which is 5. The options dialog must show 5 for it, and the
    // stored 9 must stay until the window closes.
    SetSetting("Settings", "DefaultEditor", "9");
    Show();
    // Starts with a value other than the expected one, so the test fails if the dialog does not
    // appear.
    int shown = -2;
    Boxes.OnDialog = [&shown](QDialog* dialog) {
        auto* options = qobject_cast<TdlgOptions*>(dialog);
        ASSERT_NE(options, nullptr);
        shown = options->rgEditor()->ItemIndex();
        options->chkConfirmDelete()->setChecked(false);
        options->OKBtn()->click();
    };
    Window->actEditOptions->trigger();
    EXPECT_EQ(shown, 5);
    EXPECT_FALSE(Window->ConfirmDeletes());
    // OK changes the window's own settings and not the registry, which still has the old value
    // here. Closing then writes 5 and 0.
    EXPECT_EQ(Setting("Settings", "DefaultEditor"), QStringLiteral("9"));
    CloseWindow();
    EXPECT_EQ(Setting("Settings", "DefaultEditor"), QStringLiteral("5"));
    EXPECT_EQ(Setting("Settings", "ConfirmDeletes"), QStringLiteral("0"));
}

}  // namespace
