// The Properties view's model without a window, on a copy of a real .doc:
// the sets listed with their typed rows, edits of a summary field and a
// user-defined property read back by cfbtool, byte values shown as bytes, a
// set that does not decode shown raw and left alone, and a read-only file
// refused every change.
#include "editor/PropertySets.h"

#include <QFile>
#include <QProcess>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/com/com.h"
#include "tests/editor/library_fixture.h"

#ifndef CFBTOOL_PATH
#error "CFBTOOL_PATH must name cfbtool"
#endif
#ifndef TARVIX_CORPUS_DIR
#error "TARVIX_CORPUS_DIR must name the test corpus"
#endif

namespace {

// The tests work on a copy of a real document or on a small compound file made on the spot.
// ReadPropertySets lists the sets, the helpers Set and Row pick one out, and SetPropertyText and
// SetNamedProperty make the changes. Edits are checked twice, by cfbtool in its own process and by
// opening the file again, and refusals by comparing the bytes of the file before and after. Set
// and Row return pointers into the vector they search, so that vector must stay alive and
// unchanged while they are used.
class PropertySetsTest : public LibraryTest {
protected:
    // A copy of the corpus file lo-memo.doc.
    QString MemoCopy() {
        const QString copy = Path(QStringLiteral("memo.doc"));
        // QFile::copy does not overwrite, so a copy left from before has to go first.
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(QStringLiteral(TARVIX_CORPUS_DIR "/real/lo-memo.doc"), copy));
        // The copy takes over the permissions of its source, which may be read-only, and the edits
        // need to write.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        return copy;
    }
    static QByteArray FileBytes(const QString& name) {
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static QString Props(const QString& name) {
        QProcess tool;
        tool.start(QStringLiteral(CFBTOOL_PATH), {QStringLiteral("props"), name});
        // False after 60 seconds, and also when the tool could not be started at all.
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    // The stream name starts with the character U+0005, which callers leave out:
    // "SummaryInformation" finds the stream with that character in front. Null when there is no
    // such set.
    static const TPropertySetInfo* Set(const std::vector<TPropertySetInfo>& sets, const char* name) {
        for (const TPropertySetInfo& set : sets)
            if (set.StreamName == QChar(5) + QLatin1String(name)) return &set;
        return nullptr;
    }
    // Takes the first row of that name, whatever its section, or null when there is none.
    static const TPropertyRow* Row(const TPropertySetInfo& set, const QString& name) {
        for (const TPropertyRow& row : set.Rows)
            if (row.Name == name) return &row;
        return nullptr;
    }
};

TEST_F(PropertySetsTest, ListsEachSetWithTypedRowsOfARealDocument) {
    TCompoundDocument document;
    document.Open(MemoCopy());
    const std::vector<TPropertySetInfo> sets = ReadPropertySets(document.Root().get());
    ASSERT_EQ(sets.size(), 2u);
    const TPropertySetInfo* summary = Set(sets, "SummaryInformation");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->Decoded());
    EXPECT_EQ(summary->FormatId, QStringLiteral("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"));
    const TPropertyRow* revision = Row(*summary, QStringLiteral("RevNumber"));
    ASSERT_NE(revision, nullptr);
    // The revision number is stored as text, which is why a number is expected here as a string
    // type.
    EXPECT_EQ(revision->TypeText, QStringLiteral("VT_LPSTR"));
    EXPECT_EQ(revision->ValueText, QStringLiteral("0"));
    EXPECT_TRUE(PropertyEditable(*summary, *revision));
    // The code page is the set's own: shown, never offered for editing.
    const TPropertyRow* codePage = Row(*summary, QStringLiteral("CodePage"));
    ASSERT_NE(codePage, nullptr);
    EXPECT_EQ(codePage->TypeText, QStringLiteral("VT_I2"));
    EXPECT_FALSE(PropertyEditable(*summary, *codePage));
    EXPECT_NE(Set(sets, "DocumentSummaryInformation"), nullptr);
}

TEST_F(PropertySetsTest, EditsATitleAndAUserDefinedPropertyDurably) {
    const QString file = MemoCopy();
    {
        // The block ends the document's life before cfbtool reads the file. Nothing calls a save
        // in between, so each edit must have reached the file by then on its own.
        TCompoundDocument document;
        document.Open(file);
        // The line break in the title is there to test how control characters are stored and
        // shown.
        SetNamedProperty(document.Root().get(), QChar(5) + QStringLiteral("SummaryInformation"), QStringLiteral("Title"),
                         QStringLiteral("Quarterly\nmemo"));
        // Reviewer is not one of the standard fields, so it has to become a user-defined property,
        // which the section number checked further down confirms.
        SetNamedProperty(document.Root().get(), QChar(5) + QStringLiteral("DocumentSummaryInformation"),
                         QStringLiteral("Reviewer"), QStringLiteral("Ana Lima"));
        // Read after the two changes, so that the row given to SetPropertyText describes the set
        // as it now stands.
        const std::vector<TPropertySetInfo> sets = ReadPropertySets(document.Root().get());
        const TPropertySetInfo* summary = Set(sets, "SummaryInformation");
        ASSERT_NE(summary, nullptr);
        const TPropertyRow* revision = Row(*summary, QStringLiteral("RevNumber"));
        ASSERT_NE(revision, nullptr);
        SetPropertyText(document.Root().get(), *summary, *revision, QStringLiteral("7"));
    }
    const QString listed = Props(file);
    // The tool separates name, type and value by tabs. Either way of writing the line break will
    // do, as the test is about the stored text and not the tool's escapes.
    EXPECT_TRUE(listed.contains(QStringLiteral("Title\tVT_LPSTR\tQuarterly\\nmemo")) ||
                listed.contains(QStringLiteral("Title\tVT_LPSTR\tQuarterly\\x0Amemo")))
        << listed.toStdString();
    // A new text property may be stored as either string type; the test fixes only its name and
    // value.
    EXPECT_TRUE(listed.contains(QStringLiteral("Reviewer\tVT_LPSTR\tAna Lima")) ||
                listed.contains(QStringLiteral("Reviewer\tVT_LPWSTR\tAna Lima")))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("RevNumber\tVT_LPSTR\t7"))) << listed.toStdString();

    TCompoundDocument reopened;
    reopened.Open(file);
    const std::vector<TPropertySetInfo> sets = ReadPropertySets(reopened.Root().get());
    const TPropertyRow* title = Row(*Set(sets, "SummaryInformation"), QStringLiteral("Title"));
    ASSERT_NE(title, nullptr);
    // The row shows the line break as \x0A, the same form that EscapeControls gives.
    EXPECT_EQ(title->ValueText, QStringLiteral("Quarterly\\x0Amemo"));
    const TPropertySetInfo* document = Set(sets, "DocumentSummaryInformation");
    const TPropertyRow* reviewer = Row(*document, QStringLiteral("Reviewer"));
    ASSERT_NE(reviewer, nullptr);
    // Sections count from 0, and user-defined properties live in the second section of this
    // stream.
    EXPECT_EQ(reviewer->Section, 1);
    EXPECT_TRUE(PropertyEditable(*document, *reviewer));
    EXPECT_EQ(PropertyEditText(reopened.Root().get(), document->StreamName, *reviewer), QStringLiteral("Ana Lima"));
}

