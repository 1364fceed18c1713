/*
 * Edits a byte stream without copying its source. The content is a list of pieces in stream order,
 * each naming a run either in FSource or in FTyped, the buffer of typed bytes. FStarts runs
 * parallel to FPieces and holds where each piece begins in the stream, so every change to one must
 * be made to the other. Reading walks the pieces; Replace, the one way to edit, cuts and joins
 * them. No piece is ever left empty, and the lengths add up to FSize.
 */
#include "editor/ByteModel.h"

#include <algorithm>
#include <cstring>

void TMemoryBytes::ReadAt(qint64 offset, char* out, qint64 count) {
    std::memcpy(out, FBytes.constData() + offset, static_cast<std::size_t>(count));
}

TByteModel::TByteModel(std::unique_ptr<TByteSource> source) { Reset(std::move(source)); }

void TByteModel::Reset(std::unique_ptr<TByteSource> source) {
    // The source must not be null, as its size is read at once. An empty one gets no piece at all.
    FSource = std::move(source);
    FSize = FSource->Size();
    FPieces.clear();
    FStarts.clear();
    FTyped.clear();
    if (FSize > 0) {
        FPieces.push_back({false, 0, FSize});
        FStarts.push_back(0);
    }
    FModified = false;
}

std::size_t TByteModel::PieceAt(qint64 offset, qint64* start) const {
    if (offset >= FSize) {
        *start = FSize;
        return FPieces.size();
    }
    // Finds the first piece starting behind `offset`; the one before it holds the offset. With
    // starts 0, 10 and 25, offset 12 finds index 2 and so yields piece 1, start 10.
    const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
    const auto index = static_cast<std::size_t>(after - FStarts.begin()) - 1;
    *start = FStarts[index];
    return index;
}

// Makes a piece begin exactly at `offset` and returns its index, or the number of pieces at the
// end of the stream. The content stays the same.
std::size_t TByteModel::SplitAt(qint64 offset) {
    qint64 start = 0;
    const std::size_t index = PieceAt(offset, &start);
    if (index == FPieces.size() || start == offset) return index;
    TBytePiece& piece = FPieces[index];
    const qint64 head = offset - start;
    // Splitting a piece of From 100 and Length 50 after 20 bytes leaves a tail of From 120 and
    // Length 30. The tail is built before the head is shortened, and the insert comes last because
    // it invalidates `piece`.
    const TBytePiece tail{piece.Typed, piece.From + head, piece.Length - head};
    piece.Length = head;
    FPieces.insert(FPieces.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
    FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(index) + 1, offset);
    return index + 1;
}

qint64 TByteModel::Read(qint64 offset, char* out, qint64 count) const {
    if (offset < 0 || offset >= FSize || count <= 0) return 0;
    count = std::min(count, FSize - offset);
    qint64 start = 0;
    std::size_t index = PieceAt(offset, &start);
    qint64 done = 0;
    while (done < count) {
        const TBytePiece& piece = FPieces[index];
        // Above 0 only in the first piece; later ones are read from their beginning, since `start`
        // moves on by whole pieces.
        const qint64 within = offset + done - start;
        const qint64 take = std::min(piece.Length - within, count - done);
        if (piece.Typed) {
            std::memcpy(out + done, FTyped.data() + piece.From + within, static_cast<std::size_t>(take));
        } else {
            FSource->ReadAt(piece.From + within, out + done, take);
        }
        done += take;
        start += piece.Length;
        ++index;
    }
    return count;
}

QByteArray TByteModel::Read(qint64 offset, qint64 count) const {
    QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(0, std::min(count, FSize - offset))), Qt::Uninitialized);
    // Cuts the buffer to what was really read; a negative offset reads nothing and gives an empty
    // array.
    bytes.resize(static_cast<qsizetype>(Read(offset, bytes.data(), bytes.size())));
    return bytes;
}

// Inserts when `removed` is 0, deletes when `count` is 0, and overwrites when they are equal. The
// two shortcuts for overwriting leave FSize alone, as the length does not change.
void TByteModel::Replace(qint64 offset, qint64 removed, const char* bytes, qint64 count) {
    offset = std::clamp<qint64>(offset, 0, FSize);
    removed = std::clamp<qint64>(removed, 0, FSize - offset);
    if (removed == 0 && count == 0) return;
    FModified = true;

    // Typing over bytes typed before: in place, no new piece.
    qint64 start = 0;
    const std::size_t at = PieceAt(offset, &start);
    if (removed == count && at < FPieces.size() && FPieces[at].Typed && offset + count <= start + FPieces[at].Length) {
        std::memcpy(FTyped.data() + FPieces[at].From + (offset - start), bytes, static_cast<std::size_t>(count));
        return;
    }

    // Typing on behind the bytes typed last: their piece grows over the
    // start of the next one, and nothing is split.
    const auto typedEnd = static_cast<qint64>(FTyped.size());
    if (removed == count && at > 0 && at < FPieces.size() && start == offset && FPieces[at - 1].Typed &&
        FPieces[at - 1].From + FPieces[at - 1].Length == typedEnd && count <= FPieces[at].Length) {
        FPieces[at - 1].Length += count;
        FTyped.append(bytes, static_cast<std::size_t>(count));
        FPieces[at].From += count;
        FPieces[at].Length -= count;
        FStarts[at] += count;
        // Typing has used up the next piece, and an empty one would break the lookup by start.
        if (FPieces[at].Length == 0) {
            FPieces.erase(FPieces.begin() + static_cast<std::ptrdiff_t>(at));
            FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return;
    }

    const std::size_t first = SplitAt(offset);
    // This cut lies at or behind the first, so `first` stays valid, and the pieces from `first` up
    // to `end` cover exactly the removed bytes.
    const std::size_t end = SplitAt(offset + removed);
    FPieces.erase(FPieces.begin() + static_cast<std::ptrdiff_t>(first), FPieces.begin() + static_cast<std::ptrdiff_t>(end));
    FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(first), FStarts.begin() + static_cast<std::ptrdiff_t>(end));
    if (count > 0) {
        // Bytes typed right after the last ones typed, behind their piece,
        // extend it: a run of keystrokes stays one piece.
        if (first > 0 && FPieces[first - 1].Typed && FPieces[first - 1].From + FPieces[first - 1].Length == typedEnd) {
            FPieces[first - 1].Length += count;
        } else {
            FPieces.insert(FPieces.begin() + static_cast<std::ptrdiff_t>(first), TBytePiece{true, typedEnd, count});
            FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(first), offset);
        }
        FTyped.append(bytes, static_cast<std::size_t>(count));
    }
    FSize += count - removed;
    // Pieces before `first` keep their starts. Replacing 4 bytes at 10 by 2 in a fresh stream of
    // 100 leaves lengths 10, 2 and 86, so the starts become 0, 10 and 12 and FSize 98.
    for (std::size_t i = first; i < FPieces.size(); ++i) {
        FStarts[i] = i == 0 ? 0 : FStarts[i - 1] + FPieces[i - 1].Length;
    }
}
