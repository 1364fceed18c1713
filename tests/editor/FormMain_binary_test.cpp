// View Binary in the main window on corpus copies: the hex view opens
// read-only, edits made once Edit is ticked reach the stream only when
// applied (by Apply, or by answering the question on closing), cfbtool then
// reads the new bytes and every other stream as it was, and a file open
// read-only offers no editing.
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "editor/ByteModel.h"
#include "editor/FormBinary.h"
#include "editor/HexEditing.h"
#include "editor/HexView.h"
#include "tests/editor/main_window_fixture.h"

namespace {

const QString kStream = QStringLiteral("WordDocument");

class BinaryWindowTest : public MainWindowTest {
protected:
    // Opens a copy of the corpus document and selects its WordDocument row.
    QString ShowDocument() {
        const QString file = Corpus(QStringLiteral("lo-memo.doc"));
        Before = StreamBytes(file, QStringLiteral("/") + kStream);
        Others = StreamBytes(file, QStringLiteral("/1Table"));
        Show(file);
        Click(Tree(), Root());
        Click(List(), Row(kStream));
        return file;
    }
    // Runs View Binary; `act` runs in the shown view and must close it.
    void ViewBinary(const std::function<void(TdlgBinary*)>& act) {
        Boxes.OnDialog = [&](QDialog* dialog) {
            auto* view = qobject_cast<TdlgBinary*>(dialog);
            ASSERT_NE(view, nullptr);
            act(view);
        };
        Window->actEditBinary->trigger();
        Boxes.OnDialog = nullptr;
    }
    // Ticks Edit and types `digits` in the hexadecimal column from `offset`.
    static void TypeAt(TdlgBinary* view, qint64 offset, const char* digits) {
        view->chkEdit()->setChecked(true);
        view->List()->ShowOffset(offset);
        QTest::keyClicks(view->List(), digits);
    }

    QByteArray Before;
    QByteArray Others;
};

TEST_F(BinaryWindowTest, AppliedOverwriteReachesTheFile) {
    const QString file = ShowDocument();
    ViewBinary([&](TdlgBinary* view) {
        EXPECT_TRUE(view->chkEdit()->isEnabled());
        EXPECT_FALSE(view->chkEdit()->isChecked()) << "the view opens read-only";
        EXPECT_TRUE(view->List()->Editing()->ReadOnly());
        TypeAt(view, 0x10, "cafe");
        EXPECT_TRUE(view->ApplyBtn()->isEnabled());
        view->ApplyBtn()->click();
        EXPECT_FALSE(view->ApplyBtn()->isEnabled()) << "nothing left to apply";
        EXPECT_EQ(view->List()->Editing()->Cursor(), 0x12);
        view->OKBtn()->click();
    });
    EXPECT_TRUE(Boxes.Take().isEmpty()) << "no question once applied";
    Window->actClose->trigger();
    QByteArray expected = Before;
    expected[0x10] = '\xCA';
    expected[0x11] = '\xFE';
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/") + kStream) == expected);
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/1Table")) == Others);
}

struct CloseCase {
    const char* Name;
    bool Apply;  // the answer to "Apply the changes to the stream?"
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.Name; }

class BinaryCloseTest : public BinaryWindowTest, public ::testing::WithParamInterface<CloseCase> {};

// An insertion and a deletion, then the view closed: the question decides.
TEST_P(BinaryCloseTest, ClosingWithChangesAsks) {
    const QString file = ShowDocument();
    Boxes.AnswerYes = GetParam().Apply;
    ViewBinary([&](TdlgBinary* view) {
        TypeAt(view, 0, "");
        // Insert Mode from the view's menu (the key is its shortcut).
        for (QAction* action : view->List()->Actions())
            if (action->text() == QStringLiteral("&Insert Mode")) action->trigger();
        QTest::keyClicks(view->List(), "0102");
        view->List()->ShowOffset(0x200);
        QTest::keyClick(view->List(), Qt::Key_Delete);
        // Closed once this returns, so that the box answerer, which is
        // running this, answers the question.
        QTimer::singleShot(0, view, [view] { QTest::keyClick(view->List(), Qt::Key_Escape); });
    });
    EXPECT_EQ(Boxes.Take(), QStringList{"Apply the changes to the stream?"});
    const QString size = Row(kStream)->text(1);
    Window->actClose->trigger();
    QByteArray expected = Before;
    if (GetParam().Apply) {
        expected.remove(0x1FE, 1);
        expected.prepend("\x01\x02");
    }
    EXPECT_EQ(size, QStringLiteral("%1 b").arg(expected.size())) << "the row shows the new size";
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/") + kStream) == expected);
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/1Table")) == Others);
}

INSTANTIATE_TEST_SUITE_P(Answers, BinaryCloseTest,
                         ::testing::Values(CloseCase{"Apply", true}, CloseCase{"Discard", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BinaryWindowTest, OpensAtTheOffsetAsked) {
    ShowDocument();
    Boxes.OnDialog = [&](QDialog* dialog) {
        auto* view = qobject_cast<TdlgBinary*>(dialog);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->List()->Editing()->Cursor(), 0x345);
        const qint64 row = 0x345 / view->List()->BytesPerRow();
        EXPECT_GE(row, view->List()->TopRow());
        EXPECT_LT(row, view->List()->TopRow() + view->List()->viewport()->height() / view->List()->RowHeight());
        view->accept();
    };
    Window->ShowStreamBytes(TfrmMain::GetItemStream(Row(kStream)), 0x345);
    EXPECT_EQ(Boxes.Dialogs, QStringList{"TdlgBinary"});
}

TEST_F(BinaryWindowTest, AFileOpenReadOnlyIsOnlyViewed) {
    const QString file = Corpus(QStringLiteral("lo-memo.doc"));
    Before = StreamBytes(file, QStringLiteral("/") + kStream);
    Show();
    Window->OpenFileReadOnly(file, QStringLiteral("the test asks for it"));
    Click(Tree(), Root());
    Click(List(), Row(kStream));
    ViewBinary([&](TdlgBinary* view) {
        EXPECT_FALSE(view->chkEdit()->isEnabled());
        QTest::keyClicks(view->List(), "ff");
        EXPECT_FALSE(view->ApplyBtn()->isEnabled());
        EXPECT_EQ(view->List()->RowTexts(0).value(1).left(12), QString::fromLatin1(Before.left(4).toHex(' ').toUpper() + ' '));
        view->OKBtn()->click();
    });
    EXPECT_TRUE(Boxes.Take().isEmpty());
    Window->actClose->trigger();
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/") + kStream) == Before);
}

}  // namespace
