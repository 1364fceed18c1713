// The open document without a window: the file's life (create, open, save
// as, close) and the element operations of either kind, through the library
// registered in a registry of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <ostream>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "tests/editor/library_fixture.h"

namespace {

// Exercises TCompoundDocument on real files: creating, opening, saving under another name and
// closing, then adding, renaming and deleting elements below the root. Most tests start from
// Sample, which writes a small file with one storage and one stream and returns its path, and then
// open that path with a document of their own. Failures are checked in two ways: by the exception
// and its message, and by looking at the document afterwards to see that a refused operation
// changed nothing. Two further fixtures derive from this one to run a test body over a table of
// cases.
class CompoundDocumentTest : public LibraryTest {
protected:
    // The names of `storage`'s elements, in its order.
    static QStringList Names(ISSStorage* storage) {
        QStringList names;
        for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage))
            names.append(TCompoundDocument::ElementName(info.get()));
        return names;
    }
    // A new file holding one storage "Sub" and one stream "Data".
    QString Sample(const QString& name) {
        TCompoundDocument document;
        // The flag asks for a new file; with false, as in the read-only test, an existing file is
        // opened for writing.
        document.Initialize(Path(name), true);
        // Declared after the document, so it is released first. Both are gone when Sample returns,
        // which leaves the file free for the test to open.
        ComPtr<ISSStorage> root = document.Root();
        TCompoundDocument::CreateStorage(root.get(), QStringLiteral("Sub"));
        TCompoundDocument::CreateStream(root.get(), QStringLiteral("Data"));
        return Path(name);
    }
};

TEST_F(CompoundDocumentTest, CreatesOpensAndCloses) {
    const QString file = Sample(QStringLiteral("life.cfb"));
    TCompoundDocument document;
    EXPECT_FALSE(document.IsOpen());
    document.Open(file);
    ASSERT_TRUE(document.IsOpen());
    EXPECT_EQ(QFileInfo(document.FileName()).fileName(), QStringLiteral("life.cfb"));
    ComPtr<ISSStorage> root = document.Root();
    EXPECT_EQ(Names(root.get()), (QStringList{"Sub", "Data"}));
    std::vector<EnumSSElementType> types;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(root.get()))
        types.push_back(TCompoundDocument::ElementType(info.get()));
    // Types come in the same order as the names above, so the first is Sub and the second is Data.
    EXPECT_EQ(types, (std::vector<EnumSSElementType>{eetStorage, eetStream}));
    document.Close();
    EXPECT_FALSE(document.IsOpen());
    EXPECT_EQ(document.File(), nullptr);
}

TEST_F(CompoundDocumentTest, OpenRefusesWhatIsNotACompoundFileAndKeepsTheOpenOne) {
    const QString file = Sample(QStringLiteral("kept.cfb"));
    QFile text(Path(QStringLiteral("plain.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a compound file");
    // Closing writes out the buffered text; otherwise Open could find an empty file.
    text.close();
    TCompoundDocument document;
    document.Open(file);
    try {
        document.Open(text.fileName());
        // FAIL returns from the test, so the checks below run just when Open threw and the message
        // matched or was reported.
        FAIL() << "a text file was opened";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("File '") + text.fileName() + QStringLiteral("' is not a storage file"));
    }
    // The failed Open must not have closed or replaced the document that was open before it.
    ASSERT_TRUE(document.IsOpen());
    EXPECT_EQ(document.FileName(), file);
}

// What Open says of a name it cannot open: what happened, to which file.
struct OpenFailureCase {
    const char* Name;
    // Makes the thing to open at `path`.
    std::function<void(const QString& path, const QString& sample)> Make;
    const char* Says;  // after "File 'PATH'"
    bool Prefix;       // Says is the start of the message (the library's cause follows)
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.Name; }
// The fixture already derives from a plain test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class OpenFailureTest : public CompoundDocumentTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, SaysWhatHappened) {
    // Made for each case, though just the damaged file is cut from it; it also puts a good file
    // next to the bad one.
    const QString sample = Sample(QStringLiteral("sample.cfb"));
    const QString path = Path(QStringLiteral("target"));
    GetParam().Make(path, sample);
    TCompoundDocument document;
    try {
        document.Open(path);
        FAIL() << "opened";
    } catch (const EEditorError& error) {
        // Says begins with the quote that closes the path, so the two join into one sentence.
        const QString expected = QStringLiteral("File '") + path + QString::fromUtf8(GetParam().Says);
        if (GetParam().Prefix) {
            EXPECT_TRUE(error.Message().startsWith(expected)) << error.Message().toStdString();
            // The library's own words are not pinned, but there must be some: a message that
            // stopped at the prefix would fail here.
            EXPECT_GT(error.Message().size(), expected.size()) << "the library's cause follows";
        } else {
            EXPECT_EQ(error.Message(), expected);
        }
    }
    EXPECT_FALSE(document.IsOpen());
}

