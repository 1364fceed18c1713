// The views' keys as a table: which key does what in which view, and which
// command the default editor setting names.
#include "editor/MainKeys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Each row gives a view, a key and its modifiers together with the TViewKey that ViewKeyAction
// must return for them. The rows that expect None matter as much as the others, as they pin the
// keys the window must leave to the view. A second test walks the numbers that
// DefaultEditorCommand turns into commands.
struct KeyCase {
    const char* Name;
    TMainView View;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    TViewKey Does;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class ViewKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ViewKeyTest, DoesWhatTheViewAsks) {
    EXPECT_EQ(ViewKeyAction(GetParam().View, GetParam().Key, GetParam().Modifiers), GetParam().Does);
}

using V = TMainView;
using K = TViewKey;
// Qt reports KeypadModifier for keys on the number pad, so Delete and Enter must work with it,
// while Shift or Ctrl turns the same keys into something else. The view counts too: Return opens
// the default editor in the list but means None in the tree.
INSTANTIATE_TEST_SUITE_P(
    Keys, ViewKeyTest,
    ::testing::Values(KeyCase{"DeleteInTheTree", V::Tree, Qt::Key_Delete, Qt::NoModifier, K::Delete},
                      KeyCase{"DeleteInTheList", V::List, Qt::Key_Delete, Qt::NoModifier, K::Delete},
                      KeyCase{"KeypadDelete", V::List, Qt::Key_Delete, Qt::KeypadModifier, K::Delete},
                      KeyCase{"ShiftDeleteIsNotDelete", V::List, Qt::Key_Delete, Qt::ShiftModifier, K::None},
                      KeyCase{"ReturnInTheList", V::List, Qt::Key_Return, Qt::NoModifier, K::DefaultEditor},
                      KeyCase{"KeypadEnterInTheList", V::List, Qt::Key_Enter, Qt::KeypadModifier, K::DefaultEditor},
                      KeyCase{"ReturnInTheTreeIsTheTrees", V::Tree, Qt::Key_Return, Qt::NoModifier, K::None},
                      KeyCase{"CtrlReturnIsNotTheEditor", V::List, Qt::Key_Return, Qt::ControlModifier, K::None},
                      KeyCase{"ShiftF10InTheTree", V::Tree, Qt::Key_F10, Qt::ShiftModifier, K::PopupMenu},
                      KeyCase{"ShiftF10InTheList", V::List, Qt::Key_F10, Qt::ShiftModifier, K::PopupMenu},
                      KeyCase{"F10AloneIsNotTheMenu", V::List, Qt::Key_F10, Qt::NoModifier, K::None},
                      KeyCase{"MenuKey", V::Tree, Qt::Key_Menu, Qt::NoModifier, K::PopupMenu},
                      KeyCase{"F2IsTheViewsOwn", V::List, Qt::Key_F2, Qt::NoModifier, K::None}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DefaultEditorTest, EachSettingNamesItsEditorAndAnyOtherViewsTheBytes) {
    const TCommand expected[] = {TCommand::EditBoolean, TCommand::EditLong,    TCommand::EditDouble,
                                 TCommand::EditString,  TCommand::EditVariant, TCommand::EditBinary};
    // The index into the table is the setting itself, 0 to 5. The int in the message is needed
    // because a quint8 would print as a character.
    for (quint8 setting = 0; setting < std::size(expected); ++setting)
        EXPECT_EQ(DefaultEditorCommand(setting), expected[setting]) << int(setting);
    // Numbers past the table, up to 255 as the largest a quint8 can hold, fall back to the same
    // command as setting 5.
    EXPECT_EQ(DefaultEditorCommand(9), TCommand::EditBinary);
    EXPECT_EQ(DefaultEditorCommand(255), TCommand::EditBinary);
}

}  // namespace
