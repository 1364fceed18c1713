// Undo and redo without a window: each kind of command done, undone, redone
// and undone again on a real file, compared element by element, then the
// faults a step meets (no room for its copy, a failed command, a stream held
// open, a delete too large to keep).
#include "editor/UndoHistory.h"

#include <QBuffer>
#include <QDir>
#include <QMap>
#include <functional>
#include <ostream>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "editor/StreamTransfer.h"
#include "editor/StreamValues.h"
#include "tests/editor/library_fixture.h"

namespace {

// Every element below `storage`: a storage as "/", a stream as its bytes.
using TSnapshot = QMap<QString, QByteArray>;
// Walks depth first and keys each element by its full path. With prefix "/", storage Sub gives the
// key "/Sub/" and its stream gives "/Sub/Inner". The trailing slash keeps an empty storage visible
// and distinguishes it from a stream of the same name. QMap sorts by key, so two snapshots compare
// equal whatever order the library lists the elements in.
void Walk(ISSStorage* storage, const QString& prefix, TSnapshot* snapshot) {
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        const QString name = TCompoundDocument::ElementName(info.get());
        if (TCompoundDocument::ElementType(info.get()) == eetStorage) {
            snapshot->insert(prefix + name + u'/', "/");
            // The temporary storage lives until the recursive call returns and is then released,
            // so a finished walk holds no substorage open.
            Walk(TCompoundDocument::OpenStorage(storage, name).get(), prefix + name + u'/', snapshot);
        } else {
            ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(storage, name);
            OwnedVariant bytes;
            ReadAllBytes(stream.get(), &bytes);
            QByteArray content = ArrayBytes(bytes);
            // Gives the content a buffer of its own, because `bytes` is destroyed at the end of
            // this block while the snapshot lives on. Without it, an array that merely referred to
            // the variant's memory would dangle.
            content.detach();
            snapshot->insert(prefix + name, content);
        }
    }
}

// Byte i is seed + 7 * i cut to eight bits, so 'a' gives 97, 104, 111 and so on, repeating after
// 256 bytes. Different seeds give different content at every position, so old and new bytes cannot
// be mistaken for each other.
QByteArray Filled(qint64 size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

// Writes `bytes` through the same import routine the cancelled command below uses, with the
// progress callback left empty.
void Import(ISSFile* file, ISSStream* stream, const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    ImportIntoStream(file, stream, &in, bytes.size(), QStringLiteral("bytes"), {});
}

class UndoTest : public LibraryTest {
protected:
    // Builds the state the tests start from: Sub holding an 11-byte Inner, a 4-byte Small with the
    // value 7, and a Large stream above kUndoMemoryBytes. The streams are temporaries released at
    // the end of their statements and `sub` goes with the function, so only Root stays open. That
    // matters because an undo opens its stream again and fails while somebody else holds it.
    void SetUp() override {
        LibraryTest::SetUp();
        Document.Initialize(Path(QStringLiteral("undo.cfb")), true);
        Root = Document.Root();
        ComPtr<ISSStorage> sub = TCompoundDocument::CreateStorage(Root.get(), QStringLiteral("Sub"));
        Import(File(), TCompoundDocument::CreateStream(sub.get(), QStringLiteral("Inner")).get(), "inner bytes");
        // The length is given because the literal contains zeros; without it the array would end
        // after the first byte.
        Import(File(), TCompoundDocument::CreateStream(Root.get(), QStringLiteral("Small")).get(),
               QByteArray("\x07\0\0\0", 4));
        Import(File(), TCompoundDocument::CreateStream(Root.get(), QStringLiteral("Large")).get(),
               Filled(3 * kUndoMemoryBytes + 5, 'a'));
    }
    // Releases in order of dependence: the history works on the file's raw pointer and Root
    // belongs to the open document, so both go before Close, and the base class cleans up last.
    void TearDown() override {
        History.reset();
        Root.Reset();
        Document.Close();
        LibraryTest::TearDown();
    }
    ISSFile* File() const { return Document.File(); }
    // Opens each stream afresh, so a test has to release its own stream before calling this.
    TSnapshot Snapshot() const {
        TSnapshot snapshot;
        Walk(Root.get(), QStringLiteral("/"), &snapshot);
        return snapshot;
    }
    // Replaces any earlier history, so a pointer returned before becomes invalid. The result stays
    // owned by History. `folder` is where copies too large for memory go, and `deleteLimit` is the
    // number of bytes up to which a delete is kept for undo.
    TUndoHistory* NewHistory(const QString& folder, qint64 deleteLimit = kMaxUndoDeleteBytes) {
        History = std::make_unique<TUndoHistory>(File(), folder, deleteLimit);
        return History.get();
    }

    TCompoundDocument Document;
    ComPtr<ISSStorage> Root;
    std::unique_ptr<TUndoHistory> History;
};

// A command as a window runs it: through the history, holding nothing open
// afterwards.
struct CommandCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* Name;
    // The text expected from UndoCaption after the command and from RedoCaption after its undo.
    const char* Caption;
    // Must change the snapshot and leave exactly one step, since the test expects CanUndo to be
    // false after a single Undo.
    std::function<void(TUndoHistory* history, ISSFile* file, ISSStorage* root)> Run;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.Name; }

