/*
 * Divides a file into cells of equal size and finds the owner to show for each. The constructor
 * stores the runs and builds a first set of cells; SetCellLimit rebuilds them from the same runs,
 * which replaces the cells that Cell returns by reference. CellOfOffset and RunAt lead from a byte
 * offset to a cell or a run, and DescribeRun puts a run into words. The runs must be sorted by
 * offset, since both the cell building and the search depend on it.
 */
#include "editor/SectorMap.h"

#include <algorithm>
#include <cmath>
#include <map>

TMapOwner MapOwnerOf(const QString& name) {
    // Names are matched exactly, including case, and the table is built once, on the first call.
    static const std::map<QString, TMapOwner> kOwners = {
        {QStringLiteral("header"), TMapOwner::Header},         {QStringLiteral("DIFAT"), TMapOwner::Tables},
        {QStringLiteral("FAT"), TMapOwner::Tables},            {QStringLiteral("mini FAT"), TMapOwner::Tables},
        {QStringLiteral("directory"), TMapOwner::Directory},   {QStringLiteral("mini stream"), TMapOwner::MiniStream},
        {QStringLiteral("stream"), TMapOwner::Stream},         {QStringLiteral("free"), TMapOwner::Free},
        {QStringLiteral("unreachable"), TMapOwner::Unreachable}, {QStringLiteral("past end"), TMapOwner::Appended},
        {QStringLiteral("range lock"), TMapOwner::RangeLock},
    };
    const auto found = kOwners.find(name);
    return found == kOwners.end() ? TMapOwner::Undecoded : found->second;
}

QString MapOwnerText(TMapOwner owner) {
    // The texts stand in the order of TMapOwner and are picked by its number, so a new kind must
    // be inserted at the same place here.
    static const char* const kTexts[kMapOwnerCount] = {"Header", "Tables",      "Directory", "Mini stream", "Stream",
                                                       "Free",   "Unreachable", "Appended",  "Range lock",  "Undecoded"};
    return QString::fromLatin1(kTexts[static_cast<int>(owner)]);
}

QColor MapOwnerColour(TMapOwner owner, int entry) {
    switch (owner) {
    case TMapOwner::Header: return QColor(0x40, 0x40, 0x40);
    case TMapOwner::Tables: return QColor(0xE6, 0x8A, 0x00);
    case TMapOwner::Directory: return QColor(0x7B, 0x3F, 0xA0);
    case TMapOwner::MiniStream: return QColor(0x00, 0x89, 0x7B);
    case TMapOwner::Stream: {
        // Blues and greens, neighbouring entries far apart (golden ratio).
        const int e = std::max(entry, 0);
        // The fraction moves the hue within 95 to 244, and saturation and brightness vary too.
        // Entry 1 gives 0.618 and hue 187, entry 2 gives 0.236 and hue 130.
        const double spread = std::fmod(e * 0.618033988749895, 1.0);
        return QColor::fromHsv(95 + static_cast<int>(spread * 150), 120 + (e % 3) * 45, 215 - (e % 2) * 45);
    }
    case TMapOwner::Free: return QColor(0xF2, 0xF2, 0xF2);
    case TMapOwner::Unreachable: return QColor(0xD3, 0x2F, 0x2F);
    case TMapOwner::Appended: return QColor(0x5D, 0x40, 0x37);
    case TMapOwner::RangeLock: return QColor(0xFB, 0xC0, 0x2D);
    case TMapOwner::Undecoded: return QColor(0xE0, 0x40, 0xFB);
    }
    return Qt::black;
}

// The sector size serves as a divisor, so a value of zero or less is replaced before the cells are
// built.
TSectorMap::TSectorMap(std::vector<TLayoutRun> runs, qint64 fileSize, int sectorSize)
    : FRuns(std::move(runs)), FFileSize(fileSize), FSectorSize(sectorSize > 0 ? sectorSize : 512) {
    SetCellLimit(1 << 16);
}

