// The hex view's keystrokes without a window: digits and characters typed in
// either mode, deletions, pastes over a selection, the cursor's limits, and
// every change refused while read-only.
#include "editor/HexEditing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/ByteModel.h"
#include "editor/OleError.h"

namespace {

using TStep = std::function<void(THexEditing&)>;

// One run of keystrokes on a small byte sequence. The steps share one editing object, so mode,
// cursor and selection carry over from each step to the next.
struct KeyCase {
    const char* Name;
    QByteArray Start;
    std::vector<TStep> Steps;
    QByteArray Expected;
    qint64 ExpectedCursor;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

TStep At(qint64 offset) { return [=](THexEditing& e) { e.MoveTo(offset); }; }
// Expects the digit to be accepted, so a refusal is reported at the step and not only through
// wrong bytes at the end.
TStep Digit(int digit) { return [=](THexEditing& e) { EXPECT_TRUE(e.TypeDigit(digit)); }; }
TStep Char(char byte) { return [=](THexEditing& e) { EXPECT_TRUE(e.TypeByte(byte)); }; }
// Cases without this step type over existing bytes, because overwriting is the mode an editing
// starts in.
TStep Insert() { return [](THexEditing& e) { e.SetOverwrite(false); }; }
TStep Select(qint64 offset, qint64 count) { return [=](THexEditing& e) { e.Select(offset, count); }; }
TStep Paste(QByteArray bytes) { return [=](THexEditing& e) { EXPECT_TRUE(e.Paste(bytes)); }; }
// The result is not checked, since one case deletes at the end of the data, where there is nothing
// to remove.
TStep Delete() { return [](THexEditing& e) { e.DeleteForward(); }; }
TStep Backspace() { return [](THexEditing& e) { e.DeleteBackward(); }; }

class HexEditingKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HexEditingKeyTest, GivesTheBytesAndCursor) {
    const KeyCase& c = GetParam();
    TByteModel model(std::make_unique<TMemoryBytes>(c.Start));
    THexEditing editing(&model);
    // A new editing is read-only and would refuse each typing step, so this must come before them.
    editing.SetReadOnly(false);
    for (const TStep& step : c.Steps) step(editing);
    // Compared as hexadecimal text, which keeps unprintable bytes readable in a failure.
    EXPECT_EQ(model.Read(0, model.Size()).toHex(' '), c.Expected.toHex(' '));
    EXPECT_EQ(editing.Cursor(), c.ExpectedCursor);
}

// A first digit replaces the high half at once: F on 0x22 gives 0xF2, and the cursor stays at 1.
// The second digit fills the low half and moves on, so A and B give 0xAB with the cursor at 2. A
// selection is replaced even when overwriting: "XY" pasted over the four bytes "bcde" of "abcdef"
// leaves "aXYf" with the cursor behind the paste, at 3.
INSTANTIATE_TEST_SUITE_P(
    Keys, HexEditingKeyTest,
    ::testing::Values(
        KeyCase{"TwoDigitsOverwriteAByteAndMoveOn", "\x11\x22\x33", {At(1), Digit(0xA), Digit(0xB)}, "\x11\xAB\x33", 2},
        KeyCase{"OneDigitKeepsTheLowDigit", "\x11\x22\x33", {At(1), Digit(0xF)}, "\x11\xF2\x33", 1},
        KeyCase{"DigitsAtTheEndAddAByte", "\x11", {At(1), Digit(4), Digit(2)}, "\x11\x42", 2},
        KeyCase{"DigitsInInsertModePutAByteBefore", "\x11\x22", {Insert(), At(1), Digit(9), Digit(9)}, "\x11\x99\x22", 2},
        KeyCase{"CharactersOverwrite", "abcd", {At(1), Char('X'), Char('Y')}, "aXYd", 3},
        KeyCase{"CharactersInsert", "abcd", {Insert(), At(2), Char('-')}, "ab-cd", 3},
        KeyCase{"TypingOverASelectionInInsertModeReplacesIt", "abcdef", {Insert(), Select(1, 3), Char('Z')}, "aZef", 2},
        KeyCase{"DeleteTakesTheByteUnderTheCursor", "abcd", {At(1), Delete()}, "acd", 1},
        KeyCase{"BackspaceTakesTheByteBefore", "abcd", {At(1), Backspace()}, "bcd", 0},
        KeyCase{"DeleteTakesTheSelection", "abcdef", {Select(1, 4), Delete()}, "af", 1},
        KeyCase{"NothingToDeleteAtTheEdges", "ab", {At(2), Delete(), At(0), Backspace()}, "ab", 0},
        KeyCase{"PasteOverwritesFromTheCursor", "abcdef", {At(2), Paste("XY")}, "abXYef", 4},
        KeyCase{"PasteInsertsInInsertMode", "abcdef", {Insert(), At(2), Paste("XY")}, "abXYcdef", 4},
        KeyCase{"PasteReplacesTheSelection", "abcdef", {Select(1, 4), Paste("XY")}, "aXYf", 3},
        KeyCase{"PastePastTheEndGrows", "ab", {At(1), Paste("XYZ")}, "aXYZ", 4}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(HexEditingTest, ReadOnlyRefusesEveryChange) {
    TByteModel model(std::make_unique<TMemoryBytes>(QByteArray("abc")));
    THexEditing editing(&model);
    ASSERT_TRUE(editing.ReadOnly()) << "the view opens read-only";
    EXPECT_FALSE(editing.TypeDigit(1));
    EXPECT_FALSE(editing.TypeByte('x'));
    EXPECT_FALSE(editing.DeleteForward());
    // Moves off offset 0 first, where a backspace would have nothing to remove even if changes
    // were allowed.
    editing.MoveTo(2);
    EXPECT_FALSE(editing.DeleteBackward());
    EXPECT_FALSE(editing.Paste("zz"));
    EXPECT_FALSE(model.Modified());
    // Far past the three bytes, so the cursor is pulled back: to 2, the last byte, while
    // read-only, and to 3 once editing, where new bytes can be added.
    editing.MoveTo(50);
    EXPECT_EQ(editing.Cursor(), 2) << "read-only, the cursor stays on the last byte";
    editing.SetReadOnly(false);
    editing.MoveTo(50);
    EXPECT_EQ(editing.Cursor(), 3) << "editing, it may stand behind it";
    EXPECT_FALSE(editing.TypeDigit(16)) << "not a digit";
}

TEST(HexEditingTest, SelectionRunsBetweenAnchorAndCursor) {
    TByteModel model(std::make_unique<TMemoryBytes>(QByteArray("0123456789")));
    THexEditing editing(&model);
    editing.MoveTo(6);
    // The second argument keeps the anchor at 6 while the cursor goes to 2. The selection covers
    // offsets 2 to 5; its end, 6, is not part of it.
    editing.MoveTo(2, true);
    EXPECT_EQ(editing.SelectionStart(), 2);
    EXPECT_EQ(editing.SelectionEnd(), 6);
    EXPECT_EQ(editing.SelectedBytes(100), QByteArray("2345"));
    // The anchor is still 6, so the selection flips to the other side. Extending reaches 10,
    // behind the last byte, even though the editing is read-only.
    editing.MoveTo(10, true);
    EXPECT_EQ(editing.SelectedBytes(100), QByteArray("6789")) << "a selection may end behind the last byte";
    try {
        // Going over the limit throws instead of returning the first three bytes, so a copy is
        // never silently cut short.
        editing.SelectedBytes(3);
        FAIL() << "no refusal";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), "Unable to copy: the selection holds 4 bytes, more than the 3 that can be copied");
    }
    editing.MoveTo(4);
    EXPECT_FALSE(editing.HasSelection());
    // The count is cut at the end of the data: from offset 8 of ten bytes only two remain.
    editing.Select(8, 100);
    EXPECT_EQ(editing.SelectedBytes(100), QByteArray("89"));
}

}  // namespace
