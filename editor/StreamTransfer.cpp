/*
 * Copies bytes between library streams and Qt devices in bounded pieces, reporting progress as it
 * goes. Exports read the stream and write to a device, which for a file is a QSaveFile committed
 * at the end. Both imports go through CheckImport and then run FillStream inside one group, so an
 * exception from a read, a write or a cancel leaves through InOneGroup. Cancelling is therefore an
 * exception and needs no return codes on the way.
 */
#include "editor/StreamTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <climits>
#include <cstring>

#include "editor/ChangeGroups.h"
#include "editor/CompoundDocument.h"
#include "editor/StreamValues.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/base/com_ptr.h"

namespace {

QString SystemReason(const QIODevice* device) {
    const QString reason = device->errorString();
    return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
}

// An empty function means no reporting and no cancelling.
void Report(const TTransferProgress& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total)) throw ETransferCancelled();
}

// Compares names exactly, case included.
bool HasElement(ISSStorage* parent, const QString& name) {
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(parent))
        if (TCompoundDocument::ElementName(info.get()) == name) return true;
    return false;
}

// Writes the device's bytes as the whole content of `stream`; the caller
// holds the group.
void FillStream(ISSStream* stream, QIODevice* in, qint64 size, const QString& inName,
                const TTransferProgress& progress) {
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    // Reported once before the first piece, so a cancel can come before any byte is copied, and an
    // empty transfer still reports 0 of 0.
    Report(progress, 0, size);
    QByteArray piece;
    for (qint64 done = 0; done < size;) {
        piece.resize(static_cast<qsizetype>(qMin(kTransferPiece, size - done)));
        const qint64 got = in->read(piece.data(), piece.size());
        if (got < 0) throw EEditorError(QStringLiteral("Unable to read '%1': %2").arg(inName, SystemReason(in)));
        // A read may give less than was asked and the loop goes on with the rest; 0 bytes means
        // the device has no more, and without this check the loop would not end.
        if (got == 0)
            throw EEditorError(QStringLiteral("'%1' ended after %2 of %3 bytes").arg(inName).arg(done).arg(size));
        WriteStreamBytes(stream, piece.constData(), got);
        done += got;
        Report(progress, done, size);
    }
    // Writing starts over the old content, so the end is set last: 2 MiB imported over a 5 MiB
    // stream drops the remaining 3 MiB. For a size of 0 the loop is skipped and this alone empties
    // the stream.
    OleCheck(stream->SetSize(static_cast<LONG>(size)));
    OleCheck(stream->Seek(0, eskpBeginning, &position));
}

// The refusals every import makes before anything changes.
void CheckImport(ISSFile* file, qint64 size, const QString& inName) {
    ComPtr<ISSFile2> groups;
    OleCheck(ComPtr<ISSFile>::Share(file).As(IID_ISSFile2, &groups));
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    OleCheck(groups->get_ReadOnly(&readOnly));
    if (readOnly != VARIANT_FALSE) throw EEditorError(QStringLiteral("Unable to import: the file is open read-only"));
    // This also keeps the cast to LONG in FillStream's SetSize lossless.
    if (size > LONG_MAX)
        throw EEditorError(QStringLiteral("Unable to import '%1': it holds %2 bytes, more than the %3 a stream "
                                          "can hold").arg(inName).arg(size).arg(LONG_MAX));
}

}  // namespace

ETransferCancelled::ETransferCancelled() : EEditorError(QStringLiteral("Cancelled.")) {}

void ExportStreamTo(ISSStream* stream, QIODevice* out, const QString& outName, const TTransferProgress& progress) {
    const qint64 size = StreamSize(stream);
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    Report(progress, 0, size);
    for (qint64 done = 0; done < size;) {
        const LONG count = static_cast<LONG>(qMin(kTransferPiece, size - done));
        OwnedVariant bytes;
        OleCheck(stream->Read(count, bytes.Out()));
        // `piece` may refer to the library's array, which goes with `bytes`, so it must not
        // outlive this pass of the loop.
        const QByteArray piece = ArrayBytes(bytes);
        // An empty piece would leave `done` unchanged and repeat the loop forever.
        if (piece.isEmpty())
            throw EEditorError(QStringLiteral("The stream ended after %1 of %2 bytes").arg(done).arg(size));
        if (out->write(piece) != piece.size())
            throw EEditorError(QStringLiteral("Unable to write '%1': %2").arg(outName, SystemReason(out)));
        done += piece.size();
        Report(progress, done, size);
    }
    OleCheck(stream->Seek(0, eskpBeginning, &position));
}

void ExportStreamToFile(ISSStream* stream, const QString& fileName, const TTransferProgress& progress) {
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw EEditorError(QStringLiteral("Unable to write '%1': %2").arg(fileName, SystemReason(&out)));
    // An exception here skips the commit, and the QSaveFile then discards its temporary file when
    // destroyed.
    ExportStreamTo(stream, &out, fileName, progress);
    // The commit puts the new file in place of the old one; errors from earlier buffered writes
    // can surface here too.
    if (!out.commit())
        throw EEditorError(QStringLiteral("Unable to write '%1': %2").arg(fileName, SystemReason(&out)));
}

void ImportIntoStream(ISSFile* file, ISSStream* stream, QIODevice* in, qint64 size, const QString& inName,
                      const TTransferProgress& progress) {
    // Runs outside the group, so a refusal starts none.
    CheckImport(file, size, inName);
    InOneGroup(file, [&] { FillStream(stream, in, size, inName, progress); });
}

ComPtr<ISSStream> ImportNewStream(ISSFile* file, ISSStorage* parent, const QString& name, QIODevice* in,
                                  qint64 size, const QString& inName, const TTransferProgress& progress) {
    CheckImport(file, size, inName);
    if (HasElement(parent, name))
        throw EEditorError(QStringLiteral("An element named '%1' already exists").arg(name));
    ComPtr<ISSStream> stream;
    InOneGroup(file, [&] {
        // Created inside the group, so abandoning it takes back the new stream along with its
        // bytes.
        stream = TCompoundDocument::CreateStream(parent, name);
        FillStream(stream.get(), in, size, inName, progress);
    });
    return stream;
}

QString ImportName(ISSStorage* storage, const QString& fileName) {
    constexpr int kMaxNameLength = 31;
    // The cut counts the extension too, so a long name may lose it.
    const QString name = QFileInfo(fileName).fileName().left(kMaxNameLength);
    if (!HasElement(storage, name)) return name;
    // The start is cut to 26 characters and " #" makes 28, which leaves 3 of the 31 for the
    // number.
    return TCompoundDocument::FreeName(storage, name.left(kMaxNameLength - 5) + QStringLiteral(" #"));
}

std::unique_ptr<QFile> OpenImportSource(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.isDir()) throw EEditorError(QStringLiteral("Unable to import '%1': it is a folder").arg(fileName));
    // A missing file passes both checks and is refused by open() below, with the system's reason.
    if (info.exists() && !info.isFile())
        throw EEditorError(QStringLiteral("Unable to import '%1': it is not a regular file").arg(fileName));
    auto in = std::make_unique<QFile>(fileName);
    if (!in->open(QIODevice::ReadOnly))
        throw EEditorError(QStringLiteral("Unable to read '%1': %2").arg(fileName, SystemReason(in.get())));
    return in;
}
