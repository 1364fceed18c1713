/*
 * Serves the bytes of a stream to a reader through a small page cache and writes an edited byte
 * model back to a stream. Reads go from ReadAt to Page, which answers from FPages or seeks and
 * reads one page from the library. ApplyByteEdits splits the model's pieces into typed runs, moved
 * runs and bytes that stay put, copies the moved ones to a spool file, then writes both kinds
 * inside one group. The spooling must be finished before the group starts, because it reads the
 * same stream that the group overwrites.
 */
#include "editor/StreamBytes.h"

#include <QTemporaryFile>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "editor/ChangeGroups.h"
#include "editor/OleError.h"
#include "editor/StreamRows.h"
#include "editor/StreamTransfer.h"
#include "editor/StreamValues.h"

namespace {

// The cast to LONG loses nothing as long as callers keep offsets in the signed 32-bit range: the
// constructor's size limit does so for pages, the LONG_MAX check in ApplyByteEdits for runs.
void SeekTo(ISSStream* stream, qint64 offset) {
    LONG position = 0;
    OleCheck(stream->Seek(static_cast<LONG>(offset), eskpBeginning, &position));
}

// A run of bytes written where the edits put it: `Length` bytes at `To`,
// from the typed bytes or (moved) from the source at `From`.
struct TRun {
    qint64 To;
    qint64 From;
    qint64 Length;
};

// Both values go into one arg() call, so a "%2" inside the file name is not taken for a
// placeholder.
QString SpoolFailure(const QFile& spool) {
    const QString reason = spool.errorString();
    return QStringLiteral("Unable to apply the changes: the temporary file '%1' failed: %2")
        .arg(spool.fileName(), reason.isEmpty() ? QStringLiteral("unknown error") : reason);
}

}  // namespace

TStreamBytes::TStreamBytes(ISSStream* stream) : FStream(ComPtr<ISSStream>::Share(stream)) {
    const quint32 size = StreamSize(stream);
    if (size > kMaxViewBytes) {
        throw EEditorError(QStringLiteral("Unable to view stream: it holds %1 bytes, more than the %2 the view can show.")
                               .arg(size)
                               .arg(kMaxViewBytes));
    }
    FSize = size;
}

const QByteArray& TStreamBytes::Page(qint64 index) {
    const auto found = std::find_if(FPages.begin(), FPages.end(), [&](const TPage& page) { return page.Index == index; });
    if (found != FPages.end()) {
        // splice relinks the list node without copying its bytes, so a hit costs no allocation and
        // moves the page to the front, away from eviction.
        FPages.splice(FPages.begin(), FPages, found);
        return FPages.front().Bytes;
    }
    const qint64 start = index * kPageBytes;
    // The last page is usually short: with a size of 70000, page 1 starts at 65536 and asks for
    // 4464 bytes.
    const auto count = static_cast<LONG>(std::min(kPageBytes, FSize - start));
    SeekTo(FStream.get(), start);
    OwnedVariant bytes;
    OleCheck(FStream->Read(count, bytes.Out()));
    QByteArray view;
    try {
        view = ArrayBytes(bytes);
    } catch (const std::exception&) {
        // A result that is not a byte array is reported as a library failure, so callers meet an
        // EOleError and not whatever ArrayBytes threw.
        OleCheck(DISP_E_TYPEMISMATCH);
    }
    // Checked before the page enters the cache, so a short page cannot be served later as if it
    // were whole.
    if (view.size() != count) {
        throw EEditorError(QStringLiteral("The stream ended after %1 of %2 bytes").arg(start + view.size()).arg(FSize));
    }
    // A copy: the library's array goes with `bytes`.
    FPages.push_front({index, QByteArray(view.constData(), view.size())});
    // Drops the least recently used page. The reference returned below is to the front page, and a
    // later call may evict that one, so use it before asking for another.
    if (static_cast<int>(FPages.size()) > kCachedPages) FPages.pop_back();
    return FPages.front().Bytes;
}