TEST_F(PropertySetsTest, ShowsAThumbnailAsBytes) {
    TCompoundDocument document;
    document.Open(MemoCopy());
    ComPtr<IUnknown> unknown;
    // SetNamedProperty takes text only, so the byte value is written through the library's own
    // property set object.
    ASSERT_EQ(CoCreateInstance(CLSID_SSPropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.OutVoid()),
              S_OK);
    ComPtr<ISSPropertySet> set;
    ASSERT_EQ(unknown.As(IID_ISSPropertySet, &set), S_OK);
    // The name goes in without its leading U+0005 here, yet the set is found below under the name
    // that has it.
    ASSERT_EQ(set->Open(document.Root().get(), ToBstr(QStringLiteral("SummaryInformation")).get(), VARIANT_FALSE),
              S_OK);
    // A clipboard value: its 4-byte format tag, then what looks like a PNG.
    const unsigned char picture[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x89, 'P', 'N', 'G', 0x0D, 0x0A};
    // Ten elements with a lower bound of 0, one for each byte of the picture.
    SAFEARRAYBOUND bound{sizeof picture, 0};
    OwnedVariant value, key;
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreate(VT_UI1, 1, &bound);
    void* data = nullptr;
    // Access locks the array until SafeArrayUnaccessData. A locked array cannot be destroyed, so
    // the two calls must stay paired.
    ASSERT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
    std::memcpy(data, picture, sizeof picture);
    SafeArrayUnaccessData(value.parray);
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(u"Thumbnail");
    // The set is still open after this. The read below goes through the same root storage and must
    // already see the new value.
    ASSERT_EQ(set->SetValue(key, value, 0), S_OK);

    const std::vector<TPropertySetInfo> sets = ReadPropertySets(document.Root().get());
    const TPropertySetInfo* summary = Set(sets, "SummaryInformation");
    const TPropertyRow* thumbnail = Row(*summary, QStringLiteral("Thumbnail"));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->TypeText, QStringLiteral("VT_CF"));
    // The count of 10 takes in the four bytes of the format tag, and letters are shown as hex too:
    // P, N and G are 50 4E 47.
    EXPECT_EQ(thumbnail->ValueText, QStringLiteral("10 bytes: FF FF FF FF 89 50 4E 47 0D 0A"));
    EXPECT_FALSE(PropertyEditable(*summary, *thumbnail));
}

