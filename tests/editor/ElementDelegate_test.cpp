// The views' delegate without showing a window: only the name column is
// edited, a confirmed text goes to the handler and not into the item, and a
// name with control characters is drawn with its glyphs on one line.
#include "editor/ElementDelegate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTreeWidget>
#include <memory>

namespace {

struct DelegateTest : ::testing::Test {
    DelegateTest() {
        View.setColumnCount(2);
        Item = new QTreeWidgetItem(&View, QStringList{QStringLiteral("old"), QStringLiteral("4 b")});
        Delegate = new TElementDelegate(&View, [this](QTreeWidgetItem* item, const QString& text) {
            Edited = item;
            Text = text;
        });
        View.setItemDelegate(Delegate);
    }
    QTreeWidget View;
    QTreeWidgetItem* Item;
    TElementDelegate* Delegate;
    QTreeWidgetItem* Edited = nullptr;
    QString Text;
};

TEST_F(DelegateTest, OnlyTheNameColumnHasAnEditor) {
    QWidget parent;
    const std::unique_ptr<QWidget> name(Delegate->createEditor(&parent, {}, View.model()->index(0, 0)));
    EXPECT_NE(qobject_cast<QLineEdit*>(name.get()), nullptr);
    EXPECT_EQ(Delegate->createEditor(&parent, {}, View.model()->index(0, 1)), nullptr);
}

TEST_F(DelegateTest, AConfirmedTextGoesToTheHandlerNotIntoTheItem) {
    QLineEdit editor;
    editor.setText(QStringLiteral("new"));
    Delegate->setModelData(&editor, View.model(), View.model()->index(0, 0));
    EXPECT_EQ(Edited, Item);
    EXPECT_EQ(Text, QStringLiteral("new"));
    EXPECT_EQ(Item->text(0), QStringLiteral("old"));
}

// The view drawn with the item named `name`.
QImage Painted(QTreeWidget* view, const QString& name) {
    view->topLevelItem(0)->setText(0, name);
    view->resize(240, 80);
    return view->viewport()->grab().toImage();
}

TEST_F(DelegateTest, ControlCharactersAreDrawnEachAsItsOwnGlyph) {
    const QImage one = Painted(&View, QString::fromUtf16(u"\x01Name"));
    const QImage five = Painted(&View, QString::fromUtf16(u"\x05Name"));
    const QImage plain = Painted(&View, QStringLiteral("Name"));
    EXPECT_NE(one, five) << "two control characters look alike";
    EXPECT_NE(one, plain) << "the control character is not drawn";
    // A line feed is drawn as a glyph of its own, not dropped or broken.
    const QImage feed = Painted(&View, QString::fromUtf16(u"a\nb"));
    EXPECT_NE(feed, Painted(&View, QStringLiteral("ab")));
}

}  // namespace
