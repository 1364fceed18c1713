/*
 * Checks how ArrayBytes turns a variant array into plain bytes, and how the binary dialog shows
 * such an array. The dialog tests hand WhenModal a callback before they call Execute, because
 * Execute does not return until the dialog is closed; the callback inspects the dialog and then
 * closes it. Arrays are shown read-only, so Execute is expected to return false in these tests.
 */
#include "editor/FormBinary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <vector>

#include "dialog_driver.h"
#include "editor/DecodePanel.h"
#include "editor/HexView.h"
#include "editor/StreamValues.h"
#include "editor/VariantText.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace {

// A VT_ARRAY | VT_UI1 variant holding `bytes`, lower bound `lower`.
struct ByteArray {
    // Creates the array, fills it through a direct pointer and gives up that access again. Access
    // and unaccess have to pair up: access locks the array, a locked array cannot be destroyed,
    // and the close tests below count on starting without a lock.
    explicit ByteArray(const std::vector<unsigned char>& bytes, LONG lower = 0) {
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size()));
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(v.parray);
    }
    // Clearing the variant also destroys the array it owns.
    ~ByteArray() { VariantClear(&v); }
    // A copied variant would point to the same array, and both destructors would destroy it.
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;
    VARIANT v;
};

// Each byte equals its own offset, so a misplaced byte shows at once: Counting(10) gives 00 to 09.
// Beyond 256 the values start again at 00.
std::vector<unsigned char> Counting(int count) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return bytes;
}

TEST(ArrayBytesTest, ReadsBoundsAndElements) {
    // The elements have the indexes 5 and 6 here, yet they must come out as bytes 0 and 1.
    const ByteArray fromFive({0x41, 0x42}, 5);
    EXPECT_EQ(ArrayBytes(fromFive.v), QByteArray("AB"));
    const ByteArray empty({});
    EXPECT_TRUE(ArrayBytes(empty.v).isEmpty());

    VARIANT shorts;
    VariantInit(&shorts);
    shorts.vt = VT_ARRAY | VT_I4;
    shorts.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    // Wider elements are cut to their low byte: 0x141 gives 41, -1 gives FF and 0x7F stays 7F.
    LONG values[] = {0x141, -1, 0x7F};
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(shorts.parray, &i, &values[i]);
    EXPECT_EQ(ArrayBytes(shorts), QByteArray("\x41\xFF\x7F"));
    VariantClear(&shorts);

    // The by-reference variant points to this local pointer, and the array still belongs to
    // fromFive. That is why byRef is not cleared.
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
    // Written out instead of EXPECT_THROW because the message is checked too; FAIL catches the
    // case where nothing is thrown.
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
    // The variant's members share their storage, so the null set through pparray is now read as a
    // null parray.
    nowhere.vt = VT_ARRAY | VT_UI1;
    EXPECT_THROW(ArrayBytes(nowhere), EVariantNotArray);
    // Two dimensions of two elements each: the type is right, but there is no single row of bytes
    // to read.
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
    THexView* view = dialog.List();
    EXPECT_EQ(view->objectName(), "List");
    EXPECT_EQ(view->font().pixelSize(), 13);
    EXPECT_EQ(view->font().family(), "Courier New");
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->BytesPerRowSetting(), 0) << "fits the width";
    EXPECT_EQ(dialog.cbBytesPerRow()->currentText(), "Fit width");
    EXPECT_EQ(dialog.OKBtn()->text(), "&OK");
    EXPECT_TRUE(dialog.OKBtn()->isDefault());
    EXPECT_EQ(dialog.CancelBtn()->text(), "&Cancel");
    EXPECT_FALSE(dialog.CancelBtn()->isEnabled());
    EXPECT_TRUE(dialog.CancelBtn()->isHidden());
    EXPECT_FALSE(dialog.chkEdit()->isEnabled());
    EXPECT_FALSE(dialog.ApplyBtn()->isEnabled());
}

