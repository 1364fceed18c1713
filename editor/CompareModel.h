// TCompareModel: File > Compare With... apart from any window. It compares
// the open file with another one, opened read-only, by the rules of
// platform/formats/tree_compare.h (the ones `cfbtool diff` follows), and
// lists each difference as a row: what kind, the element's path and what
// differs, with both values.
//
// The walk runs in slices on the window's thread, as Find's does and for
// the same reasons (editor/FindModel.h): Step compares until its time is
// up, Stop ends it. A file that cannot be read where the walk got to ends
// it too, with Failure() saying which file, where and why.
//
// Times are the library's, whole seconds: times that differ by less than
// a second are the same here (cfbtool diff, reading the engine, sees them).
//
// TCompareBytes reads the two streams of a differing pair a page at a time
// for the side-by-side view, and says which bytes differ.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "editor/LibraryTree.h"
#include "platform/formats/tree_compare.h"

struct TCompareRow {
    formats::Difference Difference;
    QString Kind;  // "Only in this file", "Only in the other file", "Differs"
    QString Path;  // "/Dir/leaf", a storage's with a final "/", names escaped
    QString What;  // "size 5 -> 3, content"; "" for a lone element
    // A pair of streams of the same type (their bytes can be shown).
    bool Streams() const;
};

class TCompareModel {
public:
    // Compares `file` (held by the window, which lends through `held` what
    // it holds open) with `other`, a file opened for this comparison.
    // Throws EOleError when either root cannot be read.
    TCompareModel(ISSFile* file, std::shared_ptr<const THeldElements> held, ISSFile* other);
    ~TCompareModel();

    // Compares on for about `budgetMs` milliseconds; true while more is left.
    bool Step(int budgetMs);
    void Stop();
    bool Done() const { return FState != formats::TreeComparison::State::kRunning || FStopped; }
    bool Stopped() const { return FStopped; }
    // The failure that ended the walk ("File 'NAME', element '/x': ..."),
    // or "".
    const QString& Failure() const { return FFailure; }
    const std::vector<TCompareRow>& Rows() const { return FRows; }
    ISSFile* File() const { return FFile.get(); }
    ISSFile* Other() const { return FOther.get(); }
    const std::shared_ptr<const THeldElements>& Held() const { return FHeld; }

private:
    ComPtr<ISSFile> FFile;
    ComPtr<ISSFile> FOther;
    std::shared_ptr<const THeldElements> FHeld;
    std::unique_ptr<formats::TreeComparison> FComparison;
    formats::TreeComparison::State FState = formats::TreeComparison::State::kRunning;
    bool FStopped = false;
    QString FFailure;
    std::vector<TCompareRow> FRows;
};

// The row of a difference: its kind, path and what text.
TCompareRow CompareRowOf(const formats::Difference& difference);

// The bytes of two streams, read a page at a time and kept (a few pages
// each), for a view that shows any part of them.
class TCompareBytes {
public:
    static constexpr qint64 kPage = 64 * 1024;
    // Opens the pair at `path` in both files (borrowing from `held` in the
    // first). Throws EOleError when either cannot be opened.
    TCompareBytes(ISSFile* file, const std::shared_ptr<const THeldElements>& held, ISSFile* other,
                  const std::vector<std::u16string>& path);
    ~TCompareBytes();

    qint64 Size(int side) const { return FSide[side].Size; }
    // The byte at `offset` of side 0 or 1, or -1 beyond its end. Throws
    // EOleError when the read fails.
    int Byte(int side, qint64 offset);
    // The first offset at or after `from` where the two differ (also where
    // one has ended and the other not), reading at most `limit` bytes of
    // each; -1 when none is found within that.
    qint64 NextDifference(qint64 from, qint64 limit);

private:
    struct Side {
        std::unique_ptr<TLibraryStream> Stream;
        qint64 Size = 0;
        std::map<qint64, QByteArray> Pages;  // by page number
    };
    const QByteArray& Page(int side, qint64 page);
    Side FSide[2];
};
