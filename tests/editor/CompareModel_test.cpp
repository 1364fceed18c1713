// Compare With... without a window, through the library: each kind of
// difference with its text, the same elements in the same order as cfbtool
// diff reports them, Stop, and the bytes of a differing pair read by pages
// with their differences found across a page boundary.
#include "editor/CompareModel.h"

#include <QFile>
#include <QRegularExpression>

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "tests/editor/cfbtool_files.h"
#include "tests/editor/library_fixture.h"

namespace {

// Compares two compound files, A and a changed copy B, through TCompareModel, and the bytes of one
// stream pair through TCompareBytes. The fixture builds A with cfbtool before each test; the test
// then makes B and calls Model, which opens both files and hands them to a new model. The model is
// driven by calling Step until it returns false, after which its rows are checked against written
// expectations and against the output of cfbtool diff. The fixture holds both open files, so they
// outlive the models made in the tests.
const QString kClsid = QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}");

class CompareModelTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        A = Path(QStringLiteral("a.cfb"));
        B = Path(QStringLiteral("b.cfb"));
        ASSERT_EQ(RunCfbtool({QStringLiteral("new"), A}), 0);
        PutStream(A, QStringLiteral("/Dir/Sub/leaf"), "12345");
        // Three whole pages, so that the byte test can put differences on both sides of a page
        // edge. The pattern wraps at 256 through the cast.
        QByteArray big(3 * TCompareBytes::kPage, '\0');
        for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
        PutStream(A, QStringLiteral("/Dir/big"), big);
        PutStream(A, QStringLiteral("/\\x05Summary"), "summary");
        ASSERT_EQ(RunCfbtool({QStringLiteral("mkdir"), A, QStringLiteral("/Empty")}), 0);
    }
    void TearDown() override {
        // Both files are let go before the base class takes down what it set up.
        Other.Reset();
        Document.Close();
        LibraryTest::TearDown();
    }
    // Opens A as the window's file and B read-only as the other.
    std::unique_ptr<TCompareModel> Model() {
        // B has to exist by now, so a test copies and changes it before calling this.
        Document.Open(A);
        Other = TCompoundDocument::NewFileObject();
        ComPtr<ISSFile2> other2;
        // OpenReadOnly is called through ISSFile2, while the model takes the ISSFile held in
        // Other.
        OleCheck(Other->QueryInterface(IID_ISSFile2, reinterpret_cast<void**>(other2.Out())));
        OleCheck(other2->OpenReadOnly(ToBstr(B).get()));
        // The other file goes in as a raw pointer; the member Other keeps the reference, so it
        // must not be reset while the model is in use.
        return std::make_unique<TCompareModel>(Document.File(), nullptr, Other.get());
    }
    static void RunToEnd(TCompareModel& model) {
        while (model.Step(1000)) {
        }
    }

    QString A, B;
    TCompoundDocument Document;
    ComPtr<ISSFile> Other;
};

