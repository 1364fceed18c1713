/*
 * Holds the command table and turns it into live Qt actions. The constructor makes a QAction for
 * each row and stores it at the index of its command; the list functions describe menus and bars
 * by name, and Fill looks those names up to place the same actions. Because one QAction can sit in
 * several menus and bars at once, a single Update call changes its state everywhere. Enabling goes
 * through RuleHolds and then the row's Changes flag. No facts are kept here, so an action stays as
 * the last Update left it.
 */
#include "editor/MainActions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QToolBar>
#include <QWidget>
#include <cstring>

#include "editor/EditorImages.h"

// Rows must stand in the order of TCommand, because CommandRow uses the enumerator as the index:
// Open is 1 and its row is the second. A new command needs an enumerator before Exit, from which
// kCommandCount is computed, and a row at the same position. One row too few still compiles, but
// leaves a zeroed last row whose null Name would reach strcmp in Action.
const std::array<TCommandRow, kCommandCount> kCommandRows{{
    {TCommand::New, "actNew", "&New...", "New", "Ctrl+N", 4, TEnablingRule::Always, false},
    {TCommand::Open, "actOpen", "&Open...", "Open", "Ctrl+O", 5, TEnablingRule::Always, false},
    {TCommand::OpenReadOnly, "actOpenReadOnly", "Open &Read-Only...", "Open Read-Only", "Ctrl+Shift+O", 5,
     TEnablingRule::Always, false},
    {TCommand::SaveAs, "actSaveAs", "&Save As...", "Save As", "Ctrl+S", 6, TEnablingRule::FileOpen, false},
    {TCommand::Close, "actClose", "&Close", "Close", "", 7, TEnablingRule::FileOpen, false},
    {TCommand::AddStorage, "actAddStorage", "Add Storage", "Add Storage", "", 10, TEnablingRule::CurrentStorage, true},
    {TCommand::DeleteStorage, "actDeleteStorage", "Delete Storage", "Delete Storage", "", 11,
     TEnablingRule::InnerNode, true},
    {TCommand::AddStream, "actAddStream", "Add Stream", "Add Stream", "", 12, TEnablingRule::CurrentStorage, true},
    {TCommand::DeleteStream, "actDeleteStream", "Delete Stream", "Delete Stream", "", 13,
     TEnablingRule::RowInStorage, true},
    {TCommand::Index, "actIndex", "&Index...", "Index", "F1", 9, TEnablingRule::Always, false},
    {TCommand::About, "actAbout", "&About...", "About", "", -1, TEnablingRule::Always, false},
    {TCommand::EditBoolean, "actEditBoolean", "Edit &Boolean", "Edit Boolean", "Ctrl+B", 14, TEnablingRule::Row, false},
    {TCommand::EditLong, "actEditLong", "Edit &Long", "Edit Long", "Ctrl+L", 15, TEnablingRule::Row, false},
    {TCommand::EditDouble, "actEditDouble", "Edit &Double", "Edit Double", "Ctrl+D", 16, TEnablingRule::Row, false},
    {TCommand::EditString, "actEditString", "Edit String (&ANSI)", "Edit String", "Ctrl+A", 17,
     TEnablingRule::Row, false},
    {TCommand::EditVariant, "actEditVariant", "Edit &Variant", "Edit Variant", "Ctrl+V", 18, TEnablingRule::Row, false},
    {TCommand::EditBinary, "actEditBinary", "View Binary (&Hex)", "View Binary", "Ctrl+H", 19,
     TEnablingRule::Row, false},
    {TCommand::RenameStorage, "actRenameStorage", "Rename Storage", "Rename Storage", "", 20,
     TEnablingRule::InnerNode, true},
    {TCommand::RenameStream, "actRenameStream", "Rename Stream", "Rename Stream", "", 21,
     TEnablingRule::RowInStorage, true},
    {TCommand::EditOptions, "actEditOptions", "&Options...", nullptr, "", 22, TEnablingRule::Always, false},
    {TCommand::Properties, "actProperties", "P&roperties...", "Properties of the storage's property sets",
     "Alt+Return", -1, TEnablingRule::CurrentStorage, false},
    {TCommand::ExportStream, "actExportStream", "E&xport...", "Export the stream's bytes to a file", "", -1,
     TEnablingRule::Row, false},
    {TCommand::ImportStream, "actImportStream", "&Import...",
     "Replace the selected stream's bytes with a file's, or add a stream holding them", "", -1,
     TEnablingRule::CurrentStorage, true},
    {TCommand::Undo, "actUndo", "&Undo", "Undo the last change", "Ctrl+Z", -1, TEnablingRule::CanUndo, true},
    {TCommand::Redo, "actRedo", "&Redo", "Make the last undone change again", "Ctrl+Shift+Z", -1,
     TEnablingRule::CanRedo, true},
    {TCommand::Details, "actDetails", "&Details...",
     "Name, type, size, class, state bits, times and sectors of the selected element", "Ctrl+I", -1,
     TEnablingRule::CurrentStorage, false},
    {TCommand::Map, "actMap", "&Map...", "The file's sectors coloured by what holds them", "Ctrl+M", -1,
     TEnablingRule::FileOpen, false},
    {TCommand::Diagnosis, "actDiagnosis", "Dia&gnosis...", "What is damaged in the file, and what can still be read",
     "", -1, TEnablingRule::FileOpen, false},
    {TCommand::Macros, "actMacros", "Ma&cros...", "The source of the file's VBA macros, read-only", "", -1,
     TEnablingRule::FileOpen, false},
    {TCommand::Find, "actFind", "&Find...", "Find text, bytes or names in the file", "Ctrl+F", -1,
     TEnablingRule::FileOpen, false},
    {TCommand::CompareWith, "actCompareWith", "Co&mpare With...", "Compare the file with another compound file", "",
     -1, TEnablingRule::FileOpen, false},
    {TCommand::Exit, "Exit1", "E&xit", nullptr, "Alt+F4", 8, TEnablingRule::Always, false},
}};

