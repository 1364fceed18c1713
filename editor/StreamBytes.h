// A stream of the open file as the hex view's bytes, and the view's edits
// written back to it, apart from any window. Every call goes through the
// library's ISSStream; a failed call throws EOleError with the library's
// message, the editor's own refusals EEditorError.
#pragma once

#include <QByteArray>
#include <QString>
#include <list>

#include "editor/ByteModel.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

// The bytes of a stream, read in pages of kPageBytes as they are asked for;
// the last kCachedPages pages read are kept, so the bytes in sight are read
// once however often they are drawn. The size is the stream's when the
// source is made; nothing else may change the stream while it is shown.
class TStreamBytes : public TByteSource {
public:
    static constexpr qint64 kPageBytes = 64 * 1024;
    static constexpr int kCachedPages = 16;

    // Refuses a stream of more than kMaxViewBytes (editor/StreamRows.h):
    // EEditorError "Unable to view stream: it holds N bytes, more than the
    // 2147483647 the view can show." The source holds a reference to `stream`.
    explicit TStreamBytes(ISSStream* stream);

    qint64 Size() const override { return FSize; }
    // Throws EOleError when the library's Seek or Read fails, EEditorError
    // ("The stream ended after N of M bytes") when it gives fewer bytes
    // than the stream's size promised; a page that failed is not kept.
    void ReadAt(qint64 offset, char* out, qint64 count) override;

private:
    struct TPage {
        qint64 Index;
        QByteArray Bytes;
    };
    const QByteArray& Page(qint64 index);

    ComPtr<ISSStream> FStream;
    qint64 FSize;
    std::list<TPage> FPages;  // most recently used first
};

// Writes the bytes of `model` as the whole content of `stream`, a stream of
// `file`, as one group of changes (InOneGroup, editor/ChangeGroups.h, so that
// Undo follows it): on any failure the group is abandoned,
// so the stream and the file, in memory and on disk, are as they were, and
// the failure is thrown.
//
// `model`'s source must be `stream`'s bytes as they are (a TStreamBytes of
// it). Bytes that stay where they were are not written again; bytes that an
// insertion or deletion moved are first copied to a temporary file in
// `spoolFolder` (removed afterwards), so the stream is read whole before
// any byte of it changes and no more than a piece of it is held in memory.
//
// Refused before anything is read or changed: a file open read-only
// (EEditorError "Unable to apply the changes: the file is open read-only")
// and a result above the 2147483647 bytes a stream can hold. A spool file
// that cannot be made or written is an EEditorError naming the system's
// reason.
void ApplyByteEdits(ISSFile* file, ISSStream* stream, const TByteModel& model, const QString& spoolFolder);