TEST_F(CompareModelTest, ListsWhatCfbtoolDiffFinds) {
    struct Case {
        const char* name;
        std::vector<QStringList> changes;  // cfbtool arguments, FILE for B; the last may be put's input
        QByteArray input;
        QStringList expected;  // "Kind|Path|What"
    };
    const std::vector<Case> cases = {
        {"the same", {}, {}, {}},
        {"size", {{"put", "FILE", "/Dir/Sub/leaf"}}, "123", {"Differs|/Dir/Sub/leaf|size 5 -> 3"}},
        {"content", {{"put", "FILE", "/Dir/Sub/leaf"}}, "54321", {"Differs|/Dir/Sub/leaf|content"}},
        {"only in this file, a storage without what it holds", {{"rm", "-r", "FILE", "/Dir"}}, {},
         {"Only in this file|/Dir/|"}},
        {"only in the other file", {{"put", "FILE", "/Dir/new"}}, "", {"Only in the other file|/Dir/new|"}},
        {"type", {{"rm", "FILE", "/\\x05Summary"}, {"mkdir", "FILE", "/\\x05Summary"}}, {},
         {"Differs|/\\x05Summary|type stream -> storage"}},
        {"class and state bits",
         {{"setclass", "FILE", "/Empty", kClsid}, {"setstate", "FILE", "/Empty", "0x10"}},
         {},
         {"Differs|/Empty/|class {00000000-0000-0000-0000-000000000000} -> " + kClsid +
          ", state bits 0x00000000 -> 0x00000010"}},
        {"the root's class", {{"setclass", "FILE", "/", kClsid}}, {},
         {"Differs|/|class {00000000-0000-0000-0000-000000000000} -> " + kClsid}},
        {"a name in another case", {{"mv", "FILE", "/Empty", "/EMPTY"}}, {}, {"Differs|/Empty/|name Empty -> EMPTY"}},
    };
    for (const Case& c : cases) {
        Document.Close();
        Other.Reset();
        // QFile::copy does not overwrite, so the last round's B has to go first. Both files are
        // closed before that, and they stay closed while cfbtool works on them.
        QFile::remove(B);
        ASSERT_TRUE(QFile::copy(A, B));
        for (const QStringList& change : c.changes) {
            QStringList arguments = change;
            // The pattern is anchored, so just an argument that is exactly FILE turns into B's
            // path; a name that merely contains the word is left alone.
            arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), B);
            ASSERT_EQ(RunCfbtool(arguments, c.input), 0) << c.name;
        }
        QByteArray diff;
        RunCfbtool({QStringLiteral("diff"), A, B}, {}, &diff);
        const std::unique_ptr<TCompareModel> model = Model();
        RunToEnd(*model);
        EXPECT_TRUE(model->Failure().isEmpty()) << c.name;
        QStringList rows;
        QStringList paths;
        for (const TCompareRow& row : model->Rows()) {
            rows << row.Kind + QLatin1Char('|') + row.Path + QLatin1Char('|') + row.What;
            paths << row.Path;
        }
        EXPECT_EQ(rows, c.expected) << c.name;
        // cfbtool's lines name the same elements, in the same order.
        QStringList cfbtoolPaths;
        for (const QString& line : QString::fromUtf8(diff).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Cuts a line of the form "kind: path: text" down to its path: this drops what comes
            // before the first ": ", and the next line keeps what comes before the second. A path
            // holding ": " itself would be cut short, so the cases avoid one.
            const QString rest = line.section(QStringLiteral(": "), 1);
            cfbtoolPaths << rest.section(QStringLiteral(": "), 0, 0);
        }
        EXPECT_EQ(paths, cfbtoolPaths) << c.name << "\n" << diff.toStdString();
    }
}

TEST_F(CompareModelTest, StopEndsTheComparison) {
    ASSERT_TRUE(QFile::copy(A, B));
    const std::unique_ptr<TCompareModel> model = Model();
    model->Step(0);
    model->Stop();
    EXPECT_TRUE(model->Done());
    EXPECT_TRUE(model->Stopped());
    // Step has to return false after Stop, or a loop like RunToEnd would not end.
    EXPECT_FALSE(model->Step(1000));
}

TEST_F(CompareModelTest, ShowsThePairsBytesAndFindsTheirDifferences) {
    ASSERT_TRUE(QFile::copy(A, B));
    // The five extra bytes keep the value zero and have no partner in A, whose stream ends at 3 *
    // page.
    QByteArray big(3 * TCompareBytes::kPage + 5, '\0');
    for (int i = 0; i < 3 * TCompareBytes::kPage; ++i) big[i] = static_cast<char>(i * 7);
    const qint64 page = TCompareBytes::kPage;
    big[static_cast<int>(page - 1)] = 'A';
    big[static_cast<int>(2 * page)] = 'B';
    PutStream(B, QStringLiteral("/Dir/big"), big);
    const std::unique_ptr<TCompareModel> model = Model();
    TCompareBytes bytes(model->File(), nullptr, model->Other(), {u"Dir", u"big"});
    EXPECT_EQ(bytes.Size(0), 3 * page);
    EXPECT_EQ(bytes.Size(1), 3 * page + 5);
    struct Case {
        const char* name;
        qint64 from;
        qint64 limit;
        qint64 expected;
    };
    // The start counts and the limit does not: with limit page - 1 the difference at page - 1 is
    // not found, so the answer is -1. From 2 * page + 1 the shared bytes are equal, so the first
    // difference is 3 * page, where just B goes on.
    const std::vector<Case> cases = {
        {"the last byte of the first page", 0, 4 * page, page - 1},
        {"the first byte of the third page", page, 4 * page, 2 * page},
        {"where one stream ends", 2 * page + 1, 4 * page, 3 * page},
        {"none within the limit", 0, page - 1, -1},
        {"none after the ends", 3 * page + 5, 4 * page, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes.NextDifference(c.from, c.limit), c.expected) << c.name;
    EXPECT_EQ(bytes.Byte(0, page - 1), static_cast<unsigned char>((page - 1) * 7));
    EXPECT_EQ(bytes.Byte(1, page - 1), 'A');
    EXPECT_EQ(bytes.Byte(0, 3 * page), -1) << "beyond the end";
    // The last of the extra bytes: a real zero has to be told apart from the -1 that stands for no
    // byte.
    EXPECT_EQ(bytes.Byte(1, 3 * page + 4), 0);
}

}  // namespace
