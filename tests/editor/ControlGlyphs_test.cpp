// Control characters drawn as glyphs of their own: which characters are
// controls, their pictures, and drawings that differ per character and stay
// on one line.
#include "editor/ControlGlyphs.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

TEST(ControlGlyphsTest, ControlsAndTheirPictures) {
    for (const char16_t c : {u'\0', u'\x01', u'\n', u'\r', u'\x1F', u'\x7F', u'\u0081', u'\u009D'})
        EXPECT_TRUE(IsControlCharacter(QChar(c))) << int(c);
    for (const char16_t c : {u' ', u'A', u'\u00A0', u'\u20AC', u'\u2401'}) EXPECT_FALSE(IsControlCharacter(QChar(c)));
    EXPECT_EQ(ControlPicture(QChar(u'\x01')), QChar(u'\u2401'));
    EXPECT_EQ(ControlPicture(QChar(u'\n')), QChar(u'\u240A'));
    EXPECT_EQ(ControlPicture(QChar(u'\x7F')), QChar(u'\u2421'));
    EXPECT_TRUE(ControlPicture(QChar(u'\u0081')).isNull()) << "no picture: drawn as a hex box";
    EXPECT_TRUE(HasControlCharacters(QString::fromUtf16(u"\x05SummaryInformation")));
    EXPECT_FALSE(HasControlCharacters(QStringLiteral("Root Entry")));
}

// `text` drawn in black on white in a 200 x 20 cell.
QImage Drawn(const QString& text) {
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    DrawControlText(&painter, QRect(0, 0, 200, 20), text, Qt::AlignLeft);
    return image;
}

// The columns that hold ink.
int InkedColumns(const QImage& image) {
    int columns = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).lightness() < 160) {
                ++columns;
                break;
            }
    return columns;
}

TEST(ControlGlyphsTest, EveryControlIsVisibleAndItsOwn) {
    // Each pair was drawn alike (or not at all) before.
    const std::pair<char16_t, char16_t> pairs[] = {
        {u'\x01', u'\x05'}, {u'\n', u'\r'}, {u'\u0081', u'\u008D'}, {u'\u008F', u'\u0090'}, {u'\x7F', u'\u009D'}};
    for (const auto& [a, b] : pairs) {
        const QImage first = Drawn(QString(QChar(a)));
        EXPECT_GT(InkedColumns(first), 2) << int(a);
        EXPECT_NE(first, Drawn(QString(QChar(b)))) << int(a) << " and " << int(b);
    }
}

TEST(ControlGlyphsTest, LineBreaksStayOnTheLineBetweenTheText) {
    const QImage plain = Drawn(QStringLiteral("ab"));
    const QImage broken = Drawn(QString::fromUtf16(u"a\r\nb"));
    // Both letters and the two glyphs between them: wider than "ab", one line.
    EXPECT_GT(InkedColumns(broken), InkedColumns(plain) + 4);
}

}  // namespace
