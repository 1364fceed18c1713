// The Details view's model without a window: the texts of sizes, classes,
// state bits and times, installer names decoded for installer files only,
// and the details of elements of real files (a decoded .msi stream, a
// stream in sectors, one in the mini stream, a storage), with their sectors
// and slack as olefile's layout puts them.
#include "editor/ElementDetails.h"

#include <QFile>

#include "editor/CompoundDocument.h"
#include "platform/formats/msi_names.h"
#include "tests/editor/library_fixture.h"

#ifndef TARVIX_CORPUS_DIR
#error "TARVIX_CORPUS_DIR must name the test corpus"
#endif

namespace {

// The first tests give the text functions fixed values and compare whole strings; the later ones
// read details from copies of real files. Details walks from the root to the element named by a
// list of stored names and passes its info to ReadElementDetails, whose fields are then compared
// with known names, sizes and sector counts. FromU16 passes the length along, so the conversion
// does not depend on a terminator.
QString FromU16(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

TEST(ElementDetailsTexts, ReadableSizes) {
    // Below 1024 only the byte count is given, with a singular for 1. From there on a second
    // figure with three significant digits follows: 10000 / 1024 = 9.766 gives 9.77 KiB, and
    // 5000000000 / 1024^3 = 4.657 gives 4.66 GiB.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1024 bytes (1.00 KiB)"},
        {10000, "10000 bytes (9.77 KiB)"},
        {536870912, "536870912 bytes (512 MiB)"},
        {5000000000, "5000000000 bytes (4.66 GiB)"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ReadableSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(ElementDetailsTexts, ClassesStateBitsAndTimes) {
    EXPECT_EQ(ClassIdText(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), QStringLiteral("none"));
    EXPECT_EQ(ClassIdText(QStringLiteral("{000C1084-0000-0000-C000-000000000046}")),
              QStringLiteral("{000C1084-0000-0000-C000-000000000046} (Windows Installer database)"));
    // A class without a known description is shown bare, with nothing in parentheses.
    EXPECT_EQ(ClassIdText(QStringLiteral("{12345678-1234-1234-1234-123456789ABC}")),
              QStringLiteral("{12345678-1234-1234-1234-123456789ABC}"));
    EXPECT_EQ(StateBitsText(0), QStringLiteral("0x00000000"));
    EXPECT_EQ(StateBitsText(0xABCDEF01), QStringLiteral("0xABCDEF01"));
    EXPECT_EQ(DateText(0.0), QStringLiteral("not set"));
    // The value counts days from 1899-12-30 and its fraction is the time of day, so .5 is noon.
    EXPECT_EQ(DateText(45000.5), QStringLiteral("2023-03-15 12:00:00"));
    // In a negative date only the whole part counts backwards; the fraction still runs forward
    // from midnight. So -1.25 is one day before 1899-12-30, at 06:00, and not 18:00 on the 28th as
    // plain subtraction would give.
    EXPECT_EQ(DateText(-1.25), QStringLiteral("1899-12-29 06:00:00"));
    // -109205 is 1601-01-01, where FILETIME starts counting, so it stands for a time that was not
    // stored.
    EXPECT_EQ(DateText(-109205.0), QStringLiteral("not set"));
    // By the rule for negative dates this is 05:00 on that same first day, and it still counts as
    // not set. Two days later, at -109203, a date is shown again.
    EXPECT_EQ(DateText(-109205.0 - 5.0 / 24), QStringLiteral("not set"));
    EXPECT_EQ(DateText(-109203.0), QStringLiteral("1601-01-03 00:00:00"));
}

TEST(ElementDetailsTexts, InstallerNamesAreDecodedForInstallerFilesOnly) {
    const QString packed = FromU16(formats::EncodeMsiName(u"!_StringData"));
    const QString installerClass = QStringLiteral("{000C1084-0000-0000-C000-000000000046}");
    const QString noClass = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    // Either the extension, in upper or lower case, or the root's class is enough. Only the last
    // extension counts, so setup.msi.bak is no installer file, while renamed.bin is one by its
    // class.
    struct Case {
        const char* file;
        QString rootClass;
        bool installer;
    } const cases[] = {
        {"setup.msi", noClass, true},     {"SETUP.MSM", noClass, true}, {"patch.msp", noClass, true},
        {"t.mst", noClass, true},         {"plain.doc", noClass, false}, {"renamed.bin", installerClass, true},
        {"setup.msi.bak", noClass, false},
    };
    for (const Case& c : cases) EXPECT_EQ(UsesInstallerNames(QString::fromLatin1(c.file), c.rootClass), c.installer) << c.file;
    EXPECT_EQ(ShownName(packed, true), QStringLiteral("!_StringData"));
    EXPECT_EQ(ShownName(packed, false), packed);
    // Control characters are written as a backslash, x and two hex digits, whether or not
    // installer names are being decoded.
    EXPECT_EQ(ShownName(QChar(5) + QStringLiteral("SummaryInformation"), true), QStringLiteral("\\x05SummaryInformation"));
    EXPECT_EQ(ShownName(QStringLiteral("line\nbreak"), false), QStringLiteral("line\\x0Abreak"));
}

class ElementDetailsTest : public LibraryTest {
protected:
    QString CorpusCopy(const char* name) {
        const QString copy = Path(QString::fromLatin1(name));
        // QFile::copy does not overwrite, so a copy left under this name would make it fail.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(QStringLiteral(TARVIX_CORPUS_DIR "/real/") + QString::fromLatin1(name), copy));
        // The copy takes over the permissions of the corpus file, which may be read-only; the
        // owner needs write access to open it read-write.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }
    TElementDetails Details(TCompoundDocument& document, const QStringList& names, bool installer) {
        ComPtr<ISSStorage> storage = document.Root();
        // Opens every name but the last, which is the element itself. For one name or none the
        // loop does not run and the search stays at the root.
        for (qsizetype i = 0; i + 1 < names.size(); ++i) storage = TCompoundDocument::OpenStorage(storage.get(), names[i]);
        ComPtr<ISSElementInfo> info;
        if (names.isEmpty()) {
            // The root is not listed as an element of any storage, so its info comes from its own
            // Stat.
            EXPECT_EQ(storage->Stat(info.Out()), S_OK);
        } else {
            for (const ComPtr<ISSElementInfo>& e : TCompoundDocument::Elements(storage.get()))
                if (TCompoundDocument::ElementName(e.get()) == names.back()) info = e;
        }
        EXPECT_TRUE(info);
        return ReadElementDetails(document.File(), info.get(), names, installer);
    }
};

TEST_F(ElementDetailsTest, AnInstallerStreamShowsItsDecodedNameAndItsStoredOne) {
    TCompoundDocument document;
    document.Open(CorpusCopy("msi-basic.msi"));
    // Details compares stored names, so the test has to look the stream up by its encoded name and
    // not by the readable one.
    const QString stored = FromU16(formats::EncodeMsiName(u"!_Columns"));
    const TElementDetails d = Details(document, {stored}, true);
    EXPECT_EQ(d.Name, QStringLiteral("!_Columns"));
    EXPECT_EQ(d.StoredName, stored);
    EXPECT_EQ(d.Path, QStringLiteral("/!_Columns"));
    EXPECT_EQ(d.TypeText, QStringLiteral("Stream"));
    EXPECT_TRUE(d.LayoutError.isEmpty()) << d.LayoutError.toStdString();
    EXPECT_TRUE(d.PlacementText.contains(QStringLiteral("mini"))) << d.PlacementText.toStdString();

    const TElementDetails root = Details(document, {}, true);
    EXPECT_EQ(root.TypeText, QStringLiteral("Root storage"));
    EXPECT_TRUE(root.ClassText.endsWith(QStringLiteral("(Windows Installer database)"))) << root.ClassText.toStdString();
    EXPECT_TRUE(root.PlacementText.endsWith(QStringLiteral("holding the mini stream")));
}

TEST_F(ElementDetailsTest, AStreamInSectorsHasItsRunsAndSlack) {
    TCompoundDocument document;
    document.Open(CorpusCopy("lo-data.xls"));
    const TElementDetails d = Details(document, {QStringLiteral("Workbook")}, false);
    EXPECT_EQ(d.Size, 335905);
    EXPECT_EQ(d.SizeText, QStringLiteral("335905 bytes (328 KiB)"));
    // Workbook reads the same as it is stored, so no separate stored name is given, unlike the
    // encoded installer name above.
    EXPECT_TRUE(d.StoredName.isEmpty());
    // 657 sectors of 512 bytes hold 335905 bytes with 479 to spare.
    EXPECT_EQ(d.PlacementText, QStringLiteral("657 sectors of 512 bytes"));
    EXPECT_TRUE(d.SlackText.startsWith(QStringLiteral("479 bytes at 0x"))) << d.SlackText.toStdString();
    qint64 held = 0;
    for (const TLayoutRun& run : d.Runs) {
        EXPECT_FALSE(run.Mini);
        held += run.Bytes;
    }
    // The runs cover whole sectors, slack included: 657 * 512 = 336384 = 335905 + 479.
    EXPECT_EQ(held, 657 * 512);

    const TElementDetails small = Details(document, {QChar(5) + QStringLiteral("SummaryInformation")}, false);
    EXPECT_EQ(small.Name, QStringLiteral("\\x05SummaryInformation"));
    // Three mini sectors hold 192 bytes; with 20 of them slack, the stream itself has 172.
    EXPECT_EQ(small.PlacementText, QStringLiteral("3 mini sectors of 64 bytes in the mini stream"));
    EXPECT_TRUE(small.SlackText.startsWith(QStringLiteral("20 bytes at 0x"))) << small.SlackText.toStdString();
}

TEST_F(ElementDetailsTest, AStorageHasNoSectorsOfItsOwn) {
    TCompoundDocument document;
    document.Open(CorpusCopy("gsf-tree.cfb"));
    ComPtr<ISSStorage> root = document.Root();
    QString storage;
    // The last storage directly under the root is taken; which one it is does not matter to the
    // checks.
    for (const ComPtr<ISSElementInfo>& e : TCompoundDocument::Elements(root.get()))
        if (TCompoundDocument::ElementType(e.get()) == eetStorage) storage = TCompoundDocument::ElementName(e.get());
    ASSERT_FALSE(storage.isEmpty());
    const TElementDetails d = Details(document, {storage}, false);
    EXPECT_EQ(d.TypeText, QStringLiteral("Storage"));
    EXPECT_TRUE(d.Runs.empty());
    EXPECT_TRUE(d.PlacementText.isEmpty());
    // An empty placement here is the right answer and not a failed reading of the layout, which
    // would leave its message in LayoutError.
    EXPECT_TRUE(d.LayoutError.isEmpty());
}

}  // namespace
