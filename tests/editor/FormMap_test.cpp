// The Map, Diagnosis and Details views offscreen on copies of real files:
// the map paints every cell and a click on a stream's cell names that
// stream; a damaged file's diagnosis lists its damage before its
// deviations and the elements still readable; the details dialog shows
// each field.
#include "editor/FormMap.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "editor/CompoundDocument.h"
#include "editor/FormDetails.h"
#include "editor/FormDiagnosis.h"
#include "tests/editor/library_fixture.h"

#ifndef TARVIX_CORPUS_DIR
#error "TARVIX_CORPUS_DIR must name the test corpus"
#endif

namespace {

// Test fixture whose tests work on files under the fixture's own paths, so the corpus itself is
// never opened for the views.
class MapViewsTest : public LibraryTest {
protected:
    // Puts a fresh corpus file at the fixture's Path for `name` and returns that path. The folder
    // is left out of the target, so two files of the same name from different folders would land
    // on the same copy.
    QString Copy(const char* folder, const char* name) {
        const QString copy = Path(QString::fromLatin1(name));
        // QFile::copy refuses to overwrite, so a copy left from before has to go first; when there
        // is none, the failed remove does no harm.
        QFile::remove(copy);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method returns a QString.
        EXPECT_TRUE(QFile::copy(QStringLiteral(TARVIX_CORPUS_DIR "/") + QString::fromLatin1(folder) + u'/' +
                                    QString::fromLatin1(name),
                                copy));
        // The copy takes over the permissions of its source, so a read-only corpus file would give
        // a copy that can't be written or replaced.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }
};

TEST_F(MapViewsTest, AClickOnAStreamsCellNamesTheStream) {
    const QString file = Copy("real", "lo-data.xls");
    TdlgMap map(TFileLayout::OfFileName(file), QStringLiteral("lo-data.xls"), false);
    map.resize(800, 600);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    EXPECT_GT(map.Map().CellCount(), 0);
    // Every cell fits the view: none lies below its bottom.
    const QRect last = map.View()->CellRect(map.Map().CellCount() - 1);
    EXPECT_LE(last.bottom(), map.View()->height());
    EXPECT_FALSE(map.View()->grab().isNull());

    QStringList clicked;
    qint64 offset = -1;
    // The handler holds references to the two locals above, so it may run only while they live.
    map.SetElementHandler([&](const QStringList& names, qint64 at) {
        clicked = names;
        offset = at;
    });
    // -1 stands for "not found yet": the loop ends at the first cell a stream owns, and the ASSERT
    // below stops the test if there was none.
    qint64 workbook_cell = -1;
    for (qint64 i = 0; i < map.Map().CellCount() && workbook_cell < 0; ++i)
        if (map.Map().Cell(i).Owner == TMapOwner::Stream) workbook_cell = i;
    ASSERT_GE(workbook_cell, 0);
    // A real mouse click at the cell's centre tests the way from pixel to cell as well as the
    // handler; ClickCell further down skips that first step.
    QTest::mouseClick(map.View(), Qt::LeftButton, {}, map.View()->CellRect(workbook_cell).center());
    EXPECT_EQ(clicked, QStringList{QStringLiteral("Workbook")});
    EXPECT_EQ(offset, map.Map().Cell(workbook_cell).Offset);
    EXPECT_TRUE(map.Status()->text().contains(QStringLiteral("stream /Workbook"))) << map.Status()->text().toStdString();

    // The header's cell names no element.
    clicked.clear();
    // The names were cleared before this, so the stream name from the first click can't be
    // mistaken for an answer to this one.
    map.ClickCell(0);
    EXPECT_TRUE(clicked.isEmpty());
    EXPECT_TRUE(map.Status()->text().contains(QStringLiteral("header")));
    EXPECT_TRUE(map.Summary()->text().contains(QStringLiteral("no damage")));
}

TEST_F(MapViewsTest, ADamagedFilesDiagnosisListsDamageFirstAndWhatCanBeRead) {
    const QString file = Copy("malformed", "gsf-v4-broken.cfb");
    TdlgDiagnosis diagnosis(TFileLayout::OfFileName(file), QStringLiteral("gsf-v4-broken.cfb"),
                            QStringLiteral("the file is damaged"), false);
    EXPECT_TRUE(diagnosis.Heading()->text().startsWith(
        QStringLiteral("gsf-v4-broken.cfb could not be opened: the file is damaged. 1 finding of damage, 7 deviations")))
        << diagnosis.Heading()->text().toStdString();
    QTreeWidget* findings = diagnosis.FindingsList();
    // One finding of damage and seven deviations make eight rows. The ASSERT matters because the
    // rows are dereferenced by index below.
    ASSERT_EQ(findings->topLevelItemCount(), 8);
    EXPECT_EQ(findings->topLevelItem(0)->text(0), QStringLiteral("damage"));
    EXPECT_TRUE(findings->topLevelItem(0)->text(2).startsWith(QStringLiteral("FAT:")));
    for (int i = 1; i < 8; ++i) EXPECT_EQ(findings->topLevelItem(i)->text(0), QStringLiteral("deviation")) << i;
    QTreeWidget* elements = diagnosis.Elements();
    // The readable elements hang under a single root item, so what was recovered shows in its
    // child count and not in the top-level count.
    ASSERT_EQ(elements->topLevelItemCount(), 1);
    EXPECT_EQ(elements->topLevelItem(0)->text(0), QStringLiteral("/"));
    EXPECT_GT(elements->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(diagnosis.MapBtn()->isEnabled());
}

TEST_F(MapViewsTest, AFileThatIsNoCompoundFileHasNothingReadable) {
    const QString file = Path(QStringLiteral("notes.txt"));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Long enough to fill a 512-byte header, but a run of 'x' doesn't carry the compound file
    // signature.
    text.write(QByteArray(2000, 'x'));
    // Closing flushes the bytes to disk before the layout is read from the same path.
    text.close();
    TdlgDiagnosis diagnosis(TFileLayout::OfFileName(file), QStringLiteral("notes.txt"), QString(), false);
    EXPECT_TRUE(diagnosis.Heading()->text().contains(QStringLiteral("Nothing past the header can be read")));
    ASSERT_EQ(diagnosis.FindingsList()->topLevelItemCount(), 1);
    EXPECT_EQ(diagnosis.FindingsList()->topLevelItem(0)->text(0), QStringLiteral("damage"));
    // The list still has one top-level item when nothing is readable, so an empty list is not the
    // sign of an unreadable file.
    EXPECT_EQ(diagnosis.Elements()->topLevelItemCount(), 1);
    EXPECT_FALSE(diagnosis.MapBtn()->isEnabled());
}

TEST_F(MapViewsTest, TheDetailsDialogShowsEveryField) {
    TCompoundDocument document;
    document.Open(Copy("real", "lo-data.xls"));
    ComPtr<ISSStorage> root = document.Root();
    ComPtr<ISSElementInfo> info;
    // Looks the element up by name among the root's children; `info` stays null when the name is
    // missing, which the ASSERT below catches.
    for (const ComPtr<ISSElementInfo>& e : TCompoundDocument::Elements(root.get()))
        if (TCompoundDocument::ElementName(e.get()) == QStringLiteral("Workbook")) info = e;
    ASSERT_TRUE(info);
    TdlgDetails details(ReadElementDetails(document.File(), info.get(), {QStringLiteral("Workbook")}, false));
    // The numbers follow from the size: 656 sectors of 512 bytes hold 335872 bytes, the remaining
    // 33 need one more, hence 657. The same 335872 bytes are exactly 328 KiB, so the rounded size
    // reads 328.
    const std::pair<const char*, const char*> fields[] = {
        {"Name", "Workbook"},
        {"Path", "/Workbook"},
        {"Type", "Stream"},
        {"Size", "335905 bytes (328 KiB)"},
        {"Class", "none"},
        {"State bits", "0x00000000"},
        {"Sectors", "657 sectors of 512 bytes"},
    };
    for (const auto& [label, value] : fields)
        EXPECT_EQ(details.Field(QString::fromLatin1(label)), QString::fromLatin1(value)) << label;
    // Field gives an empty string here, so for this stream the dialog has no separate stored name
    // to show.
    EXPECT_TRUE(details.Field(QStringLiteral("Stored name")).isEmpty());
    EXPECT_GE(details.Runs()->topLevelItemCount(), 1);
}

}  // namespace
