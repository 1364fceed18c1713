// A stream's bytes read a page at a time, and the hex view's edits written
// back: checked on disk with cfbtool after the file is closed, and with
// faults injected (a failing write, size change or read, a spool folder that
// cannot be written, a read-only file) leaving the stream as it was.
#include "editor/StreamBytes.h"

#include <QProcess>

#include <functional>
#include <string>
#include <vector>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "editor/StreamTransfer.h"
#include "editor/StreamValues.h"
#include "tests/editor/forwarding_stream.h"
#include "tests/editor/library_fixture.h"

namespace {

// Bytes that differ from page to page, so a page moved or skipped shows.
QByteArray Pattern(qint64 size) {
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 65521) & 0xFF);
    return bytes;
}

// A stream that counts its reads and fails the calls it is told to.
class FaultyStream final : public ForwardingStream<FaultyStream> {
public:
    using ForwardingStream::ForwardingStream;
    HRESULT Read(LONG count, VARIANT* bytes) override {
        ++Reads;
        if (ReadsLeft-- == 0) return STG_E_READFAULT;
        return FReal->Read(count, bytes);
    }
    HRESULT Write(VARIANT bytes) override {
        if (WritesLeft-- == 0) return STG_E_MEDIUMFULL;
        return FReal->Write(bytes);
    }
    HRESULT SetSize(LONG size) override { return FailSetSize ? STG_E_MEDIUMFULL : FReal->SetSize(size); }

    int Reads = 0;
    int ReadsLeft = -1;  // fails the read when it reaches 0
    int WritesLeft = -1;
    bool FailSetSize = false;

private:
    friend class ComObject<FaultyStream, ISSStream>;
    ~FaultyStream() = default;
};

const qint64 kSize = kTransferPiece * 5 / 2;  // two and a half pieces of a transfer
const qint64 kPage = TStreamBytes::kPageBytes;

class StreamBytesTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FileName = Path(QStringLiteral("bytes.cfb"));
        Document.Initialize(FileName, true);
        Old = Pattern(kSize);
        {
            // An element is open once at a time.
            const ComPtr<ISSStream> made = TCompoundDocument::CreateStream(Document.Root().get(), QStringLiteral("Data"));
            WriteStreamBytes(made.get(), Old.constData(), Old.size());
        }
        Open();
    }
    void TearDown() override {
        Stream.Reset();
        Document.Close();
        LibraryTest::TearDown();
    }
    void Open() {
        Real = TCompoundDocument::OpenStream(Document.Root().get(), QStringLiteral("Data"));
        Stream = ComPtr<FaultyStream>(new FaultyStream(Real.get()));
    }
    // The stream's bytes as another program reads them from disk.
    QByteArray OnDisk() {
        Stream.Reset();
        Real.Reset();
        Document.Close();
        QProcess cat;
        cat.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("cat"), FileName, QStringLiteral("/Data")});
        EXPECT_TRUE(cat.waitForFinished(60000));
        EXPECT_EQ(cat.exitCode(), 0) << cat.readAllStandardError().toStdString();
        return cat.readAllStandardOutput();
    }
    QByteArray InMemory() {
        TStreamBytes bytes(Real.get());
        QByteArray all(static_cast<qsizetype>(bytes.Size()), Qt::Uninitialized);
        bytes.ReadAt(0, all.data(), all.size());
        return all;
    }

    QString FileName;
    TCompoundDocument Document;
    QByteArray Old;
    ComPtr<ISSStream> Real;
    ComPtr<FaultyStream> Stream;
};

TEST_F(StreamBytesTest, ReadsPagesOnDemandAndKeepsTheRecentOnes) {
    TStreamBytes bytes(Stream.get());
    EXPECT_EQ(bytes.Size(), kSize);
    EXPECT_EQ(Stream->Reads, 0) << "nothing is read before it is asked for";
    char out[4];
    bytes.ReadAt(kPage * 20 + 3, out, 4);
    EXPECT_EQ(QByteArray(out, 4), Old.mid(kPage * 20 + 3, 4));
    EXPECT_EQ(Stream->Reads, 1);
    bytes.ReadAt(kPage * 20 + 100, out, 4);
    EXPECT_EQ(Stream->Reads, 1) << "the page is kept";
    bytes.ReadAt(kPage * 21 - 2, out, 4);
    EXPECT_EQ(QByteArray(out, 4), Old.mid(kPage * 21 - 2, 4)) << "across two pages";
    EXPECT_EQ(Stream->Reads, 2);
    for (int page = 0; page < TStreamBytes::kCachedPages; ++page) bytes.ReadAt(kPage * page, out, 1);
    bytes.ReadAt(kPage * 20, out, 1);
    EXPECT_EQ(Stream->Reads, 2 + TStreamBytes::kCachedPages + 1) << "the oldest pages made room";
    bytes.ReadAt(kSize - 4, out, 4);
    EXPECT_EQ(QByteArray(out, 4), Old.right(4)) << "the short last page";
}

TEST_F(StreamBytesTest, AFailedReadIsThrownAndNotKept) {
    TStreamBytes bytes(Stream.get());
    Stream->ReadsLeft = 0;
    char out[1];
    EXPECT_THROW(bytes.ReadAt(10, out, 1), EOleError);
    bytes.ReadAt(10, out, 1);
    EXPECT_EQ(out[0], Old[10]) << "read again once the stream answers";
}

// One replacement: at `Offset`, `Removed` bytes out, `Bytes` in.
struct TEdit {
    qint64 Offset;
    qint64 Removed;
    QByteArray Bytes;
};

