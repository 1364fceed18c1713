// The byte model's piece table without a window: every edit checked against
// the same edit made on a plain copy of the bytes, pieces split and joined
// where they should be, and a source that fails.
#include "editor/ByteModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/OleError.h"

namespace {

// Drives TByteModel through replacements, reads and a reset, over sources whose bytes are known.
// The parameterised test makes the same edits on the model and on a plain QByteArray, then
// compares contents, size and number of pieces. The tests after it use a source that counts its
// reads and can fail, to show when the model goes to its source and what remains after an
// exception. Test bytes count up from zero, so a byte's value tells its offset as long as the
// source has at most 256 bytes.
QByteArray Counting(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// A source that counts what it is asked for and fails from `failFrom` on.
class TCountingSource : public TByteSource {
public:
    // The model owns the source, so the count is kept outside it: `reads` must point to an int
    // that outlives the model.
    TCountingSource(QByteArray bytes, qint64 failFrom, int* reads) : FBytes(std::move(bytes)), FFailFrom(failFrom), FReads(reads) {}
    qint64 Size() const override { return FBytes.size(); }
    void ReadAt(qint64 offset, char* out, qint64 count) override {
        ++*FReads;
        // The end of the read decides, not its start: with failFrom 50, 20 bytes from 40 end at 60
        // and throw, though the first ten lie in the good part. The read is counted before this,
        // so a failed one counts too.
        if (offset + count > FFailFrom) throw EEditorError(QStringLiteral("bad sector"));
        std::memcpy(out, FBytes.constData() + offset, static_cast<std::size_t>(count));
    }

private:
    QByteArray FBytes;
    qint64 FFailFrom;
    int* FReads;
};

// One replacement: at `Offset`, `Removed` bytes out, `Bytes` in.
struct TEdit {
    qint64 Offset;
    qint64 Removed;
    QByteArray Bytes;
};

struct EditCase {
    const char* Name;
    int SourceSize;
    std::vector<TEdit> Edits;
    // Pins how edits split and join pieces, which a comparison of the contents alone would not
    // notice.
    std::size_t ExpectedPieces;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Name; }

class ByteModelEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ByteModelEditTest, MatchesTheSameEditsOnACopy) {
    const EditCase& c = GetParam();
    TByteModel model(std::make_unique<TMemoryBytes>(Counting(c.SourceSize)));
    QByteArray expected = Counting(c.SourceSize);
    for (const TEdit& edit : c.Edits) {
        // The model gets the raw offset and count, so clamping them is its own job; the copy has
        // them clamped by the test. Inserting at 25 in ten bytes becomes 10, and removing 500 at
        // 90 of 100 becomes 10.
        model.Replace(edit.Offset, edit.Removed, edit.Bytes.constData(), edit.Bytes.size());
        const qint64 offset = qBound<qint64>(0, edit.Offset, expected.size());
        expected.replace(offset, qMin(edit.Removed, expected.size() - offset), edit.Bytes);
    }
    EXPECT_EQ(model.Size(), expected.size());
    // Asks for ten bytes more than there are: the read has to be cut at the end, not padded.
    EXPECT_EQ(model.Read(0, model.Size() + 10), expected);
    // Every window reads the same as the copy, across piece boundaries.
    for (qint64 at = 0; at < expected.size(); ++at) {
        ASSERT_EQ(model.Read(at, 3), expected.mid(at, 3)) << "at " << at;
    }
    EXPECT_EQ(model.Pieces().size(), c.ExpectedPieces);
    qint64 total = 0;
    for (const TBytePiece& piece : model.Pieces()) {
        EXPECT_GT(piece.Length, 0) << "no empty piece is kept";
        total += piece.Length;
    }
    EXPECT_EQ(total, model.Size());
    EXPECT_EQ(model.Modified(), !c.Edits.empty());
}

// In DeleteAcrossPieces the inserts leave five pieces: 20 source bytes, AAAA, 36 source bytes,
// BBBB and the rest. Removing 22 to 72 takes half of AAAA, the 36 bytes, BBBB and eight bytes
// after it, so three pieces remain. InsertIntoTypedPiece splits abcd around XY, which makes three
// typed pieces between two of source.
INSTANTIATE_TEST_SUITE_P(
    Edits, ByteModelEditTest,
    ::testing::Values(
        EditCase{"Unedited", 100, {}, 1},
        EditCase{"OverwriteFirstByte", 100, {{0, 1, "\xAA"}}, 2},
        EditCase{"OverwriteLastByte", 100, {{99, 1, "\xAA"}}, 2},
        EditCase{"OverwriteInTheMiddle", 100, {{50, 1, "\xAA"}}, 3},
        EditCase{"RunOfKeystrokesStaysOnePiece", 100, {{10, 1, "a"}, {11, 1, "b"}, {12, 1, "c"}, {13, 1, "d"}}, 3},
        EditCase{"RetypingATypedByteChangesItInPlace", 100, {{10, 1, "a"}, {10, 1, "b"}, {10, 1, "c"}}, 3},
        EditCase{"InsertAtStart", 10, {{0, 0, "xyz"}}, 2},
        EditCase{"InsertAtEnd", 10, {{10, 0, "xyz"}}, 2},
        EditCase{"InsertPastTheEndAppends", 10, {{25, 0, "xyz"}}, 2},
        EditCase{"DeleteAcrossPieces", 100, {{20, 0, "AAAA"}, {60, 0, "BBBB"}, {22, 50, ""}}, 3},
        EditCase{"DeleteEverything", 100, {{0, 100, ""}}, 0},
        EditCase{"DeleteMoreThanThereIs", 100, {{90, 500, ""}}, 1},
        EditCase{"ReplaceByLonger", 100, {{40, 2, "0123456789"}}, 3},
        EditCase{"EditsIntoAnEmptySource", 0, {{0, 0, "ab"}, {1, 0, "X"}, {0, 1, "Y"}}, 3},
        EditCase{"InsertIntoTypedPiece", 100, {{30, 0, "abcd"}, {32, 0, "XY"}}, 5},
        EditCase{"OverwriteSpanningTypedAndSource", 100, {{30, 1, "t"}, {30, 3, "uvw"}}, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ByteModelTest, ReadsOnlyWhatIsAskedForAndKeepsTheSourceUnchanged) {
    int reads = 0;
    const QByteArray bytes = Counting(1000);
    TByteModel model(std::make_unique<TCountingSource>(bytes, 1000, &reads));
    EXPECT_EQ(reads, 0) << "making the model reads nothing";
    model.Replace(500, 1, "\x01", 1);
    model.Replace(200, 0, "ins", 3);
    EXPECT_EQ(reads, 0) << "edits read nothing";
    // The three inserted bytes lie at 200 to 202, so 203 is source offset 200. Both bytes come
    // from one source piece, hence the single read.
    EXPECT_EQ(model.Read(203, 2), bytes.mid(200, 2));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(model.Read(model.Size(), 5).isEmpty());
    EXPECT_TRUE(model.Read(-1, 5).isEmpty());
}

TEST(ByteModelTest, AFailingSourceThrowsAndLeavesTheEditsAlone) {
    int reads = 0;
    TByteModel model(std::make_unique<TCountingSource>(Counting(100), 50, &reads));
    model.Replace(10, 1, "x", 1);
    EXPECT_EQ(model.Read(0, 20).at(10), 'x');
    // The range starts after the typed byte and runs past offset 50 of the source, so this read
    // must reach the failing part.
    EXPECT_THROW(model.Read(40, 20), EEditorError);
    EXPECT_EQ(model.Size(), 100);
    EXPECT_EQ(model.Read(10, 1), QByteArray("x"));
}

TEST(ByteModelTest, ResetDropsTheEdits) {
    TByteModel model(std::make_unique<TMemoryBytes>(Counting(10)));
    model.Replace(0, 10, "ab", 2);
    model.Reset(std::make_unique<TMemoryBytes>(QByteArray("fresh")));
    EXPECT_FALSE(model.Modified());
    // Ten bytes are asked of a source of five, so the result also shows that the size went over to
    // the new source.
    EXPECT_EQ(model.Read(0, 10), QByteArray("fresh"));
    EXPECT_TRUE(model.Typed().empty());
    ASSERT_EQ(model.Pieces().size(), 1u);
}

}  // namespace
