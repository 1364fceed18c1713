#include "editor/FormBinary.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <gtest/gtest.h>
#include <vector>

#include "dialog_driver.h"
#include "editor/BinaryList.h"
#include "editor/BinaryRows.h"
#include "editor/StreamValues.h"
#include "editor/VariantText.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace {

// A VT_ARRAY | VT_UI1 variant holding `bytes`, lower bound `lower`.
struct ByteArray {
    explicit ByteArray(const std::vector<unsigned char>& bytes, LONG lower = 0) {
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size()));
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(v.parray);
    }
    ~ByteArray() { VariantClear(&v); }
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;
    VARIANT v;
};

std::vector<unsigned char> Counting(int count) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return bytes;
}

QStringList Row(const TBinaryRows& rows, int row) {
    QStringList cells;
    for (int column = 0; column < rows.columnCount(); ++column) cells << rows.index(row, column).data().toString();
    return cells;
}

TEST(BinaryRowsTest, FormatsCells) {
    EXPECT_EQ(BinaryAddress(0), "000000");
    EXPECT_EQ(BinaryAddress(0x10), "000010");
    EXPECT_EQ(BinaryAddress(0xABCDEF), "ABCDEF");
    EXPECT_EQ(BinaryAddress(0x1000000), "1000000");
    const char bytes[] = {0x00, 0x1F, 0x41, 0x42, 0x43, 0x7F, static_cast<char>(0x80), static_cast<char>(0xFF)};
    EXPECT_EQ(BinaryHexText(bytes, 8), "00 1F 41 42 43 7F 80 FF ");
    // Control characters stay themselves: the list draws each as its glyph.
    EXPECT_EQ(BinaryCharText(bytes, 8), QString::fromUtf16(u" \x1F" u"ABC\x7F\u20AC\u00FF"));
    const char undefined[] = {static_cast<char>(0x81), static_cast<char>(0x8D), static_cast<char>(0x8F),
                              static_cast<char>(0x90), static_cast<char>(0x9D), '\n', '\t', static_cast<char>(0xA0)};
    EXPECT_EQ(BinaryCharText(undefined, 8), QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D\n\t\u00A0"));
}

// The rows of arrays of 0, 1, 7, 8, 9 and 100,000 bytes.
struct SizeCase {
    const char* name;
    int size;
    int expectedRows;
    QStringList expectedLastRow;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class BinaryRowsSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BinaryRowsSizeTest, OneRowPerEightBytes) {
    const SizeCase& c = GetParam();
    const std::vector<unsigned char> bytes = Counting(c.size);
    TBinaryRows rows;
    rows.SetBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()), c.size));
    ASSERT_EQ(rows.rowCount(), c.expectedRows);
    EXPECT_EQ(rows.columnCount(), 3);
    if (c.expectedRows > 0) {
        EXPECT_EQ(Row(rows, c.expectedRows - 1), c.expectedLastRow);
    }
    EXPECT_FALSE(rows.index(c.expectedRows, 0).data().isValid()) << "no row past the end";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BinaryRowsSizeTest,
    ::testing::Values(SizeCase{"Empty", 0, 0, {}},
                      SizeCase{"OneByte", 1, 1, {"000000", "00 ", " "}},
                      SizeCase{"SevenBytes", 7, 1, {"000000", "00 01 02 03 04 05 06 ", QString::fromUtf16(u" \x01\x02\x03\x04\x05\x06")}},
                      SizeCase{"EightBytes", 8, 1, {"000000", "00 01 02 03 04 05 06 07 ", QString::fromUtf16(u" \x01\x02\x03\x04\x05\x06\x07")}},
                      SizeCase{"NineBytes", 9, 2, {"000008", "08 ", QString::fromUtf16(u"\x08")}},
                      SizeCase{"HundredThousandBytes", 100000, 12500,
                               {"018698", "98 99 9A 9B 9C 9D 9E 9F ",
                                QString::fromUtf16(u"\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryRowsTest, HeadersAndNoEditing) {
    TBinaryRows rows;
    EXPECT_EQ(rows.headerData(0, Qt::Horizontal), "Address");
    EXPECT_EQ(rows.headerData(1, Qt::Horizontal), "Hex Data");
    EXPECT_EQ(rows.headerData(2, Qt::Horizontal), "Char Data");
    rows.SetBytes(QByteArray("ab"));
    EXPECT_FALSE(rows.flags(rows.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(ArrayBytesTest, ReadsBoundsAndElements) {
    const ByteArray fromFive({0x41, 0x42}, 5);
    EXPECT_EQ(ArrayBytes(fromFive.v), QByteArray("AB"));
    const ByteArray empty({});
    EXPECT_TRUE(ArrayBytes(empty.v).isEmpty());

    VARIANT shorts;
    VariantInit(&shorts);
    shorts.vt = VT_ARRAY | VT_I4;
    shorts.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    LONG values[] = {0x141, -1, 0x7F};
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(shorts.parray, &i, &values[i]);
    EXPECT_EQ(ArrayBytes(shorts), QByteArray("\x41\xFF\x7F"));
    VariantClear(&shorts);

    SAFEARRAY* array = fromFive.v.parray;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byRef.pparray = &array;
    EXPECT_EQ(ArrayBytes(byRef), QByteArray("AB"));
}

TEST(ArrayBytesTest, RefusesWhatIsNotAnArray) {
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    try {
        ArrayBytes(number);
        FAIL() << "no error";
    } catch (const EVariantNotArray& error) {
        EXPECT_STREQ(error.what(), "Variant is not an array");
    }
    VARIANT nowhere;
    VariantInit(&nowhere);
    nowhere.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    nowhere.pparray = nullptr;
    EXPECT_THROW(ArrayBytes(nowhere), EVariantNotArray);
    nowhere.vt = VT_ARRAY | VT_UI1;
    EXPECT_THROW(ArrayBytes(nowhere), EVariantNotArray);
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    VARIANT square;
    VariantInit(&square);
    square.vt = VT_ARRAY | VT_UI1;
    square.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    EXPECT_THROW(ArrayBytes(square), EVariantError);
    VariantClear(&square);
}

TEST(FormBinaryTest, NewDialogAsLaidOut) {
    TdlgBinary dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Binary");
    TBinaryList* list = dialog.List();
    EXPECT_EQ(list->objectName(), "List");
    EXPECT_EQ(list->font().pixelSize(), 13);
    EXPECT_EQ(list->font().family(), "Courier New");
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_FALSE(list->horizontalHeader()->sectionsClickable());
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 72);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 210);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(2), 90);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dialog.OKBtn()->text(), "&OK");
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_EQ(dialog.CancelBtn()->text(), "&Cancel");
    EXPECT_FALSE(dialog.CancelBtn()->isEnabled());
    EXPECT_TRUE(dialog.CancelBtn()->isHidden());
}

struct CloseCase {
    const char* name;
    std::function<void(TdlgBinary&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class FormBinaryCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(FormBinaryCloseTest, ShowsRowsAndReturnsFalse) {
    const ByteArray bytes(Counting(10));
    TdlgBinary dialog;
    WhenModal(&dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), "View Binary");
        const TBinaryRows& rows = *dialog.Rows();
        ASSERT_EQ(rows.rowCount(), 2);
        EXPECT_EQ(Row(rows, 0), (QStringList{"000000", "00 01 02 03 04 05 06 07 ", QString::fromUtf16(u" \x01\x02\x03\x04\x05\x06\x07")}));
        EXPECT_EQ(Row(rows, 1), (QStringList{"000008", "08 09 ", QString::fromUtf16(u"\x08\x09")}));
        TBinaryList* list = dialog.List();
        // Filling the rows kept the widths of the other two columns.
        EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 72);
        EXPECT_EQ(list->horizontalHeader()->sectionSize(2), 90);
        const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        EXPECT_EQ(list->horizontalHeader()->sectionSize(1), list->contentsRect().width() - 72 - 90 - scrollBar);
        GetParam().close(dialog);
    });
    EXPECT_FALSE(dialog.Execute(bytes.v));
    SAFEARRAY* array = bytes.v.parray;
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayLock(array), S_OK) << "the view left its lock";
    EXPECT_EQ(array->cLocks, 1u);
    SafeArrayUnlock(array);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FormBinaryCloseTest,
    ::testing::Values(CloseCase{"ClickOK", [](TdlgBinary& d) { QTest::mouseClick(d.OKBtn(), Qt::LeftButton); }},
                      CloseCase{"Enter", [](TdlgBinary& d) { QTest::keyClick(d.List(), Qt::Key_Return); }},
                      CloseCase{"Escape", [](TdlgBinary& d) { QTest::keyClick(d.List(), Qt::Key_Escape); }},
                      CloseCase{"CloseWindow", [](TdlgBinary& d) { CloseByTitleBar(&d); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormBinaryTest, LargeArrayScrollsToLastRow) {
    const ByteArray bytes(Counting(100000));
    TdlgBinary dialog;
    WhenModal(&dialog, [&] {
        TBinaryList* list = dialog.List();
        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(list->currentRow(), 12499);
        EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        const int top = list->verticalScrollBar()->value();
        EXPECT_EQ(list->rowAt((12499 - top) * list->rowHeight()), 12499);
        EXPECT_LE((12499 - top + 1) * list->rowHeight(), list->viewport()->height()) << "the last row is whole in view";
        EXPECT_GT((12499 - top + 2) * list->rowHeight(), list->viewport()->height()) << "and the list scrolled to it";
        EXPECT_EQ(list->rowAt(list->viewport()->height() + list->rowHeight()), -1);
        // Back up a row, a page and to the top; a click selects the row under it.
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(list->currentRow(), 12498);
        QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(list->verticalScrollBar()->value(), 0);
        QTest::keyClick(list, Qt::Key_PageDown);
        const int page = list->viewport()->height() / list->rowHeight();
        EXPECT_EQ(list->currentRow(), page);
        EXPECT_GE(list->rowAt(0), 1) << "the list scrolled";
        EXPECT_LE((page - list->verticalScrollBar()->value() + 1) * list->rowHeight(), list->viewport()->height())
            << "the page's new row is whole in view";
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->rowHeight() * 2 + 1));
        EXPECT_EQ(list->currentRow(), list->verticalScrollBar()->value() + 2);
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_FALSE(dialog.Execute(bytes.v));
}

}  // namespace