struct ApplyCase {
    const char* Name;
    std::vector<TEdit> Edits;
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.Name; }

class ApplyTest : public StreamBytesTest, public ::testing::WithParamInterface<ApplyCase> {
protected:
    // The model of the stream with the case's edits, and the bytes expected.
    std::unique_ptr<TByteModel> Edited(QByteArray* expected) {
        auto model = std::make_unique<TByteModel>(std::make_unique<TStreamBytes>(Stream.get()));
        *expected = Old;
        for (const TEdit& edit : GetParam().Edits) {
            model->Replace(edit.Offset, edit.Removed, edit.Bytes.constData(), edit.Bytes.size());
            expected->replace(edit.Offset, qMin(edit.Removed, expected->size() - edit.Offset), edit.Bytes);
        }
        return model;
    }
};

TEST_P(ApplyTest, WritesTheEditedBytes) {
    QByteArray expected;
    std::unique_ptr<TByteModel> model = Edited(&expected);
    ApplyByteEdits(Document.File(), Stream.get(), *model, QString::fromStdString(Files.path()));
    EXPECT_TRUE(InMemory() == expected);
    model.reset();  // it holds the stream, and the stream the file
    const QByteArray stored = OnDisk();
    ASSERT_EQ(stored.size(), expected.size());
    EXPECT_TRUE(stored == expected) << "the bytes on disk differ";
}

// Each fault leaves the stream as it was, in memory and on disk.
TEST_P(ApplyTest, AFaultLeavesTheStreamAsItWas) {
    QByteArray expected;
    std::unique_ptr<TByteModel> model = Edited(&expected);
    // Runs of bytes the apply writes: each typed piece and each piece of
    // the stream that moved takes one write or more.
    int runs = 0;
    qint64 to = 0;
    for (const TBytePiece& piece : model->Pieces()) {
        if (piece.Typed || piece.From != to) ++runs;
        to += piece.Length;
    }
    struct TFault {
        const char* Name;
        bool Applies;
        std::function<void()> Inject;
    };
    const TFault faults[] = {
        {"the first write fails", runs >= 1, [&] { Stream->WritesLeft = 0; }},
        {"a later write fails", runs >= 2, [&] { Stream->WritesLeft = 1; }},
        {"the size cannot change", model->Size() != kSize, [&] { Stream->FailSetSize = true; }},
    };
    int injected = 0;
    for (const TFault& fault : faults) {
        if (!fault.Applies) continue;
        SCOPED_TRACE(fault.Name);
        ++injected;
        Stream->WritesLeft = -1;
        Stream->FailSetSize = false;
        fault.Inject();
        EXPECT_THROW(ApplyByteEdits(Document.File(), Stream.get(), *model, QString::fromStdString(Files.path())), EOleError);
        EXPECT_TRUE(InMemory() == Old);
    }
    EXPECT_GT(injected, 0);
    model.reset();
    EXPECT_TRUE(OnDisk() == Old);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ApplyTest,
    ::testing::Values(ApplyCase{"OverwriteInPlace", {{5, 1, "\xAA"}, {kPage - 1, 2, "pq"}, {kSize - 1, 1, "z"}}},
                      ApplyCase{"InsertNearTheStartMovesEverythingOn", {{3, 0, "inserted"}}},
                      ApplyCase{"DeleteNearTheStartMovesEverythingBack", {{3, 1000, ""}}},
                      ApplyCase{"InsertAndDeleteInPlaces", {{100, 0, "ab"}, {kPage * 3, 5000, ""}, {kSize - 10000, 0, "cd"}}},
                      ApplyCase{"AppendAtTheEnd", {{kSize, 0, "tail"}}},
                      ApplyCase{"CutTheEnd", {{kSize - kTransferPiece, kTransferPiece, ""}}},
                      ApplyCase{"DeleteEverything", {{0, kSize, ""}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(StreamBytesTest, AFailedSpoolReadOrFolderLeavesTheStreamAsItWas) {
    TByteModel model(std::make_unique<TStreamBytes>(Stream.get()));
    model.Replace(10, 0, "moved", 5);
    Stream->ReadsLeft = 3;
    EXPECT_THROW(ApplyByteEdits(Document.File(), Stream.get(), model, QString::fromStdString(Files.path())), EOleError);
    EXPECT_TRUE(InMemory() == Old);
    Stream->ReadsLeft = -1;
    try {
        ApplyByteEdits(Document.File(), Stream.get(), model, Path(QStringLiteral("no-such-folder")));
        FAIL() << "no error";
    } catch (const EEditorError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Unable to apply the changes: the temporary file '")))
            << error.what();
    }
    model.Reset(std::make_unique<TMemoryBytes>(QByteArray()));  // let the stream go
    EXPECT_TRUE(OnDisk() == Old);
}

TEST_F(StreamBytesTest, RefusedInAReadOnlyFile) {
    Stream.Reset();
    Real.Reset();
    Document.InitializeReadOnly(FileName);
    Open();
    TByteModel model(std::make_unique<TStreamBytes>(Stream.get()));
    model.Replace(0, 1, "x", 1);
    try {
        ApplyByteEdits(Document.File(), Stream.get(), model, QString::fromStdString(Files.path()));
        FAIL() << "no error";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), "Unable to apply the changes: the file is open read-only");
    }
    model.Reset(std::make_unique<TMemoryBytes>(QByteArray()));
    EXPECT_TRUE(OnDisk() == Old);
}

}  // namespace