// Looks only at the state the rule names; whether the file may be changed is left to
// CommandEnabled. CanUndo can therefore hold here while Writable is false.
bool RuleHolds(TEnablingRule rule, const TCommandFacts& facts) {
    switch (rule) {
        case TEnablingRule::Always:
            return true;
        case TEnablingRule::FileOpen:
            return facts.FileOpen;
        case TEnablingRule::CurrentStorage:
            return facts.CurrentStorage;
        case TEnablingRule::InnerNode:
            return facts.InnerNodeSelected;
        case TEnablingRule::Row:
            return facts.RowSelected;
        case TEnablingRule::RowInStorage:
            // Deleting or renaming a stream goes through the current storage.
            return facts.RowSelected && facts.CurrentStorage;
        case TEnablingRule::CanUndo:
            return facts.CanUndo;
        case TEnablingRule::CanRedo:
            return facts.CanRedo;
    }
    // Reached only by a value that matches no enumerator; its command then stays disabled.
    return false;
}

// Add Storage and Properties share the CurrentStorage rule, but only the first has Changes set:
// with a current storage in a read-only file, Add Storage is disabled and Properties stays
// enabled.
bool CommandEnabled(const TCommandRow& row, const TCommandFacts& facts) {
    return RuleHolds(row.Rule, facts) && (!row.Changes || facts.Writable);
}

// The index is not checked, so `command` must be a real enumerator; the result refers to the
// constant table and stays valid.
const TCommandRow& CommandRow(TCommand command) { return kCommandRows[static_cast<std::size_t>(command)]; }

// The lists are built on the first call and shared by later ones, so the returned reference may be
// kept. Each entry must match a row's Name letter for letter, except "-" and "Reopen1", which Fill
// handles before any lookup. A misspelt name is not caught when compiling: Action returns null for
// it.
const std::vector<TMenuList>& MainMenuLists() {
    static const std::vector<TMenuList> lists{
        {"&File",
         {"actNew", "actOpen", "actOpenReadOnly", "Reopen1", "-", "actSaveAs", "actClose", "-", "actCompareWith", "-",
          "Exit1"}},
        {"&Edit", {"actUndo", "actRedo", "-", "actFind"}},
        {"St&orage", {"actAddStorage", "actDeleteStorage", "actRenameStorage", "-", "actProperties", "-", "actEditOptions"}},
        {"St&ream",
         {"actEditBoolean", "actEditLong", "actEditDouble", "actEditString", "actEditVariant", "actEditBinary", "-",
          "actAddStream", "actDeleteStream", "actRenameStream", "-", "actExportStream", "actImportStream"}},
        {"&View", {"actDetails", "actMap", "actMacros", "-", "actDiagnosis"}},
        {"&Help", {"actIndex", "actAbout"}},
    };
    return lists;
}

