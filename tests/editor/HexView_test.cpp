// The hex view widget offscreen: rows fitting the width, the cursor moved
// by keys and clicks, typing in both columns, copy and paste through the
// clipboard, and what it says when something is refused or cannot be read.
#include "editor/HexView.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/ByteModel.h"
#include "editor/HexEditing.h"
#include "editor/OleError.h"

namespace {

// Each byte holds the low eight bits of its offset, so the values repeat after 256 bytes.
QByteArray Counting(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// A source whose bytes from `failFrom` on cannot be read.
class TBrokenSource : public TByteSource {
public:
    TBrokenSource(qint64 size, qint64 failFrom) : FSize(size), FFailFrom(failFrom) {}
    qint64 Size() const override { return FSize; }
    void ReadAt(qint64 offset, char* out, qint64 count) override {
        // A read fails as a whole if any part of it reaches past the limit. With failFrom at 16,
        // sixteen bytes from offset 0 succeed and seventeen throw, with nothing written to the
        // buffer.
        if (offset + count > FFailFrom) throw EOleError(STG_E_READFAULT, QStringLiteral("The disk could not be read"));
        std::memset(out, 'k', static_cast<std::size_t>(count));
    }

private:
    qint64 FSize;
    qint64 FFailFrom;
};

// A view shown with its own model and editing.
struct ShownView {
    explicit ShownView(std::unique_ptr<TByteSource> source, int width = 700)
        : Model(std::move(source)), Editing(&Model) {
        // Sized before it is shown, because the width decides how many bytes fit in a row.
        View.resize(width, 300);
        View.SetEditing(&Editing);
        View.show();
        View.setFocus();
        // Waits until the window is really on screen, so that painting and key events work. A
        // constructor cannot use the fatal ASSERT form, which returns from the function.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
    }
    explicit ShownView(const QByteArray& bytes, int width = 700)
        : ShownView(std::make_unique<TMemoryBytes>(bytes), width) {}
    QByteArray Bytes() const { return Model.Read(0, Model.Size()); }
    // The viewport point in the middle of byte `index` of the first row in
    // sight, in the hexadecimal or the character column.
    QPoint PointOf(int index, THexView::TColumn column) const {
        const QStringList row = View.RowTexts(View.TopRow());
        // Finds the place by asking the view itself, pixel by pixel, so no column widths are
        // repeated here. The height is the middle of the second band of one row's height, which is
        // where the view reports its top row.
        for (int x = 0; x < View.viewport()->width(); ++x) {
            THexView::TColumn at = THexView::TColumn::Hex;
            const QPoint point(x, View.RowHeight() * 3 / 2);
            // The match is the first pixel that belongs to the byte; two more to the right keep
            // the click off the edge of the cell.
            if (View.OffsetAt(point, &at) == View.TopRow() * View.BytesPerRow() + index && at == column)
                return point + QPoint(2, 0);
        }
        ADD_FAILURE() << "no place for byte " << index;
        return {};
    }

    // The order matters: the editing holds a pointer to the model and the view one to the editing.
    // Members are destroyed in reverse, so the view goes first and none is left pointing at a dead
    // object.
    TByteModel Model;
    THexEditing Editing;
    THexView View;
};

TEST(HexViewTest, RowsFitTheWidthOrTakeTheChosenCount) {
    ShownView shown(Counting(1000), 300);
    EXPECT_EQ(shown.View.BytesPerRow(), 8) << "at least 8, even when they do not fit";
    shown.View.resize(620, 300);
    // Lets the pending resize events be handled before the row size is read.
    QApplication::processEvents();
    EXPECT_EQ(shown.View.BytesPerRow(), 16);
    shown.View.resize(1200, 300);
    QApplication::processEvents();
    EXPECT_EQ(shown.View.BytesPerRow(), 32);
    EXPECT_EQ(shown.View.RowCount(), 32) << "1000 bytes in rows of 32";
    // The last row starts at 31 * 32 = 992, which is 3E0 in hexadecimal. It holds only the
    // remaining 8 bytes.
    EXPECT_EQ(shown.View.RowTexts(31).value(0), "0003E0");
    shown.View.SetBytesPerRow(8);
    EXPECT_EQ(shown.View.BytesPerRow(), 8);
    EXPECT_EQ(shown.View.RowCount(), 125);
    shown.View.SetBytesPerRow(7);
    // A setting of 0 stands for fitting the width, so the refused 7 also undoes the 8 chosen
    // before.
    EXPECT_EQ(shown.View.BytesPerRowSetting(), 0) << "only 8, 16 or 32; anything else fits the width";
}

TEST(HexViewTest, KeysAndClicksMoveTheCursor) {
    ShownView shown(Counting(100000));
    shown.View.SetBytesPerRow(16);
    THexView& view = shown.View;
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    // The last byte and not the place behind it, because the view is read-only.
    EXPECT_EQ(shown.Editing.Cursor(), 99999);
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QTest::keyClick(&view, Qt::Key_Home);
    // 99984 is 6249 * 16, the start of the short last row; Up then goes back exactly 16 bytes.
    EXPECT_EQ(shown.Editing.Cursor(), 99984) << "the row's start";
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(shown.Editing.Cursor(), 99968);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(shown.Editing.Cursor(), 0);
    EXPECT_EQ(view.TopRow(), 0);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(shown.Editing.SelectionEnd() - shown.Editing.SelectionStart(), 2);
    // Without Shift the move drops the two selected bytes.
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_FALSE(shown.Editing.HasSelection());
    EXPECT_GT(view.TopRow(), 0) << "the page scrolled";

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, shown.PointOf(5, THexView::TColumn::Chars));
    // The page has scrolled, so the clicked byte counts from the top row in sight and not from the
    // start of the data.
    EXPECT_EQ(shown.Editing.Cursor(), view.TopRow() * 16 + 5);
    EXPECT_EQ(view.Column(), THexView::TColumn::Chars);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, shown.PointOf(3, THexView::TColumn::Hex));
    EXPECT_EQ(shown.Editing.Cursor(), view.TopRow() * 16 + 3);
    EXPECT_EQ(view.Column(), THexView::TColumn::Hex);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.Column(), THexView::TColumn::Chars);
    EXPECT_TRUE(view.hasFocus()) << "Tab switches the columns, it does not leave the view";

    view.ShowOffset(0x12345);
    EXPECT_EQ(shown.Editing.Cursor(), 0x12345);
    // 0x12345 / 16 is 0x1234, the row that must now lie between the top row and the last one that
    // fits the height.
    const qint64 row = 0x12345 / 16;
    EXPECT_GE(row, view.TopRow());
    EXPECT_LT(row, view.TopRow() + view.viewport()->height() / view.RowHeight());
}

