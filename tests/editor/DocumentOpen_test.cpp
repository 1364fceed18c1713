// Which open the editor tries and what it says, without a window: a table
// of files in the states an open meets, with the question asked, the answer
// given and what the open came to.
#include "editor/DocumentOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <optional>
#include <ostream>

#include "editor/OleError.h"
#include "tests/editor/library_fixture.h"

namespace {

// Each table row makes a compound file, puts it in one state, opens it once and checks the
// question, the outcome and the error text together. Hold prepares the file and returns the
// document that keeps it open, or nothing, and the test keeps that holder alive through the open.
// The hooks only record: one counts releases, the other stores the question and gives the row's
// answer. A second test tries names that cannot be opened on a document that already has a file,
// and checks that this file stays open.
struct OpenCase {
    const char* Name;
    // Readies `file` (a compound file) and returns what holds it meanwhile.
    std::optional<TCompoundDocument> (*Hold)(const QString& file);
    bool ReadOnlyOpen;   // OpenDocumentReadOnly with "asked", else OpenDocument
    bool Answer;         // to the question, when one is asked
    bool Asks;           // a read-only open is offered
    bool Opens;
    const char* Reason;  // the read-only reason; null: read-write
    const char* Error;   // the refusal after "File 'PATH'", or null
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.Name; }

class DocumentOpenTest : public LibraryTest, public ::testing::WithParamInterface<OpenCase> {};

std::optional<TCompoundDocument> Nobody(const QString&) { return std::nullopt; }
std::optional<TCompoundDocument> AReader(const QString& file) {
    // std::in_place builds a document inside the optional; a default optional would be empty, with
    // nothing for the arrow to reach.
    std::optional<TCompoundDocument> reader(std::in_place);
    reader->InitializeReadOnly(file);
    return reader;
}
std::optional<TCompoundDocument> AWriter(const QString& file) {
    std::optional<TCompoundDocument> writer(std::in_place);
    writer->Initialize(file, false);
    return writer;
}
std::optional<TCompoundDocument> Mode444(const QString& file) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has one to return.
    EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    return std::nullopt;
}

TEST_P(DocumentOpenTest, TriesAsksAndSays) {
    const OpenCase& c = GetParam();
    // The row is recognised by its function pointer. Mode bits do not stop root from writing, so
    // the read-only reason this row expects could not come about.
    if (c.Hold == Mode444 && geteuid() == 0) GTEST_SKIP() << "root writes a mode-444 file";
    const QString file = Path(QStringLiteral("open.cfb"));
    {
        // The inner scope ends the maker before Hold runs. Left alive, it would itself hold the
        // file, and even the Nobody row would not meet a free one.
        TCompoundDocument maker;
        maker.Initialize(file, true);
    }
    // Never read again, but it has to stay in scope: its lifetime is what keeps the file held
    // during the open below.
    std::optional<TCompoundDocument> holder = c.Hold(file);
    TCompoundDocument document;
    int released = 0;
    QStringList asked;
    const TOpenHooks hooks{[&] { ++released; },
                           [&](const QString& question) {
                               asked.append(question);
                               return c.Answer;
                           }};
    // Declared outside the try so that the checks after it also run for a refused open, where the
    // outcome still has its initial value.
    TOpenOutcome outcome;
    try {
        outcome = c.ReadOnlyOpen ? OpenDocumentReadOnly(&document, file, QStringLiteral("asked"), hooks)
                                 : OpenDocument(&document, file, hooks);
        EXPECT_EQ(c.Error, nullptr) << "opened";
    } catch (const EEditorError& error) {
        ASSERT_NE(c.Error, nullptr) << error.Message().toStdString();
        // The Error column starts with the closing quote, so the path fits between the two parts:
        // File 'PATH' is open in another program...
        EXPECT_EQ(error.Message(), QStringLiteral("File '") + file + QString::fromUtf8(c.Error));
    }
    EXPECT_EQ(asked.size(), c.Asks ? 1 : 0);
    if (c.Asks) {
        EXPECT_EQ(asked.value(0), QStringLiteral("File '") + file +
                                      QStringLiteral("' is open in another program that reads it. Open it read-only?"));
    }
    EXPECT_EQ(outcome.Opened, c.Opens);
    EXPECT_EQ(document.IsOpen(), c.Opens);
    // An open that succeeds must have called the release hook at least once; for the other rows
    // the bound is 0, which leaves the count open.
    EXPECT_GE(released, c.Opens ? 1 : 0) << "the views let go before the file is replaced";
    if (c.Opens) {
        EXPECT_EQ(document.IsReadOnly(), c.Reason != nullptr);
        EXPECT_EQ(outcome.ReadOnlyReason, c.Reason != nullptr ? QString::fromUtf8(c.Reason) : QString());
    }
}

// The values follow the field order of OpenCase. In the declined row Answer is false, Asks true,
// Opens false and Error null: saying no makes the open return with nothing opened instead of
// throwing. The names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    States, DocumentOpenTest,
    ::testing::Values(
        OpenCase{"AFreeFileOpensReadWrite", Nobody, false, true, false, true, nullptr, nullptr},
        OpenCase{"AskedReadOnly", Nobody, true, true, false, true, "asked", nullptr},
        OpenCase{"AMode444FileOpensReadOnlyByItself", Mode444, false, true, false, true, "you may not write to it",
                 nullptr},
        OpenCase{"HeldByAReaderOffersReadOnly", AReader, false, true, true, true, "another program has it open",
                 nullptr},
        OpenCase{"TheOfferDeclinedOpensNothing", AReader, false, false, true, false, nullptr, nullptr},
        OpenCase{"HeldByAReaderStillOpensReadOnlyWhenAsked", AReader, true, true, false, true, "asked", nullptr},
        OpenCase{"HeldByAWriterIsRefusedWithoutAnOffer", AWriter, false, true, false, false, nullptr,
                 "' is open in another program that may change it; it can be opened once that program has closed it"}),
    [](const auto& info) { return std::string(info.param.Name); });

class DocumentOpenRefusalTest : public LibraryTest {};

TEST_F(DocumentOpenRefusalTest, WhatCannotBeOpenedKeepsTheOpenFile) {
    const QString kept = Path(QStringLiteral("kept.cfb"));
    TCompoundDocument document;
    document.Initialize(kept, true);
    int released = 0;
    // The answer is always yes, so a refusal below cannot come from a declined offer.
    const TOpenHooks hooks{[&] { ++released; }, [](const QString&) { return true; }};
    for (const QString& name : {Path(QStringLiteral("missing.cfb")), Path(QString())}) {
        EXPECT_THROW(OpenDocument(&document, name, hooks), EEditorError) << name.toStdString();
        EXPECT_THROW(OpenDocumentReadOnly(&document, name, QStringLiteral("asked"), hooks), EEditorError);
    }
    // The refusals come before the release hook, so views of the kept file are not told to let go
    // for an open that fails.
    EXPECT_EQ(released, 0);
    ASSERT_TRUE(document.IsOpen());
    EXPECT_EQ(document.FileName(), kept);
}

}  // namespace
