// Find without a window, through the library: names, bytes and text in both
// encodings, matches across the read chunks and at odd offsets, one
// storage or the whole file, queries refused with a clear message, Stop,
// the hit limit, excerpts with control characters escaped, and elements the
// window holds open borrowed (or listed as unreadable when nobody lends).
#include "editor/FindModel.h"

#include <QStringList>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "tests/editor/cfbtool_files.h"
#include "tests/editor/library_fixture.h"

namespace {

// Searches one small compound file, written by cfbtool, through TFindModel without a window. SetUp
// places its texts where a search could go wrong: at an odd offset, across two read chunks and
// behind control characters. Model opens the storage named by the scope and builds a model on it,
// RunToEnd calls Step until no work is left, and Hits turns the results into lines that can be
// compared. The document is closed while cfbtool changes the file. Utf16 gives a text's bytes as a
// stream stores them, two for each code unit.
QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class FindModelTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        FileName = Path(QStringLiteral("find.cfb"));
        ASSERT_EQ(RunCfbtool({QStringLiteral("new"), FileName}), 0);
        // The first 18 bytes hold World at 6 and hello at 0 and 13. The control character is byte
        // 18, so the UTF-16 text starts at the odd offset 19.
        PutStream(FileName, QStringLiteral("/Text"), "hello World, hello\x01" + Utf16(QStringLiteral("World")));
        QByteArray deep(static_cast<int>(TFindModel::kChunk) + 100, 'x');
        // Puts NEE at the end of the first chunk and DLE at the start of the second, so a search
        // that looked at each chunk alone would miss the word. Six bytes replace six, so the
        // length stays the same.
        deep.replace(static_cast<int>(TFindModel::kChunk) - 3, 6, "NEEDLE");
        PutStream(FileName, QStringLiteral("/Dir/Deep"), deep);
        PutStream(FileName, QStringLiteral("/Dir/Greek"), Utf16(QStringLiteral("\u03A9mega")));
        // The literal is split because a hex escape takes every hex digit that follows, and the c
        // would become part of it. NEEDLE starts at offset 4.
        PutStream(FileName, QStringLiteral("/\\x05Summary"), "ab\x01" "cNEEDLEd\n");
        ASSERT_EQ(RunCfbtool({QStringLiteral("mkdir"), FileName, QStringLiteral("/Empty")}), 0);
        Document.Open(FileName);
    }
    void TearDown() override {
        // The document lets go of the file before the base class tears down.
        Document.Close();
        LibraryTest::TearDown();
    }

    // An empty scope searches the whole file. The scope also goes to the model, so hits carry
    // their path from the root: a search in Dir still reports /Dir/Deep. The model's constructor
    // throws when it cannot search for the query.
    std::unique_ptr<TFindModel> Model(const TFindQuery& query, const QStringList& scope = {},
                                      std::shared_ptr<const THeldElements> held = nullptr) {
        ComPtr<ISSStorage> storage = Document.Root();
        for (const QString& name : scope) storage = TCompoundDocument::OpenStorage(storage.get(), name);
        return std::make_unique<TFindModel>(storage, scope, std::move(held), query);
    }
    static void RunToEnd(TFindModel& model) {
        while (model.Step(1000)) {
        }
    }
    // "path@offset form" per hit.
    static QStringList Hits(const TFindModel& model) {
        QStringList lines;
        for (const TFindHit& hit : model.Hits())
            lines << QStringLiteral("/%1%2@%3 %4")
                         .arg(hit.Path.join(QLatin1Char('/')), hit.Storage ? QStringLiteral("/") : QString())
                         .arg(hit.Offset)
                         .arg(hit.Form);
        return lines;
    }

    QString FileName;
    TCompoundDocument Document;
};