// Uses WithParamInterface because UndoTest already brings in the Test base class; TestWithParam
// would add a second one.
class UndoCommandTest : public UndoTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(UndoCommandTest, UndoRedoAndUndoAgainGiveEachStateExactly) {
    TUndoHistory* history = NewHistory(Path(QString()));
    const TSnapshot before = Snapshot();
    GetParam().Run(history, File(), Root.get());
    const TSnapshot after = Snapshot();
    // Stops here if the command had no effect, since the comparisons below would then pass without
    // proving anything.
    ASSERT_NE(after, before) << "the command changed nothing";
    ASSERT_TRUE(history->CanUndo());
    EXPECT_EQ(history->UndoCaption(), QString::fromUtf8(GetParam().Caption));
    history->Undo();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(history->CanUndo());
    EXPECT_EQ(history->RedoCaption(), QString::fromUtf8(GetParam().Caption));
    history->Redo();
    EXPECT_EQ(Snapshot(), after);
    // The second undo shows that the redo left behind what is needed to go back again, not only
    // that the first copy worked.
    history->Undo();
    EXPECT_EQ(Snapshot(), before);
    // And on disk: the file reopened holds the undone state.
    Root.Reset();
    // The history refers to the file as well, so it is dropped before the document closes.
    History.reset();
    const QString name = Document.FileName();
    Document.Close();
    Document.Open(name);
    Root = Document.Root();
    EXPECT_EQ(Snapshot(), before);
}

