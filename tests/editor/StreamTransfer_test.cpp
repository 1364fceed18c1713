// Export and import without a window: bytes in pieces with progress, a
// cancel or a failure of either side (a full disk, a read error halfway, a
// short input) leaving the stream, the file and an older export as they were.
#include <QFile>
#include <QIODevice>

#include "editor/CompoundDocument.h"
#include "editor/StreamTransfer.h"
#include "editor/StreamValues.h"
#include "tests/editor/library_fixture.h"

namespace {

// Bytes that differ from piece to piece, so a piece written twice or
// skipped shows.
QByteArray Pattern(qint64 size, int seed) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    // i * 7 alone repeats every 256 bytes, so i / 4099 adds one more at each 4099 bytes to tell
    // distant stretches apart. With seed 1, byte 4099 is (28693 + 1 + 1) & 0xFF = 23. Seeds 1 and
    // 4 give bytes that differ by 3 at every position, so old and new content cannot be confused.
    for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4099 + seed) & 0xFF);
    return bytes;
}

// A device reading `bytes` that fails (returns -1) once `failAt` bytes are
// read, as a disk with a bad sector does.
class TFailingInput : public QIODevice {
public:
    // The device opens itself, so a test can hand it over at once. `failAt` may lie beyond the end
    // of `bytes`; the device then runs dry and does not fail.
    TFailingInput(QByteArray bytes, qint64 failAt) : FBytes(std::move(bytes)), FFailAt(failAt) {
        open(QIODevice::ReadOnly);
    }
    // A sequential device has no total size to report, which is why Run takes the announced size
    // as a separate argument.
    bool isSequential() const override { return true; }

protected:
    // Bytes are handed out up to the smaller of FFailAt and the array's size. If FFailAt comes
    // first, the next call returns -1. If the array ends first, `count` is 0 from then on and the
    // caller sees an input that has stopped giving bytes.
    qint64 readData(char* data, qint64 max) override {
        if (FAt >= FFailAt) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // The inner qMin keeps the copy within FBytes. FAt never passes that limit, so `count`
        // cannot be negative when it is cast for memcpy.
        const qint64 count = qMin(max, qMin(FFailAt, static_cast<qint64>(FBytes.size())) - FAt);
        std::memcpy(data, FBytes.constData() + FAt, static_cast<std::size_t>(count));
        FAt += count;
        return count;
    }
    // QIODevice declares this pure virtual, so it has to be here even for a device that is only
    // read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    qint64 FFailAt;
    qint64 FAt = 0;
};

// Multiplying before dividing keeps the half piece. A transfer of this size takes two full pieces
// and a shorter last one.
const qint64 kLarge = kTransferPiece * 5 / 2;  // two and a half pieces

// Each test starts from a new file whose stream "Data" holds Old, kLarge bytes of the pattern with
// seed 1.
class StreamTransferTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FileName = Path(QStringLiteral("transfer.cfb"));
        Document.Initialize(FileName, true);
        Old = Pattern(kLarge, 1);
        // The starting stream is made by the import under test, so a broken ImportNewStream fails
        // every test here in SetUp. Document and Old must be set before this call, which uses
        // both.
        Import(QStringLiteral("Data"), true, Old);
    }
    void TearDown() override {
        Document.Close();
        LibraryTest::TearDown();
    }
    // The bytes go through a real file, in.bin, which each call overwrites, so OpenImportSource is
    // exercised too. Exceptions pass through to the caller, where the tests expect them.
    void Import(const QString& name, bool create, const QByteArray& bytes, const TTransferProgress& progress = {}) {
        const std::unique_ptr<QFile> in = OpenImportSource(WriteFile(QStringLiteral("in.bin"), bytes));
        Run(name, create, in.get(), in->size(), progress);
    }
    // `create` chooses between making a stream and replacing the content of an existing one, so
    // that one failing input can be tried on both paths.
    void Run(const QString& name, bool create, QIODevice* in, qint64 size, const TTransferProgress& progress) {
        const QString inName = QStringLiteral("input");
        if (create) {
            ImportNewStream(Document.File(), Document.Root().get(), name, in, size, inName, progress);
        } else {
            // The stream is held only inside this block and is let go on a throw as well. An
            // element can be open only once at a time, so a stream left open here would block the
            // next OpenStream of the same name.
            const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(Document.Root().get(), name);
            ImportIntoStream(Document.File(), stream.get(), in, size, inName, progress);
        }
    }
    // The QFile closes as the function returns, so the bytes are in the file before the caller
    // uses the path. Opening for writing also drops any older content.
    QString WriteFile(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return file.fileName();
    }
    static QByteArray ReadFile(const QString& fileName) {
        QFile file(fileName);
        // The marker keeps a file that cannot be opened from passing for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The stream's bytes as the file on disk holds them: the file is closed
    // and opened again first.
    QByteArray StoredContent(const QString& name) {
        // Closing first means that the bytes come from the file and not from the open document's
        // memory. Callers must not hold a stream of the document at this point. The document is
        // left open again, so a test can go on with it.
        Document.Close();
        Document.Open(FileName);
        const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(Document.Root().get(), name);
        OwnedVariant bytes;
        ReadAllBytes(stream.get(), &bytes);
        const QByteArray view = ArrayBytes(bytes);
        // The bytes are copied because the variant they were read into goes away on return.
        return QByteArray(view.constData(), view.size());
    }
    bool HasElement(const QString& name) {
        for (const auto& info : TCompoundDocument::Elements(Document.Root().get()))
            if (TCompoundDocument::ElementName(info.get()) == name) return true;
        return false;
    }

    QString FileName;
    TCompoundDocument Document;
    QByteArray Old;
};