TEST_F(PropertySetsTest, ShowsASetThatDoesNotDecodeRawAndLeavesItAlone) {
    const QString file = Path(QStringLiteral("damaged.cfb"));
    {
        // Leaving the block releases the stream and then the document, so the file is complete
        // before its bytes are read for comparison.
        TCompoundDocument document;
        document.Initialize(file, true);
        ComPtr<ISSStream> stream =
            TCompoundDocument::CreateStream(document.Root().get(), QChar(5) + QStringLiteral("SummaryInformation"));
        SAFEARRAYBOUND bound{6, 0};
        OwnedVariant bytes;
        bytes.vt = VT_ARRAY | VT_UI1;
        bytes.parray = SafeArrayCreate(VT_UI1, 1, &bound);
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(bytes.parray, &data), S_OK);
        // The length is given because the bytes contain zeros, at which a string function would
        // stop. Six bytes are too few for the header of a property set, so decoding has to fail.
        std::memcpy(data, "\xFE\xFF\x00\x00\x05\x01", 6);
        SafeArrayUnaccessData(bytes.parray);
        ASSERT_EQ(stream->Write(bytes), S_OK);
    }
    const QByteArray before = FileBytes(file);
    TCompoundDocument document;
    document.Open(file);
    const std::vector<TPropertySetInfo> sets = ReadPropertySets(document.Root().get());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_FALSE(sets[0].Decoded());
    EXPECT_EQ(sets[0].RawBytes, QStringLiteral("6 bytes: FE FF 00 00 05 01"));
    // Any row of such a set is refused twice: it is not offered for editing, and SetPropertyText
    // throws even if a caller did not ask first.
    for (const TPropertyRow& row : sets[0].Rows) {
        EXPECT_FALSE(PropertyEditable(sets[0], row));
        EXPECT_THROW(SetPropertyText(document.Root().get(), sets[0], row, QStringLiteral("x")), EEditorError);
    }
    // Closing comes before the comparison, so that anything written on close would show up in it.
    document.Close();
    EXPECT_EQ(FileBytes(file), before);
}

TEST_F(PropertySetsTest, RefusesEveryChangeOnAReadOnlyFile) {
    const QString file = MemoCopy();
    const QByteArray before = FileBytes(file);
    TCompoundDocument document;
    document.InitializeReadOnly(file);
    const std::vector<TPropertySetInfo> sets = ReadPropertySets(document.Root().get());
    const TPropertySetInfo* summary = Set(sets, "SummaryInformation");
    ASSERT_NE(summary, nullptr);
    // This row can be edited in a writable file. The refusal is expected as an EOleError, where
    // the undecoded set gives an EEditorError.
    EXPECT_THROW(SetPropertyText(document.Root().get(), *summary, *Row(*summary, QStringLiteral("RevNumber")),
                                 QStringLiteral("9")),
                 EOleError);
    // A change by name takes another function than a change by row, so both are tried.
    EXPECT_THROW(SetNamedProperty(document.Root().get(), summary->StreamName, QStringLiteral("Title"),
                                  QStringLiteral("x")),
                 EOleError);
    document.Close();
    EXPECT_EQ(FileBytes(file), before);
}

// Control characters become \x and two upper-case hex digits, for U+007F and the range after it as
// well. The backslash is doubled so that the result stays unambiguous: a real U+0005 gives \x05,
// while those four characters typed as text give \\x05. Other letters, Latin or not, pass
// unchanged.
TEST(EscapeControls, EscapesEveryControlCharacterAndTheBackslash) {
    const struct {
        const char* caseName;
        QString text;
        QString escaped;
    } cases[] = {
        {"plain", QStringLiteral("Memo"), QStringLiteral("Memo")},
        {"stream name", QChar(5) + QStringLiteral("Summary"), QStringLiteral("\\x05Summary")},
        {"line break and tab", QStringLiteral("a\r\n\tb"), QStringLiteral("a\\x0D\\x0A\\x09b")},
        {"delete and C1", QStringLiteral("x") + QChar(0x7F) + QChar(0x9D), QStringLiteral("x\\x7F\\x9D")},
        {"backslash", QStringLiteral("C:\\x05"), QStringLiteral("C:\\\\x05")},
        {"non-Latin", QStringLiteral("Отчёт"), QStringLiteral("Отчёт")},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.caseName;
}

TEST(PropertyTypeText, NamesStoredTypes) {
    EXPECT_EQ(PropertyTypeText(VT_LPSTR), QStringLiteral("VT_LPSTR"));
    // The vector flag and the element type are named separately and joined.
    EXPECT_EQ(PropertyTypeText(VT_VECTOR | VT_VARIANT), QStringLiteral("VT_VECTOR | VT_VARIANT"));
    // A type without a name is shown as a hex number in lower case, padded to four digits.
    EXPECT_EQ(PropertyTypeText(0x0FF0), QStringLiteral("type 0x0ff0"));
}

}  // namespace