TEST_F(FindModelTest, FindsWhatEachQueryAsksForWhereItIsAsked) {
    const qint64 boundary = TFindModel::kChunk - 3;
    struct Case {
        const char* name;
        TFindQuery query;
        QStringList scope;
        QStringList expected;
    };
    // In the names case, e is in Text, Deep, Greek and Empty but not in Dir or Summary. Dir is
    // therefore searched through without being a hit itself. Text keeps its case, so world finds
    // nothing although World is there twice.
    const std::vector<Case> cases = {
        {"text in both encodings, UTF-16 at an odd offset",
         {TFindKind::Text, QStringLiteral("World")},
         {},
         {QStringLiteral("/Text@6 Windows-1252"), QStringLiteral("/Text@19 UTF-16LE")}},
        {"text with its case", {TFindKind::Text, QStringLiteral("world")}, {}, {}},
        {"every match of a stream, in order",
         {TFindKind::Text, QStringLiteral("hello")},
         {},
         {QStringLiteral("/Text@0 Windows-1252"), QStringLiteral("/Text@13 Windows-1252")}},
        {"bytes across the chunk boundary, and in a stream named with a control character",
         {TFindKind::Bytes, QStringLiteral("4E 45 45 44 4C 45")},
         {},
         {QStringLiteral("/Dir/Deep@%1 Bytes").arg(boundary), QStringLiteral("/\x05Summary@4 Bytes")}},
        {"one storage only",
         {TFindKind::Text, QStringLiteral("NEEDLE")},
         {QStringLiteral("Dir")},
         {QStringLiteral("/Dir/Deep@%1 Windows-1252").arg(boundary)}},
        {"a text Windows-1252 lacks, in UTF-16LE",
         {TFindKind::Text, QStringLiteral("\u03A9mega")},
         {},
         {QStringLiteral("/Dir/Greek@0 UTF-16LE")}},
        {"names of storages and streams, without regard to case",
         {TFindKind::Names, QStringLiteral("e")},
         {},
         {QStringLiteral("/Text@-1 Name"), QStringLiteral("/Dir/Deep@-1 Name"), QStringLiteral("/Dir/Greek@-1 Name"),
          QStringLiteral("/Empty/@-1 Name")}},
        {"a name with a control character",
         {TFindKind::Names, QStringLiteral("\x05sum")},
         {},
         {QStringLiteral("/\x05Summary@-1 Name")}},
        {"absent", {TFindKind::Text, QStringLiteral("absent")}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<TFindModel> model = Model(c.query, c.scope);
        RunToEnd(*model);
        EXPECT_TRUE(model->Done()) << c.name;
        EXPECT_FALSE(model->Stopped()) << c.name;
        EXPECT_TRUE(model->Failures().empty()) << c.name;
        // Both lists are sorted, so a row does not depend on the order in which the elements are
        // walked.
        QStringList sorted = Hits(*model);
        QStringList expected = c.expected;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected) << c.name;
    }
}

TEST_F(FindModelTest, RefusesAQueryItCannotSearchWithTheReason) {
    struct Case {
        const char* name;
        TFindQuery query;
        QString message;
    };
    // Two spaces are not an empty query, so they pass the first check and are refused later, for
    // holding no bytes. 4D 5 has three digits, which leaves the 5 without a partner.
    const std::vector<Case> cases = {
        {"nothing typed", {TFindKind::Text, QString()}, QStringLiteral("Type what to find.")},
        {"no name typed", {TFindKind::Names, QString()}, QStringLiteral("Type what to find.")},
        {"a letter beyond F", {TFindKind::Bytes, QStringLiteral("4G")},
         QStringLiteral("Unable to find bytes: 'G' is not a hexadecimal digit.")},
        {"an odd count of digits", {TFindKind::Bytes, QStringLiteral("4D 5")},
         QStringLiteral("Unable to find bytes: a byte needs two hexadecimal digits.")},
        {"only spaces", {TFindKind::Bytes, QStringLiteral("  ")},
         QStringLiteral("Unable to find bytes: no bytes to search for.")},
    };
    for (const Case& c : cases) {
        try {
            // The constructor is expected to throw, so the next line is reached only when the
            // query was accepted.
            Model(c.query);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EEditorError& error) {
            EXPECT_EQ(error.Message(), c.message) << c.name;
        }
    }
}

TEST_F(FindModelTest, ExcerptsShowTheMatchInItsContextEscaped) {
    const std::unique_ptr<TFindModel> model = Model({TFindKind::Text, QStringLiteral("NEEDLE")});
    RunToEnd(*model);
    ASSERT_EQ(model->Hits().size(), 2u);
    for (const TFindHit& hit : model->Hits()) {
        // This stream has only four bytes before the match and two after it, so the excerpt is the
        // whole stream, with \x01 and the line feed escaped.
        if (hit.Path.back() == QStringLiteral("\x05Summary"))
            EXPECT_EQ(hit.Excerpt, QStringLiteral("ab\\x01cNEEDLEd\\x0A"));
        else
            EXPECT_EQ(hit.Excerpt, QString(TFindModel::kContext, QLatin1Char('x')) + QStringLiteral("NEEDLE") +
                                       QString(TFindModel::kContext, QLatin1Char('x')))
                << "the context reaches across the chunk boundary both ways";
    }
    const std::unique_ptr<TFindModel> wide = Model({TFindKind::Text, QStringLiteral("World")});
    RunToEnd(*wide);
    ASSERT_EQ(wide->Hits().size(), 2u);
    // The second hit is the UTF-16 one at offset 19. Pairs counted from the start of the stream
    // would split its characters, so decoding has to start from the match. The text ends the
    // stream, so it ends the excerpt too.
    EXPECT_TRUE(wide->Hits()[1].Excerpt.endsWith(QStringLiteral("World")))
        << "UTF-16 decoded from the match's alignment: " << wide->Hits()[1].Excerpt.toStdString();
}

