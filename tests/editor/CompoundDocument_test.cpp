// The open document without a window: the file's life (create, open, save
// as, close) and the element operations of either kind, through the library
// registered in a registry of the test's own.
#include <QDir>
#include <QFile>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "tests/editor/library_fixture.h"

namespace {

class CompoundDocumentTest : public LibraryTest {
protected:
    // The names of `storage`'s elements, in its order.
    static QStringList Names(ISSStorage* storage) {
        QStringList names;
        for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage))
            names.append(TCompoundDocument::ElementName(info.get()));
        return names;
    }
    // A new file holding one storage "Sub" and one stream "Data".
    QString Sample(const QString& name) {
        TCompoundDocument document;
        document.Initialize(Path(name), true);
        ComPtr<ISSStorage> root = document.Root();
        TCompoundDocument::CreateStorage(root.get(), QStringLiteral("Sub"));
        TCompoundDocument::CreateStream(root.get(), QStringLiteral("Data"));
        return Path(name);
    }
};

TEST_F(CompoundDocumentTest, CreatesOpensAndCloses) {
    const QString file = Sample(QStringLiteral("life.cfb"));
    TCompoundDocument document;
    EXPECT_FALSE(document.IsOpen());
    document.Open(file);
    ASSERT_TRUE(document.IsOpen());
    EXPECT_EQ(QFileInfo(document.FileName()).fileName(), QStringLiteral("life.cfb"));
    ComPtr<ISSStorage> root = document.Root();
    EXPECT_EQ(Names(root.get()), (QStringList{"Sub", "Data"}));
    std::vector<EnumSSElementType> types;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(root.get()))
        types.push_back(TCompoundDocument::ElementType(info.get()));
    EXPECT_EQ(types, (std::vector<EnumSSElementType>{eetStorage, eetStream}));
    document.Close();
    EXPECT_FALSE(document.IsOpen());
    EXPECT_EQ(document.File(), nullptr);
}

TEST_F(CompoundDocumentTest, OpenRefusesWhatIsNotACompoundFileAndKeepsTheOpenOne) {
    const QString file = Sample(QStringLiteral("kept.cfb"));
    QFile text(Path(QStringLiteral("plain.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a compound file");
    text.close();
    TCompoundDocument document;
    document.Open(file);
    try {
        document.Open(text.fileName());
        FAIL() << "a text file was opened";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("File '") + text.fileName() + QStringLiteral("' is not a storage file"));
    }
    ASSERT_TRUE(document.IsOpen());
    EXPECT_EQ(document.FileName(), file);
}

TEST_F(CompoundDocumentTest, FreeNameTakesTheLowestFreeNumber) {
    TCompoundDocument document;
    document.Initialize(Path(QStringLiteral("free.cfb")), true);
    ComPtr<ISSStorage> root = document.Root();
    EXPECT_EQ(TCompoundDocument::FreeName(root.get(), QStringLiteral("New Stream #")), QStringLiteral("New Stream #1"));
    TCompoundDocument::CreateStream(root.get(), QStringLiteral("New Stream #1"));
    TCompoundDocument::CreateStorage(root.get(), QStringLiteral("New Stream #3"));
    EXPECT_EQ(TCompoundDocument::FreeName(root.get(), QStringLiteral("New Stream #")), QStringLiteral("New Stream #2"));
}

// Rename and delete, one operation for both kinds.
struct ElementCase {
    const char* Name;
    const char* Element;
};
class ElementKindTest : public CompoundDocumentTest, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(ElementKindTest, RenamesAndDeletesOrFailsKeepingIt) {
    TCompoundDocument document;
    document.Open(Sample(QStringLiteral("kinds.cfb")));
    ComPtr<ISSStorage> root = document.Root();
    const QString element = QString::fromLatin1(GetParam().Element);
    const QString other = element == QStringLiteral("Sub") ? QStringLiteral("Data") : QStringLiteral("Sub");

    EXPECT_THROW(TCompoundDocument::RenameElement(root.get(), element, other), EOleError);
    EXPECT_TRUE(Names(root.get()).contains(element));
    TCompoundDocument::RenameElement(root.get(), element, QStringLiteral("Renamed"));
    EXPECT_EQ(Names(root.get()), (QStringList{other, QStringLiteral("Renamed")}));

    EXPECT_THROW(TCompoundDocument::DestroyElement(root.get(), element), EOleError);
    TCompoundDocument::DestroyElement(root.get(), QStringLiteral("Renamed"));
    EXPECT_EQ(Names(root.get()), QStringList{other});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElementKindTest,
                         ::testing::Values(ElementCase{"Storage", "Sub"}, ElementCase{"Stream", "Data"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CompoundDocumentTest, SaveAsContinuesUnderTheNewNameReplacingAnOldFile) {
    TCompoundDocument document;
    document.Open(Sample(QStringLiteral("first.cfb")));
    const QString target = Path(QStringLiteral("second.cfb"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old bytes");
    old.close();
    document.SaveAs(target);
    EXPECT_EQ(document.FileName(), target);
    EXPECT_EQ(Names(document.Root().get()), (QStringList{"Sub", "Data"}));
    // Nothing moved aside is left behind.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList({QStringLiteral("*.corvane-old*")}, QDir::Files),
              QStringList());
    document.Close();
    TCompoundDocument again;
    again.Open(target);
    EXPECT_EQ(Names(again.Root().get()), (QStringList{"Sub", "Data"}));
}

TEST_F(CompoundDocumentTest, SaveAsRefusesTheOpenFileAndAFolder) {
    const QString file = Sample(QStringLiteral("self.cfb"));
    TCompoundDocument document;
    EXPECT_THROW(document.SaveAs(file), EEditorError);  // no file open
    document.Open(file);
    EXPECT_THROW(document.SaveAs(file), EEditorError);
    const QString folder = Path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_THROW(document.SaveAs(folder), EEditorError);
    EXPECT_EQ(document.FileName(), file);
    EXPECT_EQ(Names(document.Root().get()), (QStringList{"Sub", "Data"}));
}

}  // namespace
