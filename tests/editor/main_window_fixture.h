// The fixture of the main window's tests: the library's fixture (a registry
// of its own with the library registered, a folder for files, an apartment)
// and a TfrmMain driven as a user drives it. Every modal box the window shows (error box, question, message
// box) is recorded and answered; the file dialog is replaced by a chooser
// that answers with the name the test sets. Files are built and read back
// with cfbtool.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>

#include "components/registry_access.h"
#include "editor/FormError.h"
#include "editor/FormMain.h"
#include "tests/editor/library_fixture.h"

#ifndef CFBTOOL_PATH
#error "CFBTOOL_PATH must name cfbtool"
#endif
#ifndef TARVIX_CORPUS_DIR
#error "TARVIX_CORPUS_DIR must name the corpus folder"
#endif

// Test failures show Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// One modal box the window showed.
struct SeenBox {
    QString Kind;  // "error" (the error box) or "message" (a standard box)
    QString Title;
    QString Text;
};

// Answers every modal box as it appears: the error box with OK, a question
// with Yes or No as set, any other message box with its first button.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        FTimer.setInterval(1);
        connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        FTimer.start();
    }
    QList<SeenBox> Seen;
    bool AnswerYes = true;
    // Called with any other modal dialog (a value dialog, the options); it
    // must close the dialog. The class name of each is recorded in Dialogs.
    std::function<void(QDialog*)> OnDialog;
    QStringList Dialogs;

    // The texts of the boxes seen, and forgets them.
    QStringList Take() {
        QStringList texts;
        for (const SeenBox& box : Seen) texts.append(box.Text);
        Seen.clear();
        return texts;
    }

private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* error = qobject_cast<TdlgError*>(modal)) {
            Seen.append({QStringLiteral("error"), error->windowTitle(), error->lblMessage()->text()});
            error->btnOK()->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Seen.append({QStringLiteral("message"), box->windowTitle(), box->text()});
            QAbstractButton* button = box->button(AnswerYes ? QMessageBox::Yes : QMessageBox::No);
            if (button == nullptr) button = box->buttons().first();
            button->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            if (FLastDialog == dialog) return;
            FLastDialog = dialog;
            Dialogs.append(QString::fromLatin1(dialog->metaObject()->className()));
            if (OnDialog) {
                OnDialog(dialog);
            } else {
                dialog->reject();
            }
        }
    }
    QPointer<QDialog> FLastDialog;
    QTimer FTimer;
};

// Stands in for the desktop's handler of file addresses while it lives,
// recording what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void Open(const QUrl& url) { Opened.append(url); }
    QList<QUrl> Opened;
};

class MainWindowTest : public LibraryTest {
protected:
    void SetUp() override {
        QApplication::setApplicationName(QStringLiteral("Corvane"));
        LibraryTest::SetUp();
    }
    void TearDown() override {
        Window.reset();
        LibraryTest::TearDown();
    }

    // Creates the window (with `start` as its command-line argument) and
    // shows it, which loads the settings and opens the start file.
    TfrmMain* Show(const QString& start = QString()) {
        Window = std::make_unique<TfrmMain>(start);
        Window->SetFileChooser([this](QWidget*, const QString& title, bool save) {
            ChooserTitles.append(title + (save ? QStringLiteral(" (save)") : QString()));
            return NextFile;
        });
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        return Window.get();
    }

    // Closes the window through its close box and destroys it (the recent
    // list is written when its component goes).
    void CloseWindow() {
        Window->close();
        Window.reset();
    }

