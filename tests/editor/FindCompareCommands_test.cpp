// Edit > Find... and File > Compare With... in the main window, offscreen,
// on copies of real files: a hit shown in the tree, the list and the binary
// view at its offset; a query refused in the error box; Stop in the middle
// of a search of thousands of streams; the differences cfbtool diff finds,
// with a differing pair shown side by side from its first difference; the
// open file itself refused as the other file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "editor/CompareHexView.h"
#include "editor/FormBinary.h"
#include "editor/HexEditing.h"
#include "editor/HexView.h"
#include "editor/FormCompare.h"
#include "editor/FormFind.h"
#include "tests/editor/main_window_fixture.h"

namespace {

// Runs Find and Compare through the window's own actions and dialogs. Each test installs a driver
// before it triggers the action, since the dialog is shown and closed again within trigger(). The
// driver sets the controls, processes events while the work goes on in slices, copies what it
// needs into locals and closes the dialog; the checks follow once trigger() has returned. Boxes
// collects the dialogs shown and the messages given, and NextFile names the file to compare with.
class FindCompareTest : public MainWindowTest {
protected:
    // Drives each dialog the command shows with `drive`, from an event of
    // its own, so that the boxes it shows meanwhile are answered too.
    void DriveDialogs(std::function<void(QDialog*)> drive) {
        Boxes.OnDialog = [drive](QDialog* dialog) {
            // The zero timer fires once events are processed again, by then inside the dialog.
            // With the dialog as its context, the call is dropped if the dialog is destroyed
            // first. Both lambdas hold a copy of the driver, because they run after DriveDialogs
            // has returned.
            QTimer::singleShot(0, dialog, [drive, dialog] { drive(dialog); });
        };
    }
    // Runs the search the dialog's controls say to its end.
    static void SearchToEnd(TdlgFind* dialog) {
        // The click only starts the search, and its slices run from the event loop, so events have
        // to be processed until it ends. A refused query never starts one, and the loop is then
        // skipped.
        dialog->btnFind()->click();
        while (dialog->Searching()) QApplication::processEvents();
    }
    static QStringList HitRows(TdlgFind* dialog) {
        QStringList rows;
        for (int i = 0; i < dialog->lstHits()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = dialog->lstHits()->topLevelItem(i);
            rows << item->text(0) + QLatin1Char('@') + item->text(1) + QLatin1Char(' ') + item->text(2);
        }
        return rows;
    }
};

TEST_F(FindCompareTest, FindShowsAHitInTheTreeTheListAndTheBinaryView) {
    const QString memo = Corpus(QStringLiteral("lo-memo.doc"));
    const QByteArray word = StreamBytes(memo, QStringLiteral("/WordDocument"));
    Show(memo);
    const QString text = QStringLiteral("plain-text");
    // Looks for the raw UTF-16 bytes, two for each character, so 20 for this text. The first match
    // is the offset that the first hit has to show.
    const qint64 offset = word.indexOf(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    ASSERT_GE(offset, 0);
    QStringList rows;
    qint64 binaryCursor = -1;
    // One driver serves both dialogs: Go To in the Find dialog leads to the binary view, which
    // comes through here as a second dialog.
    DriveDialogs([&](QDialog* dialog) {
        if (auto* find = qobject_cast<TdlgFind*>(dialog)) {
            find->edtFindWhat()->setText(text);
            SearchToEnd(find);
            rows = HitRows(find);
            // Go To acts on the current row, so the hit has to be selected before the click.
            find->lstHits()->setCurrentItem(find->lstHits()->topLevelItem(0));
            find->btnGoTo()->click();
        } else if (auto* binary = qobject_cast<TdlgBinary*>(dialog)) {
            // Lets pending events run first, so that the view has moved its cursor to the hit
            // before it is read.
            QApplication::processEvents();
            binaryCursor = binary->List()->Editing()->Cursor();
            binary->reject();
        } else {
            // An unexpected dialog is closed, so that the test does not hang in it; it still shows
            // up in the list of dialogs checked below.
            dialog->reject();
        }
    });
    Window->findChild<QAction*>(QStringLiteral("actFind"))->trigger();
    EXPECT_EQ(Boxes.Dialogs, (QStringList{"TdlgFind", "TdlgBinary"}));
    // The offset is given in decimal and then in upper-case hex, so 2600 would read 2600 (0xA28).
    // A single row also means that the text is not found in Windows-1252.
    EXPECT_EQ(rows, QStringList{QStringLiteral("/WordDocument@%1 (0x%2) UTF-16LE")
                                    .arg(offset)
                                    .arg(QString::number(offset, 16).toUpper())}) << "the text is stored as UTF-16LE";
    // The stream lies directly under the root, so the tree selects the root and the list selects
    // the stream.
    EXPECT_EQ(Tree()->currentItem(), Root());
    ASSERT_NE(List()->currentItem(), nullptr);
    EXPECT_EQ(List()->currentItem()->text(0), QStringLiteral("WordDocument"));
    EXPECT_EQ(binaryCursor, offset) << "the hex view opens on the hit's first byte";
    EXPECT_TRUE(Boxes.Take().isEmpty());
}

TEST_F(FindCompareTest, FindRefusesBytesThatAreNotHexadecimal) {
    Show(Corpus(QStringLiteral("lo-memo.doc")));
    // Starts as true so that the test fails if the driver never gets to the Find dialog.
    bool searching = true;
    DriveDialogs([&](QDialog* dialog) {
        auto* find = qobject_cast<TdlgFind*>(dialog);
        if (find == nullptr) return dialog->reject();
        find->cbLookFor()->setCurrentIndex(TdlgFind::lfBytes);
        // Five digits: D0 and CF are whole bytes, and the last 1 has no partner.
        find->edtFindWhat()->setText(QStringLiteral("D0 CF 1"));
        find->btnFind()->click();
        searching = find->Searching();
        find->reject();
    });
    Window->findChild<QAction*>(QStringLiteral("actFind"))->trigger();
    EXPECT_FALSE(searching);
    EXPECT_EQ(Boxes.Take(), QStringList{"Unable to find bytes: a byte needs two hexadecimal digits."});
}

TEST_F(FindCompareTest, StopEndsASearchOfThousandsOfStreamsAndKeepsItsHits) {
    std::map<QString, QByteArray> elements;
    // Spreads 3000 streams over 30 storages, 100 in each, so that the search needs many slices and
    // can be stopped between two of them.
    for (int i = 0; i < 3000; ++i) elements[QStringLiteral("S%1/item%2").arg(i % 30).arg(i)] = QByteArray(200, 'z');
    Show(Build(QStringLiteral("many.cfb"), elements));
    QString status;
    std::size_t hits = 0;
    bool stopped = false;
    DriveDialogs([&](QDialog* dialog) {
        auto* find = qobject_cast<TdlgFind*>(dialog);
        if (find == nullptr) return dialog->reject();
        find->edtFindWhat()->setText(QStringLiteral("zz"));
        find->btnFind()->click();
        // One slice, then Stop, as a user's click between two slices.
        while (find->Model()->Hits().empty()) QApplication::processEvents();
        find->btnStop()->click();
        stopped = !find->Searching() && find->Model()->Stopped();
        // Counted after Stop, so it shows that the hits found so far are kept.
        hits = find->Model()->Hits().size();
        status = find->lblStatus()->text();
        find->reject();
    });
    Window->findChild<QAction*>(QStringLiteral("actFind"))->trigger();
    EXPECT_TRUE(stopped);
    EXPECT_GT(hits, 0u);
    EXPECT_TRUE(status.startsWith(QStringLiteral("Stopped: "))) << status.toStdString();
}

TEST_F(FindCompareTest, CompareListsWhatCfbtoolDiffFindsAndShowsAPairFromItsFirstDifference) {
    const QString memo = Corpus(QStringLiteral("lo-memo.doc"));
    const QString other = Path(QStringLiteral("memo-changed.doc"));
    ASSERT_TRUE(QFile::copy(memo, other));
    QByteArray table = StreamBytes(memo, QStringLiteral("/1Table"));
    // XOR with a value other than zero changes the byte whatever it was, so the streams differ at
    // offset 1000 and nowhere before it.
    table[1000] = static_cast<char>(table[1000] ^ 0x55);
    QProcess put;
    put.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("put"), other, QStringLiteral("/1Table")});
    put.write(table);
    // Closing the channel gives cfbtool the end of its input; without it a program that reads to
    // the end would go on waiting.
    put.closeWriteChannel();
    ASSERT_TRUE(put.waitForFinished(60000));
    Cfb({QStringLiteral("setclass"), other, QStringLiteral("/"), QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}")});
    // The third change. The copy now differs in one stream's content, in the root's class and by
    // one missing stream, which gives the three rows expected below.
    Cfb({QStringLiteral("rm"), other, QStringLiteral("/\\x01CompObj")});
    QProcess diff;
    diff.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("diff"), memo, other});
    ASSERT_TRUE(diff.waitForFinished(60000));
    // One line for each difference; the empty part after the last line feed must not be counted.
    const int diffLines = QString::fromUtf8(diff.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size();

    Show(memo);
    NextFile = other;
    QStringList rows;
    qint64 topRow = -1;
    QString status;
    DriveDialogs([&](QDialog* dialog) {
        auto* compare = qobject_cast<TdlgCompare*>(dialog);
        if (compare == nullptr) return dialog->reject();
        while (compare->Comparing()) QApplication::processEvents();
        QTreeWidget* list = compare->lstDifferences();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
            // Selecting the row is what brings the pair into the hex view, whose top row is read
            // after the loop.
            if (item->text(1) == QStringLiteral("/1Table")) list->setCurrentItem(list->topLevelItem(i));
        }
        topRow = compare->HexView()->TopRow();
        status = compare->lblStatus()->text();
        compare->reject();
    });
    Window->findChild<QAction*>(QStringLiteral("actCompareWith"))->trigger();
    // A class difference reads from the open file to the other one. A stream that only one file
    // has gives no detail, so its row ends with the bar.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Differs|/|class {00020906-0000-0000-C000-000000000046} -> "
                                                "{01234567-89AB-CDEF-0123-456789ABCDEF}"),
                                 QStringLiteral("Differs|/1Table|content"),
                                 QStringLiteral("Only in this file|/\\x01CompObj|")}));
    EXPECT_EQ(rows.size(), diffLines);
    // Integer division gives the row that holds byte 1000; with 16 bytes to a row, for example,
    // that would be row 62.
    EXPECT_EQ(topRow, 1000 / TCompareHexView::kBytesPerRow);
    EXPECT_EQ(status, QStringLiteral("Done: 3 differences."));
    EXPECT_TRUE(Boxes.Take().isEmpty());
    EXPECT_EQ(StreamBytes(other, QStringLiteral("/1Table")), table) << "the other file is left as it was";
}

TEST_F(FindCompareTest, CompareRefusesTheOpenFileAndAFileThatIsNotCompound) {
    const QString memo = Corpus(QStringLiteral("lo-memo.doc"));
    const QString text = Path(QStringLiteral("plain.txt"));
    QFile plain(text);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a compound file");
    // Closing writes out what QFile still buffers, so that the comparison finds the text on disk.
    plain.close();
    Show(memo);
    struct Case {
        const char* name;
        QString other;
        QString message;
    };
    const std::vector<Case> cases = {
        {"the open file", memo,
         QStringLiteral("'%1' is the open file itself; choose another file to compare with.").arg(memo)},
        {"not a compound file", text, QStringLiteral("File '%1' is not a storage file").arg(text)},
    };
    for (const Case& c : cases) {
        NextFile = c.other;
        Window->findChild<QAction*>(QStringLiteral("actCompareWith"))->trigger();
        // Exactly one message is expected each time, so Take must also empty the box for the next
        // case.
        EXPECT_EQ(Boxes.Take(), QStringList{c.message}) << c.name;
        // Both files are refused before the compare dialog is shown.
        EXPECT_TRUE(Boxes.Dialogs.isEmpty()) << c.name;
    }
}

}  // namespace