struct CloseCase {
    const char* name;
    // Closes the dialog in the way the case is named after.
    std::function<void(TdlgBinary&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class FormBinaryCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(FormBinaryCloseTest, ShowsRowsAndReturnsFalse) {
    const ByteArray bytes(Counting(10));
    TdlgBinary dialog;
    WhenModal(&dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), "View Binary");
        // Choosing eight bytes per row makes the layout independent of font and window width: ten
        // bytes give one row of eight and one of two.
        dialog.cbBytesPerRow()->setCurrentIndex(1);
        THexView* view = dialog.List();
        ASSERT_EQ(view->BytesPerRow(), 8);
        ASSERT_EQ(view->RowCount(), 2);
        // A row has three texts: the offset in six hexadecimal digits, the bytes, and the
        // characters. Byte 00 appears as a space, while 01 to 07 keep their own character codes.
        EXPECT_EQ(view->RowTexts(0), (QStringList{"000000", "00 01 02 03 04 05 06 07 ", QString::fromUtf16(u" \x01\x02\x03\x04\x05\x06\x07")}));
        EXPECT_EQ(view->RowTexts(1), (QStringList{"000008", "08 09 ", QString::fromUtf16(u"\x08\x09")}));
        // Asking for a row past the end gives an empty list.
        EXPECT_TRUE(view->RowTexts(2).isEmpty());
        EXPECT_FALSE(dialog.chkEdit()->isEnabled()) << "an array is shown only";
        GetParam().close(dialog);
    });
    EXPECT_FALSE(dialog.Execute(bytes.v));
    SAFEARRAY* array = bytes.v.parray;
    EXPECT_EQ(SafeArrayLock(array), S_OK) << "the view left its lock";
    // The lock taken just above accounts for the 1, so the count was 0 when Execute returned. A
    // lock kept by the dialog would make it 2.
    EXPECT_EQ(array->cLocks, 1u);
    SafeArrayUnlock(array);
}

// The keys go to the hex view, not to the dialog, so these cases also check that the view lets
// Return and Escape through.
INSTANTIATE_TEST_SUITE_P(
    Ways, FormBinaryCloseTest,
    ::testing::Values(CloseCase{"ClickOK", [](TdlgBinary& d) { QTest::mouseClick(d.OKBtn(), Qt::LeftButton); }},
                      CloseCase{"Enter", [](TdlgBinary& d) { QTest::keyClick(d.List(), Qt::Key_Return); }},
                      CloseCase{"Escape", [](TdlgBinary& d) { QTest::keyClick(d.List(), Qt::Key_Escape); }},
                      CloseCase{"CloseWindow", [](TdlgBinary& d) { CloseByTitleBar(&d); }}),
    [](const auto& info) { return std::string(info.param.name); });

// One dialog is executed twice, so the second array has to replace the empty first one. Its lower
// bound of 5 must not show in the offsets.
TEST(FormBinaryTest, EmptyArrayShowsNoRowsAndArraysFromFiveStartAtZero) {
    const ByteArray empty({});
    const ByteArray fromFive({0x41, 0x42}, 5);
    TdlgBinary dialog;
    WhenModal(&dialog, [&] {
        EXPECT_EQ(dialog.List()->RowCount(), 0);
        dialog.accept();
    });
    EXPECT_FALSE(dialog.Execute(empty.v));
    WhenModal(&dialog, [&] {
        EXPECT_EQ(dialog.List()->RowTexts(0).value(0), "000000");
        EXPECT_EQ(dialog.List()->RowTexts(0).value(2), "AB");
        dialog.accept();
    });
    EXPECT_FALSE(dialog.Execute(fromFive.v));
}

// The decode panel and the status line follow the cursor; the byte order
// box reads the same bytes the other way.
TEST(FormBinaryTest, DecodePanelFollowsTheCursor) {
    const ByteArray bytes({0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF});
    TdlgBinary dialog;
    WhenModal(&dialog, [&] {
        THexView* view = dialog.List();
        QTreeWidget* values = dialog.Decode()->Values();
        // Looks up a row by the name in column 0 and returns the value in column 1. A missing row
        // gives its own text, so it cannot pass for a row whose value is empty.
        const auto value = [&](const char* name) {
            const QList<QTreeWidgetItem*> found = values->findItems(QString::fromLatin1(name), Qt::MatchExactly, 0);
            return found.isEmpty() ? QStringLiteral("(no row)") : found.first()->text(1);
        };
        // At offset 0 the bytes 00 01 00 00, lowest first, make 256; one step to the right, 01 00
        // 00 00 make 1.
        EXPECT_EQ(value("UInt32"), "256");
        QTest::keyClick(view, Qt::Key_Right);
        EXPECT_EQ(value("UInt32"), "1");
        EXPECT_EQ(dialog.lblStatus()->text(), "Offset 1 (1) of 7 bytes \u2013 read-only");
        // The same four bytes read highest first: 01 00 00 00 is 16777216. The cursor stays where
        // it is.
        dialog.Decode()->cbOrder()->setCurrentIndex(1);
        EXPECT_EQ(value("UInt32"), "16777216");
        // The cursor lands on the last byte, FF, which is -1 as a signed byte. A 16-bit value
        // needs two bytes, so its row stays but is empty.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(value("Int8"), "-1");
        EXPECT_EQ(value("Int16"), "") << "one byte left";
        // The refused digit replaces the offset text in the status line with the reason.
        TypeText(view, QStringLiteral("4"));
        EXPECT_EQ(dialog.lblStatus()->text(), "The bytes are read-only");
        dialog.accept();
    });
    EXPECT_FALSE(dialog.Execute(bytes.v));
}


}  // namespace