// The range must lie within Size(). A range across a page border is copied in parts: offset 65530
// with count 10 takes 6 bytes from page 0, then 4 from the start of page 1.
void TStreamBytes::ReadAt(qint64 offset, char* out, qint64 count) {
    while (count > 0) {
        const QByteArray& page = Page(offset / kPageBytes);
        const qint64 within = offset % kPageBytes;
        const qint64 take = std::min(count, page.size() - within);
        std::memcpy(out, page.constData() + within, static_cast<std::size_t>(take));
        out += take;
        offset += take;
        count -= take;
    }
}

void ApplyByteEdits(ISSFile* file, ISSStream* stream, const TByteModel& model, const QString& spoolFolder) {
    ComPtr<ISSFile2> groups;
    OleCheck(ComPtr<ISSFile>::Share(file).As(IID_ISSFile2, &groups));
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    OleCheck(groups->get_ReadOnly(&readOnly));
    if (readOnly != VARIANT_FALSE)
        throw EEditorError(QStringLiteral("Unable to apply the changes: the file is open read-only"));
    if (model.Size() > LONG_MAX)
        throw EEditorError(QStringLiteral("Unable to apply the changes: the stream would hold %1 bytes, more than the "
                                          "%2 a stream can hold")
                               .arg(model.Size())
                               .arg(LONG_MAX));
    // Comes after the refusals, so a read-only file is refused even when there is nothing to
    // write.
    if (!model.Modified()) return;

    // Where each piece goes; source bytes that stay where they are need
    // nothing.
    std::vector<TRun> typed;
    std::vector<TRun> moved;
    qint64 to = 0;
    // `to` runs along the result while From points into the origin. With 3 bytes typed at offset 4
    // of a 10-byte stream, source bytes 0 to 3 stay, the typed run goes to 4, and the 6 source
    // bytes from 4 move to 7.
    for (const TBytePiece& piece : model.Pieces()) {
        if (piece.Typed) {
            typed.push_back({to, piece.From, piece.Length});
        } else if (piece.From != to) {
            moved.push_back({to, piece.From, piece.Length});
        }
        to += piece.Length;
    }

    // Every moved byte is read before any byte of the stream changes.
    QTemporaryFile spool(spoolFolder + QStringLiteral("/corvane-apply-XXXXXX"));
    QByteArray piece;
    // Without moved bytes, as after plain overtyping, no temporary file is created.
    if (!moved.empty()) {
        if (!spool.open()) throw EEditorError(SpoolFailure(spool));
        for (const TRun& run : moved) {
            for (qint64 done = 0; done < run.Length;) {
                piece.resize(static_cast<qsizetype>(std::min(kTransferPiece, run.Length - done)));
                model.Source()->ReadAt(run.From + done, piece.data(), piece.size());
                if (spool.write(piece) != piece.size()) throw EEditorError(SpoolFailure(spool));
                done += piece.size();
            }
        }
        // Flushing here brings out a late write error while the stream is still untouched; the
        // seek readies the file to be read back from its start.
        if (!spool.flush() || !spool.seek(0)) throw EEditorError(SpoolFailure(spool));
    }

    InOneGroup(file, [&] {
        // The size is set before any write because typed runs go first, and one of them may lie
        // beyond the old end. Cutting the stream is harmless to moved bytes, which are already
        // spooled.
        if (model.Size() != model.Source()->Size()) OleCheck(stream->SetSize(static_cast<LONG>(model.Size())));
        for (const TRun& run : typed) {
            // One seek serves the whole run: each write must leave the position just after its
            // bytes for the next piece to follow on.
            SeekTo(stream, run.To);
            for (qint64 done = 0; done < run.Length;) {
                const qint64 count = std::min(kTransferPiece, run.Length - done);
                WriteStreamBytes(stream, model.Typed().data() + run.From + done, count);
                done += count;
            }
        }
        // The runs are taken in the order and lengths in which they were spooled, so reading the
        // file straight through gives each run its own bytes.
        for (const TRun& run : moved) {
            SeekTo(stream, run.To);
            for (qint64 done = 0; done < run.Length;) {
                piece.resize(static_cast<qsizetype>(std::min(kTransferPiece, run.Length - done)));
                if (spool.read(piece.data(), piece.size()) != piece.size()) throw EEditorError(SpoolFailure(spool));
                WriteStreamBytes(stream, piece.constData(), piece.size());
                done += piece.size();
            }
        }
        SeekTo(stream, 0);
    });
}
