// The main window's View commands offscreen on copies of real files: an
// installer's names drawn decoded while the labels keep the stored names,
// Details of a stream and of a storage, a click in the Map selecting the
// stream it names, the Macros of a file with a VBA project, and a damaged
// file's diagnosis in place of the error box.
#include <QAction>
#include <QDir>
#include <QPlainTextEdit>

#include "editor/ElementDelegate.h"
#include "editor/FormDetails.h"
#include "editor/FormDiagnosis.h"
#include "editor/FormMacros.h"
#include "editor/FormMap.h"
#include "platform/formats/msi_names.h"
#include "tests/editor/main_window_fixture.h"
#include "tests/platform/formats/vba_test_encoder.h"

namespace {

// Drives the window through its commands instead of calling it directly. A test sets
// Boxes.OnDialog before it runs a command, copies what it needs out of the dialog there, rejects
// the dialog, and checks the copies once the command has returned.
class LayoutCommandsTest : public MainWindowTest {
protected:
    // NextFile is the file the chooser hands back, so it has to be set before the command is
    // triggered. The click on the root at the end fills the list, which Row() then searches.
    void Open(const QString& file) {
        Show();
        NextFile = file;
        Window->actOpen->trigger();
        Click(Tree(), Root());
    }
    // Compares the label in column 0, which is the stored name. The decoded name of an installer's
    // stream is therefore not found and gives nullptr.
    QTreeWidgetItem* Row(const QString& name) const {
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (List()->topLevelItem(i)->text(0) == name) return List()->topLevelItem(i);
        return nullptr;
    }
    // Triggering a disabled action does nothing, so the state is asserted first. A failed ASSERT
    // leaves this helper but not the calling test, which goes on and finds its captured strings
    // still empty.
    void Run(TCommand command) {
        ASSERT_TRUE(Window->Action(command)->isEnabled());
        Window->Action(command)->trigger();
    }
};

TEST_F(LayoutCommandsTest, AnInstallersNamesAreDrawnDecodedAndShownInTheDetails) {
    Open(Corpus(QStringLiteral("msi-basic.msi")));
    const QString stored = QString::fromStdU16String(formats::EncodeMsiName(u"!_Columns"));
    QTreeWidgetItem* row = Row(stored);
    ASSERT_NE(row, nullptr) << "the label keeps the stored name";
    // The cast is unchecked and holds as long as the list's delegate is a TElementDelegate. The
    // pointer is used again after a second file is opened.
    auto* delegate = static_cast<TElementDelegate*>(List()->itemDelegate());
    EXPECT_EQ(delegate->NameShown(stored), QStringLiteral("!_Columns"));

    Click(List(), row);
    // Details goes by the focus: with the list focused it describes the selected stream. The next
    // test focuses the tree and gets the storage.
    List()->setFocus();
    QString name, storedName;
    Boxes.OnDialog = [&](QDialog* dialog) {
        if (auto* details = qobject_cast<TdlgDetails*>(dialog)) {
            name = details->Field(QStringLiteral("Name"));
            storedName = details->Field(QStringLiteral("Stored name"));
        }
        dialog->reject();
    };
    Run(TCommand::Details);
    EXPECT_EQ(Boxes.Dialogs, QStringList{QStringLiteral("TdlgDetails")});
    EXPECT_EQ(name, QStringLiteral("!_Columns"));
    EXPECT_EQ(storedName, stored);
    EXPECT_TRUE(Boxes.Take().isEmpty());

    // A file of another kind keeps its names as stored.
    NextFile = Corpus(QStringLiteral("lo-memo.doc"));
    Window->actOpen->trigger();
    // The same encoded text now comes back unchanged, so decoding depends on which file is open
    // and not on how the name looks.
    EXPECT_EQ(delegate->NameShown(stored), stored);
}

TEST_F(LayoutCommandsTest, DetailsOfTheTreesStorageWhenTheListHasNoFocus) {
    Open(Corpus(QStringLiteral("lo-data.xls")));
    Tree()->setFocus();
    QString type, sectors;
    Boxes.OnDialog = [&](QDialog* dialog) {
        if (auto* details = qobject_cast<TdlgDetails*>(dialog)) {
            type = details->Field(QStringLiteral("Type"));
            sectors = details->Field(QStringLiteral("Sectors"));
        }
        dialog->reject();
    };
    Run(TCommand::Details);
    EXPECT_EQ(type, QStringLiteral("Root storage"));
    // In a compound file the sectors that belong to the root entry hold the mini stream, so the
    // root has a sector count although it is a storage.
    EXPECT_EQ(sectors, QStringLiteral("1 sector of 512 bytes, holding the mini stream"));
}

TEST_F(LayoutCommandsTest, AClickInTheMapSelectsTheStream) {
    Open(Corpus(QStringLiteral("lo-data.xls")));
    Boxes.OnDialog = [&](QDialog* dialog) {
        auto* map = qobject_cast<TdlgMap*>(dialog);
        ASSERT_NE(map, nullptr);
        // Takes the first cell owned by a stream and skips cells with other owners. In this file
        // that stream is Workbook, which the list must then have as its current row.
        for (qint64 i = 0; i < map->Map().CellCount(); ++i) {
            if (map->Map().Cell(i).Owner != TMapOwner::Stream) continue;
            map->ClickCell(i);
            break;
        }
        dialog->reject();
    };
    Run(TCommand::Map);
    ASSERT_EQ(Boxes.Dialogs, QStringList{QStringLiteral("TdlgMap")});
    ASSERT_NE(List()->currentItem(), nullptr);
    EXPECT_EQ(List()->currentItem()->text(0), QStringLiteral("Workbook"));
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

TEST_F(LayoutCommandsTest, MacrosShowsTheSourceWhileTheViewsHoldTheProject) {
    // /Macros/VBA with one module, built by cfbtool from files.
    const std::string source = "Sub Hello()\r\n  Beep\r\nEnd Sub\r\n";
    // The four zero bytes come before the compressed source, and the 4 in the module's directory
    // entry is the matching offset. Change one and the other has to follow.
    const std::string module = std::string(4, '\0') + vba_test::Compress(source);
    const std::string dir = vba_test::Compress(vba_test::DirStream("VBAProject", {{"Module1", "Module1", 4, false}}));
    const QString file = Build(QStringLiteral("macros.doc"),
                               {{QStringLiteral("WordDocument"), QByteArray("text")},
                                {QStringLiteral("Macros/VBA/dir"), QByteArray::fromStdString(dir)},
                                {QStringLiteral("Macros/VBA/Module1"), QByteArray::fromStdString(module)}});
    Open(file);
    // The tree and the list hold the project's storage and streams open.
    Root()->setExpanded(true);
    // WordDocument is a stream and gets no node, so Macros is the root's one child.
    ASSERT_EQ(Root()->childCount(), 1);
    QTreeWidgetItem* macros = Root()->child(0);
    ASSERT_EQ(macros->text(0), QStringLiteral("Macros"));
    macros->setExpanded(true);
    ASSERT_EQ(macros->childCount(), 1);
    Click(Tree(), macros->child(0));
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    QString shown;
    Boxes.OnDialog = [&](QDialog* dialog) {
        if (auto* view = qobject_cast<TdlgMacros*>(dialog)) shown = view->Source()->toPlainText();
        dialog->reject();
    };
    Run(TCommand::Macros);
    // The source was built with CR LF line ends; the text edit returns plain LF, hence the
    // different expected string.
    EXPECT_EQ(shown, QStringLiteral("Sub Hello()\n  Beep\nEnd Sub\n"));
    EXPECT_TRUE(Boxes.Take().isEmpty());
    // Both streams, dir and Module1, must be listed again after the command has read the project
    // the views were holding.
    EXPECT_EQ(List()->topLevelItemCount(), 2) << "the list is filled again";
}

TEST_F(LayoutCommandsTest, ADamagedFileGetsItsDiagnosisInsteadOfTheErrorBox) {
    const QString copy = Path(QStringLiteral("broken.cfb"));
    // Works on a copy, so the corpus stays untouched; the copy's name is also what the heading
    // must begin with.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARVIX_CORPUS_DIR "/malformed/gsf-v4-broken.cfb"), copy));
    Show();
    QString heading;
    int findings = 0;
    Boxes.OnDialog = [&](QDialog* dialog) {
        if (auto* diagnosis = qobject_cast<TdlgDiagnosis*>(dialog)) {
            heading = diagnosis->Heading()->text();
            findings = diagnosis->FindingsList()->topLevelItemCount();
        }
        dialog->reject();
    };
    NextFile = copy;
    Window->actOpen->trigger();
    EXPECT_EQ(Boxes.Dialogs, QStringList{QStringLiteral("TdlgDiagnosis")});
    EXPECT_TRUE(heading.startsWith(QStringLiteral("broken.cfb could not be opened: "))) << heading.toStdString();
    EXPECT_EQ(findings, 8);
    EXPECT_TRUE(Boxes.Take().isEmpty()) << "no error box besides";
    EXPECT_EQ(Window->File(), nullptr);

    // A file that is no compound file keeps its one message.
    const QString text = Path(QStringLiteral("notes.txt"));
    QFile out(text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // A thousand bytes are more than the 512 of a compound file header, so the file is not simply
    // too short to be one.
    out.write(QByteArray(1000, 'x'));
    out.close();
    NextFile = text;
    Window->actOpen->trigger();
    const QStringList boxes = Boxes.Take();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("is not a storage file"))) << boxes[0].toStdString();
}

}  // namespace
