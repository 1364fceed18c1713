// The command table and its enabling rules without a window: every rule
// against every fact it looks at, the rows in command order with unique
// names, the lists naming only rows, and the actions made from the table.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QWidget>
#include <cstring>
#include <set>
#include <string>

#include "editor/MainActions.h"

namespace {

// Each case pairs one set of facts with the exact set of rules that hold for it, and the
// parameterised test asks RuleHolds about every rule in its loop, so a rule that holds too often
// fails as surely as one that holds too seldom. The later tests walk kCommandRows and the menu
// lists, then build TMainActions on a plain QWidget with a callback that records commands. There
// Update turns facts into enabled states, a triggered action comes back through the callback, and
// Fill puts the actions into a menu and a tool bar.
struct RuleCase {
    const char* Name;
    TCommandFacts Facts;
    std::set<TEnablingRule> Holding;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. A failing case then shows its name instead of the bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.Name; }

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, HoldsExactlyWhenItsFactsDo) {
    // The rules are listed by hand, so a new enumerator is tested only once it is added here. A
    // set's count is 0 or 1, which makes the comparison with 1 a plain membership test.
    for (TEnablingRule rule : {TEnablingRule::Always, TEnablingRule::FileOpen, TEnablingRule::CurrentStorage,
                               TEnablingRule::InnerNode, TEnablingRule::Row, TEnablingRule::RowInStorage,
                               TEnablingRule::CanUndo, TEnablingRule::CanRedo})
        EXPECT_EQ(RuleHolds(rule, GetParam().Facts), GetParam().Holding.count(rule) == 1) << static_cast<int>(rule);
}