void TSectorMap::SetCellLimit(qint64 limit) {
    limit = std::max<qint64>(limit, 1);
    // Both divisions round up. A file of 10240 bytes with 512-byte sectors has 20 sectors; a limit
    // of 8 gives 3 sectors per cell, hence 1536-byte cells, 7 of them, the last holding 1024
    // bytes.
    const qint64 sectors = (FFileSize + FSectorSize - 1) / FSectorSize;
    FSectorsPerCell = std::max<qint64>(1, (sectors + limit - 1) / limit);
    const qint64 cellBytes = FSectorsPerCell * FSectorSize;
    const qint64 count = FFileSize == 0 ? 0 : (FFileSize + cellBytes - 1) / cellBytes;
    FCells.assign(static_cast<std::size_t>(count), TMapCell{});
    // Moves only forward over all cells, past runs that end before the current one. The inner loop
    // uses its own index because a long run can reach into several cells.
    std::size_t run = 0;
    for (qint64 i = 0; i < count; ++i) {
        TMapCell& cell = FCells[static_cast<std::size_t>(i)];
        cell.Offset = i * cellBytes;
        const qint64 end = std::min(FFileSize, cell.Offset + cellBytes);
        cell.Bytes = end - cell.Offset;
        while (run < FRuns.size() && FRuns[run].Offset + FRuns[run].Bytes <= cell.Offset) ++run;
        qint64 most = 0;
        int owners = 0;
        for (std::size_t r = run; r < FRuns.size() && FRuns[r].Offset < end; ++r) {
            const qint64 held = std::min(end, FRuns[r].Offset + FRuns[r].Bytes) - std::max(cell.Offset, FRuns[r].Offset);
            if (held <= 0) continue;
            const TMapOwner owner = MapOwnerOf(FRuns[r].Owner);
            // Needs only to tell one owner from several: it compares with the current leader and
            // may count an owner twice.
            if (owners == 0 || owner != cell.Owner || FRuns[r].Entry != cell.Entry) ++owners;
            // The run with the largest share names the cell; on a tie the earlier one stays.
            if (held > most) {
                most = held;
                cell.Owner = owner;
                cell.Entry = owner == TMapOwner::Stream ? FRuns[r].Entry : -1;
            }
        }
        cell.Mixed = owners > 1;
    }
}

qint64 TSectorMap::CellOfOffset(qint64 offset) const {
    if (offset < 0 || offset >= FFileSize) return -1;
    return offset / (FSectorsPerCell * FSectorSize);
}

const TLayoutRun* TSectorMap::RunAt(qint64 offset) const {
    // Finds the first run starting after the offset, so the one before it is the only candidate.
    // The last test rejects an offset beyond that run's end.
    const auto after = std::upper_bound(FRuns.begin(), FRuns.end(), offset,
                                        [](qint64 at, const TLayoutRun& run) { return at < run.Offset; });
    if (after == FRuns.begin()) return nullptr;
    const TLayoutRun& run = *(after - 1);
    return offset < run.Offset + run.Bytes ? &run : nullptr;
}

QString DescribeRun(const TLayoutRun& run, const QString& path) {
    QString where;
    // A negative First stands for the header, which has no sector number. First 12 with Count 4
    // reads "sectors 12-15".
    if (run.First < 0)
        where = QStringLiteral("the header");
    else if (run.Count == 1)
        where = QStringLiteral("sector %1").arg(run.First);
    else
        where = QStringLiteral("sectors %1-%2").arg(run.First).arg(run.First + run.Count - 1);
    QString text = QStringLiteral("%1 at 0x%2, %3 bytes: %4")
                       .arg(where, QString::number(run.Offset, 16).toUpper())
                       .arg(run.Bytes)
                       .arg(run.Owner);
    if (run.Entry >= 0) {
        // The path is appended rather than passed through arg, so a percent sign in a name is not
        // taken for a placeholder.
        if (!path.isEmpty()) text += u' ' + path;
        text += QStringLiteral(" (entry %1)").arg(run.Entry);
    }
    return text;
}