// The cases show the ways a step reaches the history. Content changes run under a TContentWatch
// made before the write, and a new import under a TCreationWatch. Simple creations and renames are
// reported afterwards through Created and Renamed, and deletes go through Destroy. An empty path
// list means the root.
INSTANTIATE_TEST_SUITE_P(
    Commands, UndoCommandTest,
    ::testing::Values(
        CommandCase{"EditLong", "Edit Long",
                    [](TUndoHistory* history, ISSFile* file, ISSStorage* root) {
                        ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(root, QStringLiteral("Small"));
                        // Declared after the stream, so it is destroyed first, while the stream is
                        // still open. Both are gone when Run returns, which leaves the stream free
                        // for the undo to open.
                        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("Small")}, stream.get(),
                                                                QStringLiteral("Edit Long"));
                        EditLongValue(file, stream.get(), [](int& value) {
                            value = 123456;
                            return true;
                        });
                    }},
        CommandCase{"ImportOverALargeStream", "Import",
                    [](TUndoHistory* history, ISSFile* file, ISSStorage* root) {
                        ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(root, QStringLiteral("Large"));
                        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("Large")}, stream.get(),
                                                                QStringLiteral("Import"));
                        // The new content is also above the memory limit but shorter than the old:
                        // 2 * kUndoMemoryBytes + 1 against 3 * kUndoMemoryBytes + 5. The undo
                        // therefore has to lengthen the stream and the redo to shorten it.
                        Import(file, stream.get(), Filled(2 * kUndoMemoryBytes + 1, 'z'));
                    }},
        CommandCase{"ImportAsANewStream", "Import",
                    [](TUndoHistory* history, ISSFile* file, ISSStorage* root) {
                        ComPtr<ISSStorage> sub = TCompoundDocument::OpenStorage(root, QStringLiteral("Sub"));
                        // Takes the parent's path and the new name separately, while a content
                        // watch takes the path of the stream itself. It is set up before New
                        // exists.
                        const TUndoHistory::TCreationWatch watch(history, {QStringLiteral("Sub")},
                                                                 QStringLiteral("New"), QStringLiteral("Import"));
                        QBuffer in;
                        in.setData(Filled(kUndoMemoryBytes * 2, 'n'));
                        in.open(QIODevice::ReadOnly);
                        ImportNewStream(file, sub.get(), QStringLiteral("New"), &in, in.size(), QStringLiteral("in"), {});
                    }},
        CommandCase{"AddStorage", "Add Storage",
                    [](TUndoHistory* history, ISSFile*, ISSStorage* root) {
                        TCompoundDocument::CreateStorage(root, QStringLiteral("Added"));
                        history->Created({}, QStringLiteral("Added"), QStringLiteral("Add Storage"));
                    }},
        CommandCase{"RenameStorage", "Rename Storage",
                    [](TUndoHistory* history, ISSFile*, ISSStorage* root) {
                        TCompoundDocument::RenameElement(root, QStringLiteral("Sub"), QStringLiteral("Renamed"));
                        // Reported after the rename has happened, with the parent's path, the old
                        // name and the new name.
                        history->Renamed({}, QStringLiteral("Sub"), QStringLiteral("Renamed"),
                                         QStringLiteral("Rename Storage"));
                    }},
        CommandCase{"DeleteStorageWithStreams", "Delete Storage",
                    [](TUndoHistory* history, ISSFile*, ISSStorage* root) {
                        // Destroy removes the element itself, so the case makes no delete call.
                        // Inner has to come back along with its storage on undo.
                        history->Destroy(root, {}, QStringLiteral("Sub"), QStringLiteral("Delete Storage"));
                    }},
        CommandCase{"DeleteALargeStream", "Delete Stream",
                    [](TUndoHistory* history, ISSFile*, ISSStorage* root) {
                        history->Destroy(root, {}, QStringLiteral("Large"), QStringLiteral("Delete Stream"));
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The edit is recorded under the name One, which the later rename turns into Two. Undoing newest
// first brings the name One back before the edit's step needs it, and redoing oldest first works
// the same way.
TEST_F(UndoTest, StepsGoBackInOrderAndANewStepDropsTheUndoneOnes) {
    TUndoHistory* history = NewHistory(Path(QString()));
    const TSnapshot start = Snapshot();
    TCompoundDocument::CreateStream(Root.get(), QStringLiteral("One"));
    history->Created({}, QStringLiteral("One"), QStringLiteral("Add Stream"));
    {
        // The block closes the stream and its watch before the rename and the undo steps touch the
        // element.
        ComPtr<ISSStream> one = TCompoundDocument::OpenStream(Root.get(), QStringLiteral("One"));
        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("One")}, one.get(), QStringLiteral("Edit Long"));
        // The comma operator assigns 1 and then returns true, which accepts the edit. The stream
        // is still empty at this point.
        EditLongValue(File(), one.get(), [](int& value) { return value = 1, true; });
    }
    TCompoundDocument::RenameElement(Root.get(), QStringLiteral("One"), QStringLiteral("Two"));
    history->Renamed({}, QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Rename Stream"));
    const TSnapshot done = Snapshot();
    for (const char* caption : {"Rename Stream", "Edit Long", "Add Stream"}) {
        EXPECT_EQ(history->UndoCaption(), QString::fromUtf8(caption));
        history->Undo();
    }
    EXPECT_EQ(Snapshot(), start);
    for (int i = 0; i < 3; ++i) history->Redo();
    EXPECT_EQ(Snapshot(), done);
    // Leaves the rename as the one undone step, so there is something for the next command to
    // drop.
    history->Undo();
    TCompoundDocument::CreateStorage(Root.get(), QStringLiteral("Other"));
    history->Created({}, QStringLiteral("Other"), QStringLiteral("Add Storage"));
    EXPECT_FALSE(history->CanRedo()) << "a new step drops the undone rename";
    EXPECT_EQ(history->UndoCaption(), QStringLiteral("Add Storage"));
}

TEST_F(UndoTest, WithoutRoomForTheOldContentTheChangeIsRefusedAndNothingChanges) {
    TUndoHistory* history = NewHistory(Path(QStringLiteral("no/such/folder")));
    const TSnapshot before = Snapshot();
    ComPtr<ISSStream> large = TCompoundDocument::OpenStream(Root.get(), QStringLiteral("Large"));
    {
        // Making the watch succeeds even though the folder does not exist. The copy is attempted
        // only when the import is about to change the stream, so the error comes out of Import,
        // inside the try block.
        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("Large")}, large.get(), QStringLiteral("Import"));
        try {
            Import(File(), large.get(), "short");
            FAIL() << "changed without a copy of the old content";
        } catch (const EEditorError& error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Unable to keep a copy for Undo below '")))
                << error.Message().toStdString();
        }
    }
    large.Reset();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(history->CanUndo());
    // A small content is kept in memory and needs no folder; a delete does.
    ComPtr<ISSStream> small = TCompoundDocument::OpenStream(Root.get(), QStringLiteral("Small"));
    {
        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("Small")}, small.get(), QStringLiteral("Edit Long"));
        EditLongValue(File(), small.get(), [](int& value) { return value = 9, true; });
    }
    small.Reset();
    EXPECT_THROW(history->Destroy(Root.get(), {}, QStringLiteral("Sub"), QStringLiteral("Delete Storage")),
                 EEditorError);
    EXPECT_TRUE(Snapshot().contains(QStringLiteral("/Sub/Inner")));
    // Undoes the edit of Small. The refused import and the refused delete left no steps, so this
    // one undo leads back to the start.
    history->Undo();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(UndoTest, AFailedOrCancelledCommandIsNoStep) {
    TUndoHistory* history = NewHistory(Path(QString()));
    const TSnapshot before = Snapshot();
    ComPtr<ISSStream> large = TCompoundDocument::OpenStream(Root.get(), QStringLiteral("Large"));
    {
        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("Large")}, large.get(), QStringLiteral("Import"));
        QBuffer in;
        in.setData(Filled(4 * kTransferPiece, 'c'));
        in.open(QIODevice::ReadOnly);
        // The callback returns false once two of the four pieces are done, so the transfer is
        // cancelled partway rather than before it begins.
        EXPECT_THROW(ImportIntoStream(File(), large.get(), &in, in.size(), QStringLiteral("in"),
                                      [](qint64 done, qint64) { return done < 2 * kTransferPiece; }),
                     ETransferCancelled);
        // A second failure under the same watch, this time thrown by the code that writes the new
        // content. Neither may leave a step when the watch ends.
        EXPECT_THROW(ReplaceContent(File(), large.get(), [](ISSStream*) { throw EEditorError(QStringLiteral("fault")); }),
                     EEditorError);
    }
    large.Reset();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(history->CanUndo());
}