// An ASSERT in a helper returns from the helper alone, so after a failure here the test goes on,
// already marked as failed. The file is flushed and closed when the local goes out of scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The cases differ in how far an open can get. A pipe without a writer makes an ordinary blocking
// open wait, so this case would hang if the kind of file were not looked at first. The damaged
// file keeps its first 512 bytes, enough to be taken for a compound file, so it must fail with
// "cannot be opened" and not with "is not a storage file".
INSTANTIATE_TEST_SUITE_P(
    Names, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Missing", [](const QString&, const QString&) {}, "' cannot be opened: no such file", false},
        OpenFailureCase{"Folder", [](const QString& path, const QString&) { QDir().mkpath(path); },
                        "' cannot be opened: it is a folder", false},
        OpenFailureCase{"Pipe", [](const QString& path, const QString&) {
                            ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                        },
                        "' cannot be opened: it is not a regular file", false},
        OpenFailureCase{"TextFile", [](const QString& path, const QString&) { WriteFile(path, "plain text"); },
                        "' is not a storage file", false},
        OpenFailureCase{"DamagedCompoundFile",
                        [](const QString& path, const QString& sample) {
                            QFile source(sample);
                            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
                            // The header whole, its sectors gone.
                            WriteFile(path, source.read(512));
                        },
                        "' cannot be opened: ", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CompoundDocumentTest, AReadOnlyOpenSharesWithReadersAndRefusesChanges) {
    const QString file = Sample(QStringLiteral("ro.cfb"));
    TCompoundDocument document;
    document.InitializeReadOnly(file);
    ASSERT_TRUE(document.IsReadOnly());
    EXPECT_EQ(Names(document.Root().get()), (QStringList{"Sub", "Data"}));
    try {
        TCompoundDocument::CreateStream(document.Root().get(), QStringLiteral("New"));
        FAIL() << "a read-only file took a change";
    } catch (const EOleError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The file is open read-only"));
    }
    // A reader holds it: another read-only open works, a writer's is refused.
    EXPECT_FALSE(TCompoundDocument::HeldByWriter(file));
    TCompoundDocument writer;
    try {
        writer.Initialize(file, false);
        FAIL() << "a writer opened a file a reader holds";
    } catch (const EOleError& error) {
        // The exact code is left open; what counts is that the failure is recognised as one of
        // sharing, so that a caller can tell it from a damaged file.
        EXPECT_TRUE(TCompoundDocument::IsSharingFailure(error.Code())) << error.Message().toStdString();
    }
    // The same call that was refused above works once the reader has let go, which shows that the
    // reader was the cause.
    document.Close();
    writer.Initialize(file, false);
    EXPECT_FALSE(writer.IsReadOnly());
    EXPECT_TRUE(TCompoundDocument::HeldByWriter(file));
    // The writer goes first, so that the reasons asked for below depend on the file's mode alone
    // and not on someone holding it.
    writer.Close();
    EXPECT_EQ(TCompoundDocument::ReadOnlyReason(file), QString());
    // Mode 444: only root may still write it.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    EXPECT_EQ(TCompoundDocument::ReadOnlyReason(file),
              geteuid() == 0 ? QString() : QStringLiteral("you may not write to it"));
}