// Progress that cancels once `after` bytes are done, recording every call.
TTransferProgress CancelAfter(qint64 after, std::vector<qint64>* seen) {
    // Returning false is what cancels. With `after` at kTransferPiece, the call with 0 goes on and
    // the call after the first piece stops the transfer. `seen` is held as a pointer and must
    // outlive the transfer.
    return [after, seen](qint64 done, qint64) {
        seen->push_back(done);
        return done < after;
    };
}

TEST_F(StreamTransferTest, ExportWritesEveryByteInPiecesWithProgress) {
    std::vector<qint64> seen;
    const QString target = Path(QStringLiteral("out.bin"));
    const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(Document.Root().get(), QStringLiteral("Data"));
    ExportStreamToFile(stream.get(), target, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, kLarge);
        seen.push_back(done);
        return true;
    });
    // The arrays are compared inside EXPECT_TRUE so that a failure does not print megabytes of
    // pattern.
    EXPECT_TRUE(ReadFile(target) == Old);
    // Progress is called once with 0 before the first piece and then after each piece, the last
    // call giving the whole size: four calls for two and a half pieces.
    EXPECT_EQ(seen, (std::vector<qint64>{0, kTransferPiece, 2 * kTransferPiece, kLarge}));
}

TEST_F(StreamTransferTest, ExportOfAnEmptyStreamMakesAnEmptyFile) {
    Import(QStringLiteral("Empty"), true, {});
    // The older file has five bytes, so a size of 0 afterwards shows that an export with no pieces
    // still replaces its target.
    const QString target = WriteFile(QStringLiteral("out.bin"), "older");
    const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(Document.Root().get(), QStringLiteral("Empty"));
    ExportStreamToFile(stream.get(), target, {});
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(ReadFile(target).size(), 0);
}

TEST_F(StreamTransferTest, CancelledOrFailedExportLeavesNoFileAndKeepsAnOlderOne) {
    const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(Document.Root().get(), QStringLiteral("Data"));
    std::vector<qint64> seen;
    const QString fresh = Path(QStringLiteral("fresh.bin"));
    EXPECT_THROW(ExportStreamToFile(stream.get(), fresh, CancelAfter(kTransferPiece, &seen)), ETransferCancelled);
    EXPECT_FALSE(QFile::exists(fresh));
    const QString older = WriteFile(QStringLiteral("older.bin"), "older export");
    // A limit of 1 also stops after the first piece: 0 is below it, and the next call already
    // reports more. By then a piece has been exported, yet the older file must still hold its own
    // bytes.
    EXPECT_THROW(ExportStreamToFile(stream.get(), older, CancelAfter(1, &seen)), ETransferCancelled);
    EXPECT_EQ(ReadFile(older), QByteArray("older export"));
    const QString inFolder = Path(QStringLiteral("no-such-folder/out.bin"));
    EXPECT_THROW(ExportStreamToFile(stream.get(), inFolder, {}), EEditorError);
}

TEST_F(StreamTransferTest, ExportToAFullDiskSaysSo) {
    // On Linux every write to /dev/full fails with "No space left on device". Unbuffered matters:
    // with a buffer, QFile could accept the bytes and meet the error only at a later flush.
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) GTEST_SKIP() << "no /dev/full";
    const ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(Document.Root().get(), QStringLiteral("Data"));
    try {
        ExportStreamTo(stream.get(), &full, QStringLiteral("/dev/full"), {});
        ADD_FAILURE() << "the export succeeded";
    } catch (const EEditorError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Unable to write '/dev/full': "))) << error.what();
        // The text after the prefix comes from the system, so only the word "space" is looked for.
        EXPECT_TRUE(error.Message().contains(QStringLiteral("space"), Qt::CaseInsensitive)) << error.what();
    }
}