TEST(HexViewTest, TypingEditsInBothColumns) {
    ShownView shown(QByteArray("abcdef"));
    THexView& view = shown.View;
    QSignalSpy changed(&view, &THexView::Changed);
    shown.Editing.SetReadOnly(false);
    // The flag was set on the editing directly, so the view has to be told that it changed.
    view.ReadOnlyChanged();
    QTest::keyClicks(&view, "4");
    EXPECT_TRUE(shown.Editing.LowDigit());
    QTest::keyClicks(&view, "1z2");  // z is not a digit
    // 4 and 1 make 0x41, the letter A; z is ignored; 2 replaces the high half of 'b', 0x62, giving
    // 0x22. The literal is split because "cdef" would otherwise be read as part of the hexadecimal
    // escape.
    EXPECT_EQ(shown.Bytes(), QByteArray("A\x22" "cdef"));
    EXPECT_EQ(shown.Editing.Cursor(), 1) << "the second digit waits on byte 1";
    QTest::keyClick(&view, Qt::Key_Tab);
    // Leaves byte 1 with its second digit still open and goes to byte 2, so X and Y replace c and
    // d.
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClicks(&view, "XY");
    EXPECT_EQ(shown.Bytes(), QByteArray("A\x22XYef"));
    // Switches to inserting, so both plus signs go in before e and the cursor stands on e.
    // Backspace then removes the second plus and Delete removes e.
    QTest::keyClick(&view, Qt::Key_Insert);
    QTest::keyClicks(&view, "++");
    EXPECT_EQ(shown.Bytes(), QByteArray("A\x22XY++ef"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(shown.Bytes(), QByteArray("A\x22XY+f"));
    EXPECT_GE(changed.count(), 6);
}

TEST(HexViewTest, CopyAndPasteThroughTheClipboard) {
    // The length is given because the data contains a zero byte, at which a plain literal would
    // end.
    ShownView shown(QByteArray("AB\x01\x00z", 5));
    THexView& view = shown.View;
    QSignalSpy failed(&view, &THexView::Failed);
    view.SelectAll();
    view.CopyAsHex();
    EXPECT_EQ(QApplication::clipboard()->text(), "41 42 01 00 7A");
    view.CopyAsText();
    // The zero byte is copied as a space, while the byte 01 stays as it is.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf16(u"AB\x01 z"));

    QApplication::clipboard()->setText(QStringLiteral("ff ee"));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown.Bytes(), QByteArray("AB\x01\x00z", 5)) << "read-only: no paste";
    shown.Editing.SetReadOnly(false);
    view.ReadOnlyChanged();
    shown.Editing.MoveTo(1);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    // The text is read as hexadecimal in the hexadecimal column: FF and EE overwrite the two bytes
    // from offset 1, and the cursor ends at 1 + 2 = 3.
    EXPECT_EQ(shown.Bytes(), QByteArray("A\xFF\xEE\x00z", 5));
    EXPECT_EQ(shown.Editing.Cursor(), 3);

    QApplication::clipboard()->setText(QStringLiteral("12 3"));
    view.PasteHex();
    // The text is checked as a whole before anything is written, so even the valid group "12" is
    // not pasted. Positions in the message count from 1, which puts the 3 at position 4.
    EXPECT_EQ(shown.Bytes(), QByteArray("A\xFF\xEE\x00z", 5)) << "a refused paste changes nothing";
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(),
              "Unable to paste as hexadecimal: the group '3' at position 4 has an odd number of digits or none");
}

TEST(HexViewTest, BytesThatCannotBeReadAreDrawnAsUnknownAndToldOnce) {
    // Only the first 16 of the 4096 bytes can be read, so the failure lies within the rows in
    // sight.
    ShownView shown(std::make_unique<TBrokenSource>(4096, 16));
    QSignalSpy failed(&shown.View, &THexView::Failed);
    shown.View.viewport()->repaint();
    // The second paint meets the same unreadable bytes. It must not report them again, or each
    // repaint would bring another message.
    shown.View.viewport()->repaint();
    QApplication::processEvents();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "The disk could not be read");
    // Draws once more after the failure; the check is only that painting still yields an image,
    // not what the image shows.
    const QImage image = shown.View.viewport()->grab().toImage();
    EXPECT_FALSE(image.isNull());
}

}  // namespace
