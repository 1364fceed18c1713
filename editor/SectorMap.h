// The Map view's model, apart from any window: the file's sectors in file
// order as cells of equal size, each coloured by the owner holding most of
// its bytes (header, tables, directory, mini stream, a stream, free,
// unreachable, appended data past the end, the range lock), built from the
// runs SSFileLayout reports (editor/FileLayout.h).
//
// A cell covers a whole number of sectors: one sector each while the file
// has no more sectors than cells are asked for, else as many as it takes.
// The cells are computed once per SetCellLimit, so painting costs only the
// cells drawn.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "editor/FileLayout.h"

enum class TMapOwner { Header, Tables, Directory, MiniStream, Stream, Free, Unreachable, Appended, RangeLock, Undecoded };
inline constexpr int kMapOwnerCount = static_cast<int>(TMapOwner::Undecoded) + 1;

// The owner kind of a run's owner name ("DIFAT", "FAT" and "mini FAT" are
// tables; "past end" is appended data). An unknown name is Undecoded.
TMapOwner MapOwnerOf(const QString& ownerName);
// "Header", "Tables", "Directory", "Mini stream", "Stream", "Free",
// "Unreachable", "Appended", "Range lock", "Undecoded".
QString MapOwnerText(TMapOwner owner);
// The colour of a kind; a stream's colour also depends on its entry (one
// stable hue per entry, far from the fixed kinds' colours).
QColor MapOwnerColour(TMapOwner owner, int entry = -1);

struct TMapCell {
    TMapOwner Owner = TMapOwner::Undecoded;
    int Entry = -1;        // the stream's entry when Owner is Stream
    qint64 Offset = 0;     // the cell's first byte in the file
    qint64 Bytes = 0;      // the bytes it covers (the last cell may be short)
    bool Mixed = false;    // it holds bytes of more than one owner
};

class TSectorMap {
public:
    // `runs` in file order covering the file (SectorRuns); `sectorSize` the
    // file's (512 is taken for 0, an undecoded header).
    TSectorMap(std::vector<TLayoutRun> runs, qint64 fileSize, int sectorSize);

    // Makes at most `limit` cells (at least 1).
    void SetCellLimit(qint64 limit);
    qint64 CellCount() const { return static_cast<qint64>(FCells.size()); }
    qint64 SectorsPerCell() const { return FSectorsPerCell; }
    const TMapCell& Cell(qint64 index) const { return FCells[static_cast<std::size_t>(index)]; }
    // The cell holding byte `offset` of the file; -1 past the end.
    qint64 CellOfOffset(qint64 offset) const;
    // The run holding byte `offset`; null past the end.
    const TLayoutRun* RunAt(qint64 offset) const;
    const std::vector<TLayoutRun>& Runs() const { return FRuns; }
    qint64 FileSize() const { return FFileSize; }
    int SectorSize() const { return FSectorSize; }

private:
    std::vector<TLayoutRun> FRuns;
    qint64 FFileSize;
    int FSectorSize;
    qint64 FSectorsPerCell = 1;
    std::vector<TMapCell> FCells;
};

// One line about the run holding byte `offset`: "sectors 12-15 at 0x1A00,
// 2048 bytes: stream /Dir/Name (entry 5)"; `names` gives a stream's path
// (EntryPath), empty when unknown.
QString DescribeRun(const TLayoutRun& run, const QString& path);