TEST_F(StreamTransferTest, ImportReplacesTheWholeContentOnDisk) {
    // The shorter content is one piece and 17 bytes, so the rest of the old two and a half pieces
    // must be cut off. The longer one is three and a half pieces and must make the stream grow.
    const QByteArray shorter = Pattern(kTransferPiece + 17, 2);
    Import(QStringLiteral("Data"), false, shorter);
    EXPECT_TRUE(StoredContent(QStringLiteral("Data")) == shorter);
    const QByteArray longer = Pattern(kLarge + kTransferPiece, 3);
    Import(QStringLiteral("Data"), false, longer);
    EXPECT_TRUE(StoredContent(QStringLiteral("Data")) == longer);
    Import(QStringLiteral("New stream"), true, Old);
    EXPECT_TRUE(StoredContent(QStringLiteral("New stream")) == Old);
}

// Every way an import can stop halfway leaves the stream and the file on
// disk as they were, and a stream it was making is gone.
TEST_F(StreamTransferTest, StoppedImportLeavesTheFileAsItWas) {
    const QByteArray fresh = Pattern(kLarge, 4);
    // Each way of stopping takes the name and `create`, so the loop below can use it both on
    // "Data" and on a stream still to be made.
    struct Case {
        const char* Name;
        std::function<void(const QString& name, bool create)> Run;
    };
    const std::vector<Case> cases{
        {"cancel after the first piece",
         [&](const QString& name, bool create) {
             std::vector<qint64> seen;
             Import(name, create, fresh, CancelAfter(kTransferPiece, &seen));
         }},
        {"read error halfway",
         [&](const QString& name, bool create) {
             // The first piece arrives whole and the second breaks off after five bytes, when part
             // of the new content has already been taken in.
             TFailingInput in(fresh, kTransferPiece + 5);
             Run(name, create, &in, fresh.size(), {});
         }},
        {"input shorter than announced",
         [&](const QString& name, bool create) {
             // The failure point lies past the end, so this device never returns -1. It gives one
             // piece and then nothing, although two and a half were announced, and the import has
             // to notice the missing bytes itself.
             TFailingInput in(fresh.left(kTransferPiece), fresh.size() + 1);
             Run(name, create, &in, fresh.size(), {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cancel case passes here too, because ETransferCancelled can be caught as an
        // EEditorError.
        EXPECT_THROW(c.Run(QStringLiteral("Data"), false), EEditorError);
        EXPECT_TRUE(StoredContent(QStringLiteral("Data")) == Old);
        EXPECT_THROW(c.Run(QStringLiteral("Made"), true), EEditorError);
        // This looks in the document still open after the failed import, so the half-made stream
        // must be gone without reopening the file.
        EXPECT_FALSE(HasElement(QStringLiteral("Made")));
    }
}

TEST_F(StreamTransferTest, ImportNamesComeFromTheFileName) {
    // An element name in a compound file holds at most 31 characters, so a longer file name is cut
    // there. A name already taken, as "Data" is here, gets a number, and folders are dropped. The
    // files named need not exist.
    const QString longName = QStringLiteral("a name longer than an element name can be.bin");
    const struct {
        QString File, Expected;
    } cases[] = {
        {QStringLiteral("/some/folder/report.bin"), QStringLiteral("report.bin")},
        {QStringLiteral("Data"), QStringLiteral("Data #1")},
        {longName, longName.left(31)},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportName(Document.Root().get(), c.File), c.Expected) << c.File.toStdString();
}

TEST_F(StreamTransferTest, ImportRefusesBeforeChangingAnything) {
    // "Data" is already there, so making it anew is refused. The next two sources, a folder and an
    // endless device, are refused on opening, before any stream is involved.
    EXPECT_THROW(Import(QStringLiteral("Data"), true, "x"), EEditorError);
    EXPECT_THROW(OpenImportSource(QString::fromStdString(Files.path())), EEditorError);
    EXPECT_THROW(OpenImportSource(QStringLiteral("/dev/zero")), EEditorError);
    Document.Close();
    Document.InitializeReadOnly(FileName);
    try {
        Import(QStringLiteral("Data"), false, "x");
        ADD_FAILURE() << "imported into a read-only file";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unable to import: the file is open read-only"));
    }
    Document.Close();
    // StoredContent opens the file in the ordinary way again, so this checks all the refusals
    // above against the bytes on disk.
    EXPECT_TRUE(StoredContent(QStringLiteral("Data")) == Old);
}

}  // namespace