    // A copy of a corpus file in the test's folder.
    QString Corpus(const QString& name) {
        const QString copy = Path(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(TARVIX_CORPUS_DIR "/real/") + name, copy));
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return copy;
    }

    // A compound file built by cfbtool from `elements`: a path ending in "/"
    // is a storage, any other a stream with the given bytes.
    QString Build(const QString& name, const std::map<QString, QByteArray>& elements) {
        const QString folder = Path(name + QStringLiteral(".d"));
        QDir().mkpath(folder);
        for (const auto& [path, bytes] : elements) {
            if (path.endsWith(u'/')) {
                QDir().mkpath(folder + u'/' + path);
                continue;
            }
            QDir().mkpath(QFileInfo(folder + u'/' + path).path());
            QFile file(folder + u'/' + path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        Cfb({QStringLiteral("pack"), folder, Path(name)});
        return Path(name);
    }

    // Runs cfbtool; its output lines.
    static QStringList Cfb(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(CFBTOOL_PATH), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The bytes of the stream at `path` (cfbtool cat).
    static QByteArray StreamBytes(const QString& file, const QString& path) {
        QProcess process;
        process.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("cat"), file, path});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        return process.readAllStandardOutput();
    }

    QTreeWidget* Tree() const { return Window->treStorages(); }
    QTreeWidget* List() const { return Window->lstStreams(); }

    // The names in the list, top to bottom.
    QStringList ListNames() const {
        QStringList names;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) names.append(List()->topLevelItem(i)->text(0));
        return names;
    }
    QTreeWidgetItem* Row(const QString& name) const {
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (List()->topLevelItem(i)->text(0) == name) return List()->topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem* Node(QTreeWidgetItem* parent, const QString& name) const {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == name) return parent->child(i);
        return nullptr;
    }
    QTreeWidgetItem* Root() const { return Tree()->topLevelItem(0); }

    // Clicks an item of a view with `button`.
    static void Click(QTreeWidget* view, QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
        view->scrollToItem(item);
        QTest::mouseClick(view->viewport(), button, {}, view->visualItemRect(item).center());
    }
    // Selects a node by clicking it and expands it with the Right key.
    void Expand(QTreeWidgetItem* node) {
        Click(Tree(), node);
        QTest::keyClick(Tree(), Qt::Key_Right);
    }
    // Clicks the header of list column `column`.
    void ClickHeader(int column) {
        QHeaderView* header = List()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Types `text` over the in-place editor that has the focus and confirms.
    void TypeInPlace(const QString& text) {
        // After a modal box the window is activated again (asynchronously).
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "no in-place editor has the focus";
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &press);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits an in-place edit through a queued call.
        QApplication::processEvents();
    }

    // The element paths of a file as cfbtool lists them (recursive), with its
    // escapes (\xHH, \uHHHH, \\) undone.
    static QStringList Elements(const QString& file) {
        QStringList paths;
        for (const QString& line : Cfb({QStringLiteral("ls"), QStringLiteral("--no-msi-names"), QStringLiteral("-R"), file})) {
            QString path;
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (line[i] != u'\\' || i + 1 >= line.size()) {
                    path += line[i];
                } else if (line[i + 1] == u'x') {
                    path += QChar(line.mid(i + 2, 2).toUShort(nullptr, 16));
                    i += 3;
                } else if (line[i + 1] == u'u') {
                    path += QChar(line.mid(i + 2, 4).toUShort(nullptr, 16));
                    i += 5;
                } else {
                    path += line[i + 1];
                    i += 1;
                }
            }
            paths.append(path);
        }
        return paths;
    }

    // A registry value of the editor's settings key, or a null string.
    static QString Setting(const QString& section, const QString& name) {
        const auto key = RegKeyHandle::Open(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Tarvix\\Corvane\\") + section);
        if (!key) return QString();
        const RegKeyHandle::StringValue value = key->ReadString(name);
        return value.Kind == RegKeyHandle::ValueKind::String ? value.Text : QString();
    }
    static void SetSetting(const QString& section, const QString& name, const QString& text) {
        const auto key =
            RegKeyHandle::Create(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Tarvix\\Corvane\\") + section);
        ASSERT_TRUE(key.has_value());
        ASSERT_EQ(key->WriteString(name, text), ERROR_SUCCESS);
    }

    BoxAnswerer Boxes;
    QString NextFile;
    QStringList ChooserTitles;
    std::unique_ptr<TfrmMain> Window;
};