TEST_F(CompoundDocumentTest, FreeNameTakesTheLowestFreeNumber) {
    TCompoundDocument document;
    document.Initialize(Path(QStringLiteral("free.cfb")), true);
    ComPtr<ISSStorage> root = document.Root();
    EXPECT_EQ(TCompoundDocument::FreeName(root.get(), QStringLiteral("New Stream #")), QStringLiteral("New Stream #1"));
    TCompoundDocument::CreateStream(root.get(), QStringLiteral("New Stream #1"));
    // Leaves a gap at 2. Taking the highest number plus one would give 4, and counting the
    // elements would give 3, so just a search from 1 upwards gives the expected name.
    TCompoundDocument::CreateStorage(root.get(), QStringLiteral("New Stream #3"));
    EXPECT_EQ(TCompoundDocument::FreeName(root.get(), QStringLiteral("New Stream #")), QStringLiteral("New Stream #2"));
}

// Rename and delete, one operation for both kinds.
struct ElementCase {
    const char* Name;
    const char* Element;
};
// Runs the same body for a storage and a stream, which shows that callers need not treat the two
// kinds differently.
class ElementKindTest : public CompoundDocumentTest, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(ElementKindTest, RenamesAndDeletesOrFailsKeepingIt) {
    TCompoundDocument document;
    document.Open(Sample(QStringLiteral("kinds.cfb")));
    ComPtr<ISSStorage> root = document.Root();
    const QString element = QString::fromLatin1(GetParam().Element);
    // The element the case does not name; it serves as the taken name first and as the survivor at
    // the end.
    const QString other = element == QStringLiteral("Sub") ? QStringLiteral("Data") : QStringLiteral("Sub");

    // Renaming onto a name in use must throw and leave the element where it was, not replace the
    // other one.
    EXPECT_THROW(TCompoundDocument::RenameElement(root.get(), element, other), EOleError);
    EXPECT_TRUE(Names(root.get()).contains(element));
    TCompoundDocument::RenameElement(root.get(), element, QStringLiteral("Renamed"));
    // A renamed element goes to the end of the order: Sub, first before, now comes after Data.
    EXPECT_EQ(Names(root.get()), (QStringList{other, QStringLiteral("Renamed")}));

    // The old name must be gone after the rename, so deleting by it fails and the renamed element
    // is still there for the next line.
    EXPECT_THROW(TCompoundDocument::DestroyElement(root.get(), element), EOleError);
    TCompoundDocument::DestroyElement(root.get(), QStringLiteral("Renamed"));
    EXPECT_EQ(Names(root.get()), QStringList{other});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElementKindTest,
                         ::testing::Values(ElementCase{"Storage", "Sub"}, ElementCase{"Stream", "Data"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CompoundDocumentTest, SaveAsContinuesUnderTheNewNameReplacingAnOldFile) {
    TCompoundDocument document;
    document.Open(Sample(QStringLiteral("first.cfb")));
    const QString target = Path(QStringLiteral("second.cfb"));
    // Puts a file that is no compound file in the way, so SaveAs has to replace it and cannot just
    // create the target.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old bytes");
    old.close();
    document.SaveAs(target);
    EXPECT_EQ(document.FileName(), target);
    EXPECT_EQ(Names(document.Root().get()), (QStringList{"Sub", "Data"}));
    // Nothing moved aside is left behind.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList({QStringLiteral("*.corvane-old*")}, QDir::Files),
              QStringList());
    document.Close();
    TCompoundDocument again;
    // Reads the target afresh with a second document, after the first has closed, so the names
    // come from the disk and not from what the first one held in memory.
    again.Open(target);
    EXPECT_EQ(Names(again.Root().get()), (QStringList{"Sub", "Data"}));
}

TEST_F(CompoundDocumentTest, SaveAsRefusesTheOpenFileAndAFolder) {
    const QString file = Sample(QStringLiteral("self.cfb"));
    TCompoundDocument document;
    EXPECT_THROW(document.SaveAs(file), EEditorError);  // no file open
    document.Open(file);
    // The target is the document's own file, which has to be refused before anything is written
    // over it.
    EXPECT_THROW(document.SaveAs(file), EEditorError);
    const QString folder = Path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_THROW(document.SaveAs(folder), EEditorError);
    // After both refusals the document still has its old name and contents, so work can go on as
    // if SaveAs had not been called.
    EXPECT_EQ(document.FileName(), file);
    EXPECT_EQ(Names(document.Root().get()), (QStringList{"Sub", "Data"}));
}

}  // namespace
