// The main window's commands as data: one row per command (name, caption,
// hint, shortcut, picture, enabling rule), the menus, the tool bar and the
// pop-up menus as lists of command names, and the enabling rules as a pure
// function of a few facts about the window. TMainActions makes one QAction
// per row and fills menus and tool bars from the lists; which handler a
// command runs is the window's.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

enum class TCommand {
    New, Open, OpenReadOnly, SaveAs, Close, AddStorage, DeleteStorage, AddStream, DeleteStream, Index, About,
    EditBoolean, EditLong, EditDouble, EditString, EditVariant, EditBinary, RenameStorage, RenameStream,
    EditOptions, Properties, ExportStream, ImportStream, Undo, Redo, Details, Map, Diagnosis, Macros,
    Find, CompareWith,
    Exit,
};
inline constexpr int kCommandCount = static_cast<int>(TCommand::Exit) + 1;

// When a command may run.
enum class TEnablingRule {
    Always,
    FileOpen,        // a file is open
    CurrentStorage,  // there is a current storage
    InnerNode,       // a tree node other than the root is selected
    Row,             // a list row is selected
    RowInStorage,    // a list row is selected and there is a current storage
    CanUndo,         // the open file has a change to undo
    CanRedo,         // the open file has an undone change to make again
};

// What the enabling rules look at.
struct TCommandFacts {
    bool FileOpen = false;
    bool CurrentStorage = false;
    bool InnerNodeSelected = false;
    bool RowSelected = false;
    // The open file may be changed (false while it is open read-only).
    bool Writable = true;
    bool CanUndo = false;
    bool CanRedo = false;
};

bool RuleHolds(TEnablingRule rule, const TCommandFacts& facts);

struct TCommandRow {
    TCommand Command;
    const char* Name;      // the action's object name ("actNew"; "Exit1")
    const char* Caption;   // "&New..."
    const char* Hint;      // tool tip and status text; null: none (the caption is the tool tip)
    const char* Shortcut;  // portable key text ("Ctrl+N"); "" for none
    int Picture;           // EditorImage index; -1 for none
    TEnablingRule Rule;
    bool Changes;          // changes the file: disabled while it is read-only
};

// The row's rule holds for `facts`, and the file may be changed when the
// command changes it.
bool CommandEnabled(const TCommandRow& row, const TCommandFacts& facts);

// The rows in TCommand order.
extern const std::array<TCommandRow, kCommandCount> kCommandRows;
const TCommandRow& CommandRow(TCommand command);

// A menu or bar as a list of entries: a command's name, "-" for a separator
// or "Reopen1" for the recent-files sub-menu.
struct TMenuList {
    const char* Caption;  // the menu's caption; "" for a bar or pop-up menu
    std::vector<const char*> Entries;
};
// "&File", "&Edit", "St&orage", "St&ream", "&View", "&Help", in that order.
const std::vector<TMenuList>& MainMenuLists();
const TMenuList& ToolBarList();
const TMenuList& TreePopupList();
const TMenuList& ListPopupList();

class TMainActions : public QObject {
public:
    // Makes one action per row, added to `owner` (so its shortcut works in
    // the whole window) and owned by it. A triggered action calls `run` with
    // its command; running it or not is the caller's choice.
    TMainActions(QWidget* owner, std::function<void(TCommand)> run);

    QAction* Action(TCommand command) const { return FActions[static_cast<std::size_t>(command)]; }
    // The action of the row named `name`; null for none.
    QAction* Action(const char* name) const;

    // Enables each action as its rule holds for `facts`.
    void Update(const TCommandFacts& facts) const;

    // Adds `list`'s entries to `menu` (a "Reopen1" entry adds `reopen`).
    void Fill(QMenu* menu, const TMenuList& list, QMenu* reopen = nullptr) const;
    void Fill(QToolBar* bar, const TMenuList& list) const;

private:
    std::array<QAction*, kCommandCount> FActions{};
};
