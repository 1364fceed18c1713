// Edit > Undo and Redo in the main window: Ctrl+Z takes back a rename, an
// add, a delete and a value edit in turn, the menu names each, Ctrl+Shift+Z makes them
// again, the views show the node and row they showed, and the file cfbtool
// reads afterwards holds what the history says.
#include <QAction>
#include <QMenu>

#include "components/NumEdit.h"
#include "editor/FormNumber.h"
#include "tests/editor/main_window_fixture.h"

namespace {

// Runs the real main window over small files built by the fixture. Each step is a click or key
// press, then UpdateActions, then a look at the Edit menu's texts, the list and the tree; what was
// saved is read from the file after closing.
class UndoWindowTest : public MainWindowTest {
protected:
    // The Edit menu's first two entries.
    QString EditMenuText() const {
        // The menu is found by its place, index 1 on the menu bar. Joining both texts lets one
        // comparison check Undo and Redo together.
        const QList<QAction*> items = Window->MainMenu1()->actions()[1]->menu()->actions();
        return items.value(0)->text() + u'|' + items.value(1)->text();
    }
    // UpdateActions is called by hand so that the captions and enabled states are current when the
    // next line checks them.
    void Key(Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(Window.get(), Qt::Key_Z, modifiers);
        Window->UpdateActions();
    }
};

TEST_F(UndoWindowTest, CtrlZTakesBackEachCommandAndCtrlShiftZMakesItAgain) {
    // The length 4 is given because the value, 7 in little-endian order, contains zero bytes that
    // would end a C string.
    const QString file = Build(QStringLiteral("undo.cfb"), {{QStringLiteral("Sub/Inner"), "kept inside"},
                                                             {QStringLiteral("n"), QByteArray("\x07\0\0\0", 4)}});
    Show(file);
    Click(Tree(), Root());
    Click(List(), Row(QStringLiteral("n")));
    Window->UpdateActions();
    EXPECT_FALSE(Window->actUndo->isEnabled());
    EXPECT_EQ(EditMenuText(), QStringLiteral("&Undo|&Redo"));
    // Set before the trigger, since the command shows its dialog while trigger() is still running.
    Boxes.OnDialog = [](QDialog* dialog) {
        auto* number = qobject_cast<TdlgNumber*>(dialog);
        ASSERT_NE(number, nullptr);
        number->Edit()->selectAll();
        QTest::keyClicks(number->Edit(), QStringLiteral("5"));
        number->OKBtn()->click();
    };
    Window->actEditLong->trigger();
    Boxes.OnDialog = nullptr;
    EXPECT_EQ(Row(QStringLiteral("n"))->text(2), QStringLiteral("05 00 00 00 "));
    Expand(Root());
    Click(Tree(), Node(Root(), QStringLiteral("Sub")));
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_EQ(Boxes.Take(), QStringList{"Are you sure you want to delete Sub?"});
    Click(Tree(), Root());
    // The add and the naming in place are two history entries, so the first Ctrl+Z below brings
    // back "New Stream #1" and the second removes the stream.
    Window->actAddStream->trigger();
    TypeInPlace(QStringLiteral("Added"));
    Window->UpdateActions();
    EXPECT_EQ(ListNames(), (QStringList{"n", "Added"}));
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgNumber"}) << "the Enter that confirms a name opens no editor";
    EXPECT_EQ(EditMenuText(), QStringLiteral("&Undo Rename Stream|&Redo"));

    Key(Qt::ControlModifier);
    EXPECT_EQ(ListNames(), (QStringList{"n", "New Stream #1"}));
    Key(Qt::ControlModifier);
    EXPECT_EQ(ListNames(), QStringList{"n"});
    EXPECT_EQ(EditMenuText(), QStringLiteral("&Undo Delete Storage|&Redo Add Stream"));
    Key(Qt::ControlModifier);
    Expand(Root());
    ASSERT_NE(Node(Root(), QStringLiteral("Sub")), nullptr) << "the storage is back";
    Click(Tree(), Root());
    Key(Qt::ControlModifier);
    EXPECT_EQ(Row(QStringLiteral("n"))->text(2), QStringLiteral("07 00 00 00 "));
    EXPECT_EQ(Tree()->selectedItems().value(0), Root()) << "the node shown before is shown again";
    EXPECT_FALSE(Window->actUndo->isEnabled());
    Key(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Row(QStringLiteral("n"))->text(2), QStringLiteral("05 00 00 00 "));
    EXPECT_EQ(EditMenuText(), QStringLiteral("&Undo Edit Long|&Redo Delete Storage"));
    EXPECT_TRUE(Boxes.Take().isEmpty());
    // The history stands just after the Edit Long: n holds 5, Sub is back with its inner stream,
    // and Added is gone.
    Window->actClose->trigger();
    EXPECT_EQ(Elements(file), (QStringList{"/n", "/Sub/", "/Sub/Inner"}));
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/n")), QByteArray("\x05\0\0\0", 4));
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/Sub/Inner")), QByteArray("kept inside"));
}

TEST_F(UndoWindowTest, AReadOnlyFileOffersNoUndoAndANewFileStartsAfresh) {
    const QString file = Build(QStringLiteral("fresh.cfb"), {{QStringLiteral("a"), "1"}});
    Show(file);
    Click(Tree(), Root());
    Window->actAddStorage->trigger();
    TypeInPlace(QStringLiteral("Added"));
    Window->UpdateActions();
    EXPECT_TRUE(Window->actUndo->isEnabled());
    Window->actClose->trigger();
    // The same file is opened again, so a history that outlived the close would show up as an
    // enabled Undo.
    NextFile = file;
    Window->actOpenReadOnly->trigger();
    Window->UpdateActions();
    EXPECT_FALSE(Window->actUndo->isEnabled()) << "the history went with the file it was of";
    EXPECT_EQ(EditMenuText(), QStringLiteral("&Undo|&Redo"));
}

}  // namespace