// Holds no "Reopen1", since the tool bar's Fill has no branch for it and would look it up as a
// command.
const TMenuList& ToolBarList() {
    static const TMenuList list{"",
                                {"-", "actNew", "actOpen", "actSaveAs", "actClose", "-", "actEditBoolean",
                                 "actEditLong", "actEditDouble", "actEditString", "actEditVariant", "actEditBinary"}};
    return list;
}

const TMenuList& TreePopupList() {
    static const TMenuList list{"",
                                {"actAddStorage", "actDeleteStorage", "actRenameStorage", "-", "actProperties", "actDetails"}};
    return list;
}

// Repeats the editing and stream commands of the St&ream menu and adds Details; both menus show
// the same QAction objects.
const TMenuList& ListPopupList() {
    static const TMenuList list{"",
                                {"actEditBoolean", "actEditLong", "actEditDouble", "actEditString", "actEditVariant",
                                 "actEditBinary", "-", "actAddStream", "actDeleteStream", "actRenameStream", "-",
                                 "actExportStream", "actImportStream", "-", "actDetails"}};
    return list;
}

// Each action gets `owner` as its QObject parent, which deletes it. The rows are walked once, so
// afterwards every slot of FActions is filled and the inline Action(TCommand) can index without a
// null check.
TMainActions::TMainActions(QWidget* owner, std::function<void(TCommand)> run) : QObject(owner) {
    for (const TCommandRow& row : kCommandRows) {
        const QString caption = QString::fromUtf8(row.Caption);
        auto* action = new QAction(caption, owner);
        action->setObjectName(QString::fromLatin1(row.Name));
        // Picture 0 would be a valid index, so only negative values mean no icon.
        if (row.Picture >= 0) action->setIcon(EditorImage(row.Picture));
        const QString hint = row.Hint != nullptr ? QString::fromUtf8(row.Hint) : QString();
        // Without a hint the caption serves, stripped of its mnemonic mark and dots: "&Options..."
        // becomes "Options". The removal works in place, hence the temporary copy.
        action->setToolTip(hint.isEmpty() ? QString(caption).remove(u'&').remove(QStringLiteral("...")) : hint);
        // Gets the bare hint, so a command without one, such as Exit, shows no status text
        // although it has a tool tip.
        action->setStatusTip(hint);
        if (row.Shortcut[0] != '\0') action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        const TCommand command = row.Command;
        // The lambda holds its own copies of `run` and the command, as it outlives this loop. With
        // `this` as the context object, Qt drops the connection when this object is destroyed,
        // even if the action lives on.
        connect(action, &QAction::triggered, this, [run, command] { run(command); });
        owner->addAction(action);
        FActions[static_cast<std::size_t>(command)] = action;
    }
}

// Compares the object names exactly, case included, and hands the match to the overload that
// indexes by command. "-" and "Reopen1" are no row's name and give null.
QAction* TMainActions::Action(const char* name) const {
    for (const TCommandRow& row : kCommandRows)
        if (std::strcmp(row.Name, name) == 0) return Action(row.Command);
    return nullptr;
}

// Sets every action on each call, so facts left at their defaults in `facts` count too. Disabling
// an action also stops its shortcut.
void TMainActions::Update(const TCommandFacts& facts) const {
    for (const TCommandRow& row : kCommandRows) Action(row.Command)->setEnabled(CommandEnabled(row, facts));
}

// Appends to what `menu` already holds, so filling the same menu twice doubles its entries. The
// two special entries are tested first because Action would return null for them.
void TMainActions::Fill(QMenu* menu, const TMenuList& list, QMenu* reopen) const {
    for (const char* entry : list.Entries) {
        if (std::strcmp(entry, "-") == 0) {
            menu->addSeparator();
        } else if (std::strcmp(entry, "Reopen1") == 0) {
            // Without a sub-menu the entry is left out, while the separators around it are still
            // added.
            if (reopen != nullptr) menu->addMenu(reopen);
        } else {
            menu->addAction(Action(entry));
        }
    }
}

void TMainActions::Fill(QToolBar* bar, const TMenuList& list) const {
    for (const char* entry : list.Entries) {
        if (std::strcmp(entry, "-") == 0) {
            bar->addSeparator();
        } else {
            bar->addAction(Action(entry));
        }
    }
}
