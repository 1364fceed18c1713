// The Properties command on the main window, offscreen, on a copy of a real
// .doc: the view lists both sets, Add sets a summary field and a
// user-defined property and Edit changes a value (the view reads each back
// from the file, cfbtool once it is closed); on a file open read-only the
// view only shows and nothing in the file changes.
#include <QLabel>

#include "editor/FormProperties.h"
#include "tests/editor/main_window_fixture.h"

namespace {

class PropertiesCommandTest : public MainWindowTest {
protected:
    // Opens a copy of lo-memo.doc (read-only when asked) and shows its root.
    void OpenMemo(bool readOnly) {
        Memo = Corpus(QStringLiteral("lo-memo.doc"));
        Show();
        NextFile = Memo;
        (readOnly ? Window->actOpenReadOnly : Window->actOpen)->trigger();
        Click(Tree(), Root());
    }
    // The item of `view` whose first column reads `text` (top level or one below).
    static QTreeWidgetItem* Item(QTreeWidget* view, const QString& text) {
        for (int i = 0; i < view->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = view->topLevelItem(i);
            if (top->text(0) == text) return top;
            for (int j = 0; j < top->childCount(); ++j)
                if (top->child(j)->text(0) == text) return top->child(j);
        }
        return nullptr;
    }
    // The properties cfbtool lists, one line each.
    QString Listed() const { return Cfb({QStringLiteral("props"), Memo}).join(u'\n'); }

    QString Memo;
};

TEST_F(PropertiesCommandTest, AddsAndEditsPropertiesEachWrittenAtOnce) {
    OpenMemo(false);
    ASSERT_TRUE(Window->actProperties->isEnabled());
    QStringList seenSets;
    Boxes.OnDialog = [&](QDialog* dialog) {
        auto* view = qobject_cast<TdlgProperties*>(dialog);
        ASSERT_NE(view, nullptr);
        for (int i = 0; i < view->Tree()->topLevelItemCount(); ++i) seenSets << view->Tree()->topLevelItem(i)->text(0);
        QStringList answers{QStringLiteral("Title"), QStringLiteral("Board memo"), QStringLiteral("Reviewer"),
                            QStringLiteral("Ana"), QStringLiteral("3")};
        view->SetTextAsker([&](QWidget*, const QString&, QString* text) {
            *text = answers.takeFirst();
            return true;
        });
        view->Tree()->setCurrentItem(Item(view->Tree(), QStringLiteral("\\x05SummaryInformation")));
        EXPECT_TRUE(view->AddBtn()->isEnabled());
        view->AddBtn()->click();
        view->Tree()->setCurrentItem(Item(view->Tree(), QStringLiteral("\\x05DocumentSummaryInformation")));
        view->AddBtn()->click();
        view->Tree()->setCurrentItem(Item(view->Tree(), QStringLiteral("RevNumber")));
        EXPECT_TRUE(view->EditBtn()->isEnabled());
        view->EditBtn()->click();
        // The view shows what the file now holds.
        QTreeWidgetItem* title = Item(view->Tree(), QStringLiteral("Title"));
        EXPECT_TRUE(title != nullptr && title->text(2) == QStringLiteral("Board memo"));
        QTreeWidgetItem* reviewer = Item(view->Tree(), QStringLiteral("Reviewer (section 2)"));
        EXPECT_TRUE(reviewer != nullptr && reviewer->text(2) == QStringLiteral("Ana"));
        // The code page is shown, never offered for editing.
        view->Tree()->setCurrentItem(Item(view->Tree(), QStringLiteral("CodePage")));
        EXPECT_FALSE(view->EditBtn()->isEnabled());
        dialog->reject();
    };
    Window->actProperties->trigger();
    EXPECT_EQ(seenSets, (QStringList{"\\x05SummaryInformation", "\\x05DocumentSummaryInformation"}));
    // The list shows the storage's streams again.
    EXPECT_TRUE(ListNames().contains(QStringLiteral("WordDocument")));
    Window->actClose->trigger();
    const QString listed = Listed();
    EXPECT_TRUE(listed.contains(QStringLiteral("Title\tVT_LPSTR\tBoard memo"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("Reviewer\t"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("RevNumber\tVT_LPSTR\t3"))) << listed.toStdString();
    EXPECT_EQ(Boxes.Take(), QStringList());
}

TEST_F(PropertiesCommandTest, OnAReadOnlyFileTheViewOnlyShows) {
    OpenMemo(true);
    const QString before = Listed();
    ASSERT_TRUE(Window->actProperties->isEnabled());
    bool anyEnabled = true;
    bool noteShown = false;
    Boxes.OnDialog = [&](QDialog* dialog) {
        auto* view = qobject_cast<TdlgProperties*>(dialog);
        ASSERT_NE(view, nullptr);
        anyEnabled = false;
        for (const QString& name : {QStringLiteral("\\x05SummaryInformation"), QStringLiteral("RevNumber")}) {
            view->Tree()->setCurrentItem(Item(view->Tree(), name));
            anyEnabled = anyEnabled || view->EditBtn()->isEnabled() || view->AddBtn()->isEnabled();
        }
        noteShown = !view->Note()->isHidden() && view->Note()->text().contains(QStringLiteral("read-only"));
        view->EditSelected();
        view->AddToSelected();
        dialog->reject();
    };
    Window->actProperties->trigger();
    EXPECT_FALSE(anyEnabled);
    EXPECT_TRUE(noteShown);
    EXPECT_EQ(Listed(), before);
    EXPECT_EQ(Boxes.Take(), QStringList());
}

}  // namespace
