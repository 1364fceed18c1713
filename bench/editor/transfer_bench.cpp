// Getting bytes out and taking a change back, each against its floor, in one
// run:
//
// - Stream > Export of a 512 MiB stream (ExportStreamToFile) against
//   `cfbtool cat` of the same stream into a file (target: within 1.5x),
//   and against cat followed by a flush of its file to disk, which the
//   export does before its file takes the name;
// - Undo of an Edit Long on a 64 MiB stream (the old 64 MiB put back from
//   the history's temporary file, the edited four bytes kept for Redo)
//   against writing the 64 MiB into the stream through the library
//   (ImportIntoStream; target: within 2x).
//
// Each time is the best of three runs. The files live in a temporary folder;
// the registry is a temporary one with the library registered in it.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/editor/bench_session.h"
#include "editor/CompoundDocument.h"
#include "editor/StreamTransfer.h"
#include "editor/OleError.h"
#include "editor/StreamValues.h"
#include "editor/UndoHistory.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/com/com.h"

namespace {

constexpr qint64 kExportSize = 512 * 1024 * 1024;
constexpr qint64 kUndoSize = 64 * 1024 * 1024;

// The best of three runs of `run` in seconds; `between` runs untimed before
// each.
double Best(const std::function<void()>& run, const std::function<void()>& between = {}) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        if (between) between();
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A plain file of `size` bytes of a pattern.
QString RawFile(const QString& name, qint64 size) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) throw EEditorError(QStringLiteral("cannot write ") + name);
    QByteArray piece(static_cast<qsizetype>(kTransferPiece), Qt::Uninitialized);
    for (qsizetype i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 31 + i / 4093);
    for (qint64 done = 0; done < size; done += piece.size())
        if (file.write(piece) != piece.size()) throw EEditorError(QStringLiteral("cannot write ") + name);
    return name;
}

// Makes `raw`'s bytes the content of `stream`, a stream of `file`.
void WriteFrom(ISSFile* file, ISSStream* stream, const QString& raw) {
    QFile in(raw);
    if (!in.open(QIODevice::ReadOnly)) throw EEditorError(QStringLiteral("cannot read ") + raw);
    ImportIntoStream(file, stream, &in, in.size(), raw, {});
}

void ExportRow(const QString& folder, const QString& raw) {
    const QString name = folder + QStringLiteral("/export.cfb");
    {
        TCompoundDocument document;
        document.Initialize(name, true);
        ComPtr<ISSStream> stream = TCompoundDocument::CreateStream(document.Root().get(), QStringLiteral("Big"));
        WriteFrom(document.File(), stream.get(), raw);
    }
    // Read-only, so that cfbtool shares the file.
    TCompoundDocument document;
    document.InitializeReadOnly(name);
    ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(document.Root().get(), QStringLiteral("Big"));
    const QString out = folder + QStringLiteral("/exported.bin");
    const double exported = Best([&] { ExportStreamToFile(stream.get(), out, {}); },
                                 [&] { QFile::remove(out); });
    const QString floorOut = folder + QStringLiteral("/cat.bin");
    const double cat = Best(
        [&] {
            QProcess process;
            process.setStandardOutputFile(floorOut);
            process.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("cat"), name, QStringLiteral("/Big")});
            if (!process.waitForFinished(-1) || process.exitCode() != 0)
                throw EEditorError(QStringLiteral("cfbtool cat failed"));
        },
        [&] { QFile::remove(floorOut); });
    // The export makes its file durable before it takes the name (an older
    // file of that name survives a crash); cat does not: the same flush
    // after it is the like-for-like floor.
    const double catSync = Best(
        [&] {
            QProcess process;
            process.setStandardOutputFile(floorOut);
            process.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("cat"), name, QStringLiteral("/Big")});
            QFile written(floorOut);
            if (!process.waitForFinished(-1) || process.exitCode() != 0 || !written.open(QIODevice::ReadWrite) ||
                ::fsync(written.handle()) != 0)
                throw EEditorError(QStringLiteral("cfbtool cat failed"));
        },
        [&] { QFile::remove(floorOut); });
    if (QFileInfo(out).size() != kExportSize || QFileInfo(floorOut).size() != kExportSize)
        throw EEditorError(QStringLiteral("an export is not 512 MiB"));
    std::printf("Export of a 512 MiB stream: %.0f ms; cfbtool cat to a file: %.0f ms, ratio %.2f (target <= 1.5); "
                "cat and a flush of its file: %.0f ms, ratio %.2f\n",
                exported * 1000, cat * 1000, exported / cat, catSync * 1000, exported / catSync);
}

void UndoRow(const QString& folder, const QString& raw) {
    TCompoundDocument document;
    document.Initialize(folder + QStringLiteral("/undo.cfb"), true);
    ComPtr<ISSStream> stream = TCompoundDocument::CreateStream(document.Root().get(), QStringLiteral("Big"));
    const double write = Best([&] { WriteFrom(document.File(), stream.get(), raw); });
    TUndoHistory history(document.File(), folder);
    {
        const TUndoHistory::TContentWatch watch(&history, {QStringLiteral("Big")}, stream.get(),
                                                QStringLiteral("Edit Long"));
        EditLongValue(document.File(), stream.get(), [](int& value) {
            value = 5;
            return true;
        });
    }
    // The history opens the stream itself.
    stream.Reset();
    bool first = true;
    const double undo = Best([&] { history.Undo(); },
                             [&] {
                                 if (!first) history.Redo();
                                 first = false;
                             });
    stream = TCompoundDocument::OpenStream(document.Root().get(), QStringLiteral("Big"));
    ComPtr<ISSElementInfo> info;
    LONG size = 0;
    if (FAILED(stream->Stat(info.Out())) || FAILED(info->get_Size(&size)) || size != kUndoSize) throw EEditorError(QStringLiteral("the undo did not put 64 MiB back"));
    std::printf("Undo of Edit Long on a 64 MiB stream: %.0f ms; writing the 64 MiB: %.0f ms; ratio %.2f "
                "(target <= 2)\n",
                undo * 1000, write * 1000, undo / write);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchSession session("corvane-transfer-bench");
    QCoreApplication app(argc, argv);
    if (!session.Ok()) {
        std::fprintf(stderr, "transfer_bench: %s\n", session.Error().c_str());
        return 1;
    }
    try {
        const QString where = QString::fromStdString(session.Folder());
        ExportRow(where, RawFile(where + QStringLiteral("/512.bin"), kExportSize));
        UndoRow(where, RawFile(where + QStringLiteral("/64.bin"), kUndoSize));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transfer_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
