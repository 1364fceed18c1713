// Stream > Export... and Import... in the main window on corpus copies: the
// exported file holds the stream's bytes, an import replaces a stream or
// adds one and leaves a file cfbtool and olefile read with every other
// stream as it was; a file open read-only takes no import.
#include <QCryptographicHash>
#include <QAction>
#include <QMimeData>
#include <QStandardPaths>

#include "tests/editor/main_window_fixture.h"

namespace {

class TransferWindowTest : public MainWindowTest {
protected:
    // Shows `file` with the root's streams in the list.
    void ShowRoot(const QString& file) {
        Show(file);
        Click(Tree(), Root());
    }
    static QByteArray Pattern(int size) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 977) & 0xFF);
        return bytes;
    }
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The size and SHA-256 of every stream of `file` as olefile reads them,
    // one "path size sha256" line each; empty when olefile is missing.
    static QStringList OlefileStreams(const QString& file) {
        // The system's Python, which the distribution's olefile is for, before
        // any other on the path.
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) return {};
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QStringLiteral(
            "import hashlib, olefile, sys\n"
            "ole = olefile.OleFileIO(sys.argv[1])\n"
            "for path in sorted(ole.listdir(streams=True, storages=False)):\n"
            "    data = ole.openstream(path).read()\n"
            "    print('/'.join(path), len(data), hashlib.sha256(data).hexdigest())\n"), file});
        EXPECT_TRUE(process.waitForFinished(60000));
        if (process.exitCode() != 0 && process.readAllStandardError().contains("No module named")) return {};
        EXPECT_EQ(process.exitCode(), 0);
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    static QString Line(const QString& path, const QByteArray& bytes) {
        return path + u' ' + QString::number(bytes.size()) + u' ' +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
};

TEST_F(TransferWindowTest, ExportWritesTheSelectedStreamsBytes) {
    const QString file = Corpus(QStringLiteral("lo-memo.doc"));
    ShowRoot(file);
    Click(List(), Row(QStringLiteral("WordDocument")));
    NextFile = Path(QStringLiteral("WordDocument.bin"));
    Window->findChild<QAction*>(QStringLiteral("actExportStream"))->trigger();
    EXPECT_EQ(ChooserTitles, QStringList{"Export Stream (save)"});
    EXPECT_TRUE(Boxes.Take().isEmpty());
    Window->actClose->trigger();
    QFile out(NextFile);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll() == StreamBytes(file, QStringLiteral("/WordDocument")));
}

TEST_F(TransferWindowTest, ImportReplacesOrAddsAStreamAndKeepsTheRest) {
    const QString file = Corpus(QStringLiteral("lo-memo.doc"));
    const QStringList before = OlefileStreams(file);
    const QByteArray large = Pattern(3 * 1024 * 1024 + 5);
    const QByteArray small = Pattern(300);
    ShowRoot(file);
    // With a row selected, its content is replaced after a question.
    Click(List(), Row(QStringLiteral("1Table")));
    NextFile = WriteFile(QStringLiteral("table.bin"), large);
    Window->findChild<QAction*>(QStringLiteral("actImportStream"))->trigger();
    EXPECT_EQ(Boxes.Take(), QStringList{"Replace the content of stream '1Table' with the file '" + NextFile + "'?"});
    // With none, the file becomes a new stream named after it.
    List()->clearSelection();
    List()->setCurrentItem(nullptr);
    NextFile = WriteFile(QStringLiteral("notes.txt"), small);
    Window->findChild<QAction*>(QStringLiteral("actImportStream"))->trigger();
    EXPECT_TRUE(Boxes.Take().isEmpty());
    EXPECT_TRUE(ListNames().contains(QStringLiteral("notes.txt")));
    Window->actClose->trigger();

    Cfb({QStringLiteral("check"), file});
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/1Table")) == large);
    EXPECT_TRUE(StreamBytes(file, QStringLiteral("/notes.txt")) == small);
    const QStringList after = OlefileStreams(file);
    if (before.isEmpty()) GTEST_SKIP() << "olefile is not installed";
    QStringList expected;
    for (const QString& line : before)
        expected.append(line.startsWith(QStringLiteral("1Table ")) ? Line(QStringLiteral("1Table"), large) : line);
    expected.append(Line(QStringLiteral("notes.txt"), small));
    expected.sort();
    EXPECT_EQ(after, expected);
}

TEST_F(TransferWindowTest, AFileOpenReadOnlyTakesNoImport) {
    const QString file = Corpus(QStringLiteral("gsf-tree.cfb"));
    Show();
    NextFile = file;
    Window->actOpenReadOnly->trigger();
    Click(Tree(), Root());
    if (List()->topLevelItemCount() > 0) Click(List(), List()->topLevelItem(0));
    Window->UpdateActions();
    EXPECT_FALSE(Window->findChild<QAction*>(QStringLiteral("actImportStream"))->isEnabled());
    EXPECT_EQ(Window->findChild<QAction*>(QStringLiteral("actExportStream"))->isEnabled(),
              List()->topLevelItemCount() > 0);
}

// Files dropped on a storage of the tree: each comes in as a stream of that
// storage, a folder among them is refused on its own, and each import is one
// step Undo takes back; a compound file dropped on the list opens instead.
TEST_F(TransferWindowTest, FilesDroppedOnAStorageComeInAndUndoTakesEachBack) {
    const QString file = Build(QStringLiteral("drop.cfb"), {{QStringLiteral("Sub/Old"), "old"}});
    const QString one = WriteFile(QStringLiteral("one.txt"), "first file");
    const QString two = WriteFile(QStringLiteral("two.bin"), Pattern(3 * 1024 * 1024 + 7));
    QDir().mkpath(Path(QStringLiteral("folder")));
    Show(file);
    Expand(Root());
    QTreeWidgetItem* sub = Node(Root(), QStringLiteral("Sub"));
    ASSERT_NE(sub, nullptr);
    const auto dropAt = [&](const QPoint& at, const QStringList& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : files) urls.append(QUrl::fromLocalFile(name));
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Window.get(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Window.get(), &drop);
    };
    dropAt(Tree()->viewport()->mapTo(Window.get(), Tree()->visualItemRect(sub).center()),
           {one, Path(QStringLiteral("folder")), two});
    EXPECT_EQ(Boxes.Take(), QStringList{"Unable to import '" + Path(QStringLiteral("folder")) + "': it is a folder"});
    EXPECT_EQ(Tree()->selectedItems().value(0), sub);
    EXPECT_EQ(ListNames(), (QStringList{"Old", "one.txt", "two.bin"}));
    Window->UpdateActions();
    EXPECT_EQ(Window->actUndo->text(), QStringLiteral("&Undo Import"));
    Window->actUndo->trigger();
    EXPECT_EQ(ListNames(), (QStringList{"Old", "one.txt"}));
    // A compound file dropped on the list opens (the open file is closed).
    const QString other = Build(QStringLiteral("other.cfb"), {{QStringLiteral("x"), "1"}});
    dropAt(List()->viewport()->mapTo(Window.get(), QPoint(5, List()->viewport()->height() - 5)), {other});
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Corvane - ") + other);
    EXPECT_EQ(StreamBytes(file, QStringLiteral("/Sub/one.txt")), QByteArray("first file"));
    EXPECT_EQ(Elements(file), (QStringList{"/Sub/", "/Sub/Old", "/Sub/one.txt"}));
}

}  // namespace