TEST_F(FindModelTest, StopEndsTheSearchAndKeepsWhatWasFound) {
    const std::unique_ptr<TFindModel> model = Model({TFindKind::Text, QStringLiteral("o")});
    // Counts the steps that left work to do before the first hit was seen. Step(0) must still move
    // the search on, or this loop would never end.
    int steps = 0;
    while (model->Hits().empty() && model->Step(0)) ++steps;
    ASSERT_FALSE(model->Hits().empty());
    const std::size_t found = model->Hits().size();
    model->Stop();
    EXPECT_TRUE(model->Stopped());
    EXPECT_TRUE(model->Done());
    // Step returns false from now on, so a loop like RunToEnd ends at once after Stop.
    EXPECT_FALSE(model->Step(1000)) << "a stopped search does nothing more";
    EXPECT_EQ(model->Hits().size(), found);
    EXPECT_GT(steps, 0) << "a step of no time does one piece of work";
}

TEST_F(FindModelTest, EndsAtTheHitLimit) {
    Document.Close();
    // Each byte is 0x61 and so a hit of its own, 500 more than the limit. The search is kept to
    // Only because other streams hold this byte too.
    PutStream(FileName, QStringLiteral("/Only/Many"), QByteArray(TFindModel::kMaxHits + 500, 'a'));
    Document.Open(FileName);
    const std::unique_ptr<TFindModel> model = Model({TFindKind::Bytes, QStringLiteral("61")}, {QStringLiteral("Only")});
    RunToEnd(*model);
    EXPECT_TRUE(model->Full());
    EXPECT_EQ(model->Hits().size(), static_cast<std::size_t>(TFindModel::kMaxHits));
    // Hits start at offset 0 and come one for each byte, so the last one kept lies at the limit
    // less one.
    EXPECT_EQ(model->Hits().back().Offset, TFindModel::kMaxHits - 1);
}

TEST_F(FindModelTest, BorrowsWhatTheWindowHoldsOpen) {
    // Dir and Deep stay open through both cases, as they do when the window shows them. The search
    // cannot open Dir a second time and has to borrow it.
    const ComPtr<ISSStorage> dir = TCompoundDocument::OpenStorage(Document.Root().get(), QStringLiteral("Dir"));
    const ComPtr<ISSStream> deep = TCompoundDocument::OpenStream(dir.get(), QStringLiteral("Deep"));
    const TFindQuery query{TFindKind::Text, QStringLiteral("NEEDLE")};
    struct Case {
        const char* name;
        bool lend;
    };
    for (const Case& c : std::vector<Case>{{"nobody lends", false}, {"the window lends", true}}) {
        // Left as it is, this object lends nothing, which makes the first case.
        auto held = std::make_shared<THeldElements>();
        if (c.lend) {
            // The path is counted from the root. An empty pointer says that the element is not
            // held, and the model then opens it itself.
            held->Storage = [&](const QStringList& path) {
                return path == QStringList{QStringLiteral("Dir")} ? dir : ComPtr<ISSStorage>();
            };
            held->Stream = [&](const QStringList& path) {
                return path == QStringList{QStringLiteral("Dir"), QStringLiteral("Deep")} ? deep : ComPtr<ISSStream>();
            };
        }
        const std::unique_ptr<TFindModel> model = Model(query, {}, held);
        RunToEnd(*model);
        if (c.lend) {
            EXPECT_TRUE(model->Failures().empty()) << c.name;
            // One hit in Deep, read through the borrowed stream, and one in Summary.
            EXPECT_EQ(model->Hits().size(), 2u) << c.name;
        } else {
            ASSERT_EQ(model->Failures().size(), 1u) << c.name;
            // The failure names Dir alone: what lies below a storage that cannot be opened is not
            // reached, so Deep and Greek give no failures of their own. The hit that remains is
            // the one in Summary.
            EXPECT_EQ(model->Failures()[0].Path, QStringList{QStringLiteral("Dir")}) << c.name;
            EXPECT_FALSE(model->Failures()[0].Message.isEmpty()) << c.name;
            EXPECT_EQ(model->Hits().size(), 1u) << c.name << ": the rest is searched";
        }
    }
}

}  // namespace