TEST_F(UndoTest, AnUndoThatCannotRunChangesNothingAndStaysToBeUndone) {
    TUndoHistory* history = NewHistory(Path(QString()));
    ComPtr<ISSStream> small = TCompoundDocument::OpenStream(Root.get(), QStringLiteral("Small"));
    {
        const TUndoHistory::TContentWatch watch(history, {QStringLiteral("Small")}, small.get(), QStringLiteral("Edit Long"));
        EditLongValue(File(), small.get(), [](int& value) { return value = 5, true; });
    }
    const QByteArray edited("\x05\0\0\0", 4);
    // The stream is still held open: the undo cannot open it.
    EXPECT_THROW(history->Undo(), EOleError);
    // The step must stay on the stack until its undo has succeeded; dropping it first would lose
    // the old content.
    EXPECT_TRUE(history->CanUndo());
    small.Reset();
    EXPECT_EQ(Snapshot().value(QStringLiteral("/Small")), edited);
    history->Undo();
    EXPECT_EQ(Snapshot().value(QStringLiteral("/Small")), QByteArray("\x07\0\0\0", 4));
}

// With the limit lowered to kUndoMemoryBytes, Large is over it and Sub is not. Destroy still
// deletes Large but keeps no copy, and it also clears the earlier Add Stream step, because that
// step belongs to a state that can no longer be restored.
TEST_F(UndoTest, ADeleteLargerThanTheLimitCannotBeUndoneNorAnythingBeforeIt) {
    TUndoHistory* history = NewHistory(Path(QString()), kUndoMemoryBytes);
    TCompoundDocument::CreateStream(Root.get(), QStringLiteral("One"));
    history->Created({}, QStringLiteral("One"), QStringLiteral("Add Stream"));
    // Only stream bytes count, here the 11 characters of "inner bytes"; the storage and the names
    // add nothing.
    EXPECT_EQ(TUndoHistory::ElementBytes(Root.get(), QStringLiteral("Sub")), 11);
    EXPECT_EQ(TUndoHistory::ElementBytes(Root.get(), QStringLiteral("Large")), 3 * kUndoMemoryBytes + 5);
    EXPECT_TRUE(history->DeleteUndoable(Root.get(), QStringLiteral("Sub")));
    EXPECT_FALSE(history->DeleteUndoable(Root.get(), QStringLiteral("Large")));
    history->Destroy(Root.get(), {}, QStringLiteral("Large"), QStringLiteral("Delete Stream"));
    EXPECT_FALSE(Snapshot().contains(QStringLiteral("/Large")));
    EXPECT_FALSE(history->CanUndo());
    EXPECT_FALSE(history->CanRedo());
}

}  // namespace