using R = TEnablingRule;
// The braces fill TCommandFacts by position, so reordering its fields would silently change what
// the cases mean. AChangeToUndo sets the sixth value and AnUndoneChange the seventh; values left
// off take the defaults of the struct. The Name also becomes part of the test name, so it must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Facts, RuleTest,
    ::testing::Values(RuleCase{"Nothing", {}, {R::Always}},
                      RuleCase{"FileOpen", {true, false, false, false}, {R::Always, R::FileOpen}},
                      RuleCase{"RootSelected", {true, true, false, false}, {R::Always, R::FileOpen, R::CurrentStorage}},
                      RuleCase{"InnerNodeSelected",
                               {true, true, true, false},
                               {R::Always, R::FileOpen, R::CurrentStorage, R::InnerNode}},
                      RuleCase{"RowSelected",
                               {true, true, false, true},
                               {R::Always, R::FileOpen, R::CurrentStorage, R::Row, R::RowInStorage}},
                      // A row left over without a current storage may be viewed, not renamed or deleted.
                      RuleCase{"RowWithoutStorage", {true, false, false, true}, {R::Always, R::FileOpen, R::Row}},
                      RuleCase{"AChangeToUndo", {true, false, false, false, true, true, false},
                               {R::Always, R::FileOpen, R::CanUndo}},
                      RuleCase{"AnUndoneChange", {true, false, false, false, true, false, true},
                               {R::Always, R::FileOpen, R::CanRedo}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CommandTableTest, ChangingCommandsWaitForAWritableFile) {
    // Every selection fact is true, and undo and redo are set below, so the file not being
    // writable is the only thing left that can disable a command.
    TCommandFacts readOnly{true, true, true, true};
    readOnly.Writable = false;
    readOnly.CanUndo = readOnly.CanRedo = true;
    std::set<std::string> enabled;
    for (const TCommandRow& row : kCommandRows)
        if (CommandEnabled(row, readOnly)) enabled.insert(row.Name);
    for (const char* name : {"actAddStorage", "actDeleteStorage", "actRenameStorage", "actAddStream",
                             "actDeleteStream", "actRenameStream", "actUndo", "actRedo"})
        EXPECT_EQ(enabled.count(name), 0u) << name;
    // The value commands open their dialogs to show the value; Save As copies.
    for (const char* name : {"actEditLong", "actEditVariant", "actEditBinary", "actSaveAs", "actOpenReadOnly"})
        EXPECT_EQ(enabled.count(name), 1u) << name;
}

TEST(CommandTableTest, RowsAreInCommandOrderWithUniqueNames) {
    std::set<std::string> names;
    for (int i = 0; i < kCommandCount; ++i) {
        // The row at index i must carry the command whose number is i, so a row put in at another
        // place than its enumerator fails here.
        EXPECT_EQ(static_cast<int>(kCommandRows[static_cast<std::size_t>(i)].Command), i);
        // The second part of what insert returns is false when the name was already there, which
        // catches a duplicate.
        EXPECT_TRUE(names.insert(kCommandRows[static_cast<std::size_t>(i)].Name).second);
    }
    EXPECT_EQ(std::string(CommandRow(TCommand::EditBinary).Caption), "View Binary (&Hex)");
    EXPECT_EQ(CommandRow(TCommand::About).Picture, -1);
}

TEST(CommandTableTest, ListsNameOnlyRows) {
    // The lists are kept by address and read after the loop that collects them, so they must
    // outlive the calls that return them.
    std::vector<const TMenuList*> lists{&ToolBarList(), &TreePopupList(), &ListPopupList()};
    for (const TMenuList& menu : MainMenuLists()) lists.push_back(&menu);
    QWidget owner;
    TMainActions actions(&owner, [](TCommand) {});
    // A separator and the Reopen1 entry need no row of their own; any other entry must be found by
    // name among the actions.
    for (const TMenuList* list : lists)
        for (const char* entry : list->Entries)
            EXPECT_TRUE(std::strcmp(entry, "-") == 0 || std::strcmp(entry, "Reopen1") == 0 ||
                        actions.Action(entry) != nullptr)
                << entry;
}

TEST(MainActionsTest, ActionsCarryTheRowsAndFollowTheFacts) {
    QWidget owner;
    // Declared before the actions, because their callback holds a reference to it and must not
    // outlive it.
    std::vector<TCommand> run;
    TMainActions actions(&owner, [&](TCommand command) { run.push_back(command); });
    QAction* long_ = actions.Action(TCommand::EditLong);
    EXPECT_EQ(long_->text(), QStringLiteral("Edit &Long"));
    EXPECT_EQ(long_->shortcut().toString(), QStringLiteral("Ctrl+L"));
    // The tool tip is the caption without its ampersand: "Edit &Long" gives "Edit Long".
    EXPECT_EQ(long_->toolTip(), QStringLiteral("Edit Long"));
    EXPECT_EQ(actions.Action(TCommand::EditOptions)->toolTip(), QStringLiteral("Options"));
    // Each row puts one action on the owner. Qt needs an action to belong to a widget before its
    // shortcut can fire.
    EXPECT_EQ(owner.actions().size(), kCommandCount);

    // With no facts at all a value command is off while Open stays on, since opening needs no
    // file.
    actions.Update({});
    EXPECT_FALSE(long_->isEnabled());
    EXPECT_TRUE(actions.Action(TCommand::Open)->isEnabled());
    actions.Update({true, true, false, true});
    EXPECT_TRUE(long_->isEnabled());
    // A disabled QAction ignores trigger, so this has to follow the Update that enabled it.
    long_->trigger();
    EXPECT_EQ(run, std::vector<TCommand>{TCommand::EditLong});

    QMenu menu;
    QMenu reopen(QStringLiteral("&Reopen"));
    // The File menu must stay first among the lists. The submenu passed here shows up under its
    // own title, as the fourth item.
    actions.Fill(&menu, MainMenuLists()[0], &reopen);
    QStringList file;
    for (QAction* item : menu.actions()) file.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(file, (QStringList{"&New...", "&Open...", "Open &Read-Only...", "&Reopen", "-", "&Save As...", "&Close",
                                 "-", "Co&mpare With...", "-", "E&xit"}));
    QToolBar bar;
    actions.Fill(&bar, ToolBarList());
    // The actions of a bar include its separators, so they count towards the 12.
    EXPECT_EQ(bar.actions().size(), 12);
}

}  // namespace
