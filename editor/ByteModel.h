// The bytes the hex view shows and edits, apart from any widget.
//
// TByteSource hands out the bytes of what is shown (a stream of the file, an
// array in memory) on demand: nothing asks it for more than the bytes in
// sight, so a view over a stream of many megabytes reads only the pages it
// shows. TByteModel lays the user's edits over a source as a table of
// pieces: each piece is a run of the source's bytes or of bytes the user
// typed, kept in a buffer of their own. An edit splits at most two pieces
// and never copies the source, so overwriting a byte costs the same on a
// stream of 64 MiB as on one of 1 KiB, and the source stays unchanged until
// the edits are applied (editor/StreamBytes.h).
//
// Errors: a source that cannot give its bytes throws (EOleError for the
// library's failures, EEditorError otherwise); the model is left as it was.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // The count of bytes, fixed for the source's life.
    virtual qint64 Size() const = 0;
    // Copies the `count` bytes from `offset` to `out`; offset + count is at
    // most Size(). Throws when the bytes cannot be read.
    virtual void ReadAt(qint64 offset, char* out, qint64 count) = 0;
};

// The bytes of a QByteArray (which may be a QByteArray::fromRawData view;
// its data must then outlive the source).
class TMemoryBytes : public TByteSource {
public:
    explicit TMemoryBytes(QByteArray bytes) : FBytes(std::move(bytes)) {}
    qint64 Size() const override { return FBytes.size(); }
    void ReadAt(qint64 offset, char* out, qint64 count) override;

private:
    QByteArray FBytes;
};

// One run of the model's bytes: `Length` bytes from `From` of the source,
// or of the model's buffer of typed bytes when `Typed`.
struct TBytePiece {
    bool Typed;
    qint64 From;
    qint64 Length;
};

class TByteModel {
public:
    // The bytes of `source`, unedited; the model owns it.
    explicit TByteModel(std::unique_ptr<TByteSource> source);

    qint64 Size() const { return FSize; }
    // True once any edit has been made since the model was made or Reset.
    bool Modified() const { return FModified; }

    // Copies the `count` bytes from `offset` (limited to the bytes there
    // are) to `out`; returns how many were copied.
    qint64 Read(qint64 offset, char* out, qint64 count) const;
    QByteArray Read(qint64 offset, qint64 count) const;

    // Replaces the `removed` bytes from `offset` (limited to the bytes
    // there are; offset at most Size()) by the `count` bytes at `bytes`.
    // Overwriting is a replacement of as many bytes as are given, inserting
    // one that removes none, deleting one that gives none.
    void Replace(qint64 offset, qint64 removed, const char* bytes, qint64 count);

    // The pieces in order; together they are the model's bytes.
    const std::vector<TBytePiece>& Pieces() const { return FPieces; }
    // The bytes the user typed, which the typed pieces refer to.
    const std::string& Typed() const { return FTyped; }
    TByteSource* Source() const { return FSource.get(); }

    // Shows `source` unedited, dropping every edit.
    void Reset(std::unique_ptr<TByteSource> source);

private:
    // The index of the piece holding `offset`, and its start; for an offset
    // at or behind the last byte, the count of pieces and Size().
    std::size_t PieceAt(qint64 offset, qint64* start) const;
    // Splits the pieces so that one starts at `offset`; returns its index.
    std::size_t SplitAt(qint64 offset);

    std::unique_ptr<TByteSource> FSource;
    std::vector<TBytePiece> FPieces;
    std::vector<qint64> FStarts;  // the offset of each piece
    std::string FTyped;
    qint64 FSize = 0;
    bool FModified = false;
};
