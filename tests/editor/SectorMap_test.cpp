// The Map view's model without a window: cells of whole sectors coloured by
// the owner holding most of their bytes, every byte of the file in one
// cell, offsets found again, and the map of a real file read through the
// library.
#include "editor/SectorMap.h"

#include <QFile>
#include <set>

#include "tests/editor/library_fixture.h"

#ifndef TARVIX_CORPUS_DIR
#error "TARVIX_CORPUS_DIR must name the test corpus"
#endif

namespace {

// Runs made by hand describe a small file of 512-byte sectors, and TSectorMap turns them into
// cells once SetCellLimit has said how many there may be. The tests then ask for the owner and
// size of cells, look up offsets, and check the descriptions and colours. The last one takes its
// runs from a TFileLayout of a real spreadsheet, so the same map is tried on what the library
// reports.
TLayoutRun Run(const char* owner, qint64 first, qint64 count, int entry = -1) {
    TLayoutRun run;
    run.Owner = QString::fromLatin1(owner);
    run.Entry = entry;
    run.First = first;
    run.Count = count;
    // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512: sector 2 at 1536,
    // which is 0x600.
    run.Offset = first < 0 ? 0 : (first + 1) * 512;
    run.Bytes = count * 512;
    return run;
}

// The header, FAT, directory, a stream of 5 sectors, 2 free, another
// stream of 1: 11 sectors with the header.
std::vector<TLayoutRun> SmallFile() {
    // The runs follow each other without gaps from sector -1 to 9, and their counts add up to the
    // 11 sectors given as the file size. Only the two streams name a directory entry, 3 and 4.
    return {Run("header", -1, 1), Run("FAT", 0, 1),  Run("directory", 1, 1), Run("stream", 2, 5, 3),
            Run("free", 7, 2),    Run("stream", 9, 1, 4)};
}

TEST(SectorMap, OneSectorACellWhileTheCellsSuffice) {
    TSectorMap map(SmallFile(), 11 * 512, 512);
    map.SetCellLimit(100);
    ASSERT_EQ(map.CellCount(), 11);
    EXPECT_EQ(map.SectorsPerCell(), 1);
    // Cells count from the header, so cell i shows sector i - 1: cell 3 is sector 2, the first one
    // of the first stream.
    const TMapOwner expected[] = {TMapOwner::Header, TMapOwner::Tables, TMapOwner::Directory, TMapOwner::Stream,
                                  TMapOwner::Stream, TMapOwner::Stream, TMapOwner::Stream,    TMapOwner::Stream,
                                  TMapOwner::Free,   TMapOwner::Free,   TMapOwner::Stream};
    for (qint64 i = 0; i < 11; ++i) {
        EXPECT_EQ(map.Cell(i).Owner, expected[i]) << i;
        EXPECT_FALSE(map.Cell(i).Mixed) << i;
    }
    EXPECT_EQ(map.Cell(3).Entry, 3);
    EXPECT_EQ(map.Cell(10).Entry, 4);
}

TEST(SectorMap, FewerCellsHoldSeveralSectorsAndSayWhenTheyMix) {
    TSectorMap map(SmallFile(), 11 * 512, 512);
    map.SetCellLimit(4);
    // Eleven sectors in at most 4 cells need 3 to a cell, since 2 would take 6 cells. Three to a
    // cell gives 4 cells, the last not full.
    ASSERT_EQ(map.SectorsPerCell(), 3);
    ASSERT_EQ(map.CellCount(), 4);
    // Cell 0: header, FAT, directory; cell 1: the first stream; cell 2: two
    // of its sectors and a free one; cell 3: free, the other stream, short.
    EXPECT_TRUE(map.Cell(0).Mixed);
    EXPECT_EQ(map.Cell(1).Owner, TMapOwner::Stream);
    EXPECT_FALSE(map.Cell(1).Mixed);
    EXPECT_EQ(map.Cell(2).Owner, TMapOwner::Stream);
    EXPECT_TRUE(map.Cell(2).Mixed);
    // The first three cells take 9 of the 11 sectors. The 2 left are one free and one of a stream,
    // a tie, so no owner is expected here.
    EXPECT_EQ(map.Cell(3).Bytes, 2 * 512);
    qint64 bytes = 0;
    for (qint64 i = 0; i < map.CellCount(); ++i) bytes += map.Cell(i).Bytes;
    EXPECT_EQ(bytes, 11 * 512);
}

TEST(SectorMap, OffsetsLeadToTheirCellAndRun) {
    TSectorMap map(SmallFile(), 11 * 512, 512);
    map.SetCellLimit(100);
    const struct {
        qint64 offset;
        qint64 cell;
        // The rows sit on the edges: byte 511 is the last of the header and 512 the first of the
        // FAT, while 11 * 512 is already past the end. Inside, 4 * 512 + 7 is 2055, which lies in
        // cell 4.
        const char* owner;  // null: past the end
    } cases[] = {
        {0, 0, "header"}, {511, 0, "header"}, {512, 1, "FAT"}, {4 * 512 + 7, 4, "stream"}, {11 * 512 - 1, 10, "stream"},
        {11 * 512, -1, nullptr}, {-1, -1, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map.CellOfOffset(c.offset), c.cell) << c.offset;
        const TLayoutRun* run = map.RunAt(c.offset);
        if (c.owner == nullptr) {
            EXPECT_EQ(run, nullptr) << c.offset;
        } else {
            // An ASSERT, because the next line reads through the pointer.
            ASSERT_NE(run, nullptr) << c.offset;
            EXPECT_EQ(run->Owner, QString::fromLatin1(c.owner)) << c.offset;
        }
    }
    // First 2 and count 5 give sectors 2-6, and 5 * 512 is 2560 bytes. The header has no sector
    // number to show, so it is described by its offset alone.
    EXPECT_EQ(DescribeRun(SmallFile()[3], QStringLiteral("/Data")),
              QStringLiteral("sectors 2-6 at 0x600, 2560 bytes: stream /Data (entry 3)"));
    EXPECT_EQ(DescribeRun(SmallFile()[0], QString()), QStringLiteral("the header at 0x0, 512 bytes: header"));
}

TEST(SectorMap, OwnerNamesAndColours) {
    // A name the map does not know, like the last one here, counts as undecoded, so it still gets
    // an owner and a colour.
    const std::pair<const char*, TMapOwner> cases[] = {
        {"header", TMapOwner::Header},     {"DIFAT", TMapOwner::Tables},          {"FAT", TMapOwner::Tables},
        {"mini FAT", TMapOwner::Tables},   {"directory", TMapOwner::Directory},   {"mini stream", TMapOwner::MiniStream},
        {"stream", TMapOwner::Stream},     {"free", TMapOwner::Free},             {"unreachable", TMapOwner::Unreachable},
        {"past end", TMapOwner::Appended}, {"range lock", TMapOwner::RangeLock},  {"undecoded", TMapOwner::Undecoded},
        {"something new", TMapOwner::Undecoded},
    };
    for (const auto& [name, owner] : cases) EXPECT_EQ(MapOwnerOf(QString::fromLatin1(name)), owner) << name;
    // The fixed kinds are told apart, and no stream takes one of their colours.
    std::set<QRgb> fixed;
    for (int i = 0; i < kMapOwnerCount; ++i)
        if (static_cast<TMapOwner>(i) != TMapOwner::Stream) fixed.insert(MapOwnerColour(static_cast<TMapOwner>(i)).rgb());
    // The set drops equal colours, so it reaches this size only if all the kinds other than Stream
    // differ.
    EXPECT_EQ(fixed.size(), static_cast<std::size_t>(kMapOwnerCount - 1));
    // Stream colours depend on the entry, so a range of entries is tried against the fixed ones.
    for (int entry = 0; entry < 200; ++entry)
        EXPECT_EQ(fixed.count(MapOwnerColour(TMapOwner::Stream, entry).rgb()), 0u) << entry;
    // Two streams with neighbouring entries must be told apart as well.
    EXPECT_NE(MapOwnerColour(TMapOwner::Stream, 1).rgb(), MapOwnerColour(TMapOwner::Stream, 2).rgb());
}

class SectorMapFileTest : public LibraryTest {};

TEST_F(SectorMapFileTest, MapsARealFileThroughTheLibrary) {
    const QString copy = Path(QStringLiteral("data.xls"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARVIX_CORPUS_DIR "/real/lo-data.xls"), copy));
    const TFileLayout layout = TFileLayout::OfFileName(copy);
    TSectorMap map(layout.SectorRuns(), layout.FileSize(), layout.SectorSize());
    // A limit of 1048576 cells is more than this file has sectors, so each cell is one sector and
    // the count must equal the file size divided by 512.
    map.SetCellLimit(1 << 20);
    EXPECT_EQ(map.CellCount(), QFile(copy).size() / 512);
    std::set<TMapOwner> owners;
    const int workbook = layout.FindEntry({QStringLiteral("Workbook")});
    qint64 workbook_cells = 0;
    for (qint64 i = 0; i < map.CellCount(); ++i) {
        owners.insert(map.Cell(i).Owner);
        // The comparison adds 1 for each cell of the workbook and 0 for the others.
        workbook_cells += map.Cell(i).Entry == workbook;
    }
    EXPECT_TRUE(owners.count(TMapOwner::Header) && owners.count(TMapOwner::Tables) && owners.count(TMapOwner::Directory) &&
                owners.count(TMapOwner::MiniStream) && owners.count(TMapOwner::Stream));
    // This number belongs to this one corpus file, 657 sectors or 336384 bytes, and has to change
    // if the file is ever replaced.
    EXPECT_EQ(workbook_cells, 657);
    // PathOf has to lead back to the path that FindEntry was given.
    EXPECT_EQ(layout.PathOf(workbook), QStringList{QStringLiteral("Workbook")});
}

}  // namespace
