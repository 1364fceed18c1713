/*
 * Paints the editor's icons in code instead of loading them from picture files. MakeImages fills a
 * list from a few basic shapes, some of them overlaid with a badge, and EditorImage hands its
 * entries out by index. ProgramIcon stands apart from the list and paints its picture anew on each
 * call, once for each size.
 */
#include "editor/EditorImages.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

constexpr int kSize = 16;

// A rounded tile of `color` with one or two letters, for the value commands.
QIcon LetterTile(const QString& letters, const QColor& color) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color.darker(140));
    painter.setBrush(color);
    // The half-pixel offsets put the one-pixel outline on pixel centres: the path runs from 0.5 to
    // 15.5, so the stroke covers 0 to 16 and nothing is cut off.
    painter.drawRoundedRect(QRectF(0.5, 0.5, kSize - 1, kSize - 1), 3, 3);
    QFont font = painter.font();
    // Two letters at 11 pixels would crowd the 16-pixel tile, so "Hx" is drawn at 8.
    font.setPixelSize(letters.size() > 1 ? 8 : 11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, letters);
    return QIcon(pixmap);
}

// `base` with a small badge (plus, cross or pencil) in its lower right corner.
QIcon Badged(const QIcon& base, QChar badge, const QColor& color) {
    QPixmap pixmap = base.pixmap(kSize, kSize);
    // A base icon without a picture gives a null pixmap, which cannot be painted on; the badge
    // then stands alone on a transparent square.
    if (pixmap.isNull()) {
        pixmap = QPixmap(kSize, kSize);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The disc spans 7.5 to 15.5, so its centre is 11.5, the point the strokes below are measured
    // from. The longest of them end 2.5 right and 2.5 down or up, about 3.5 from the centre and
    // within the radius of 4.
    painter.drawEllipse(QRectF(7.5, 7.5, 8, 8));
    painter.setPen(QPen(Qt::white, 1.5));
    const QPointF c(11.5, 11.5);
    if (badge == u'+') {
        painter.drawLine(c + QPointF(-2.5, 0), c + QPointF(2.5, 0));
        painter.drawLine(c + QPointF(0, -2.5), c + QPointF(0, 2.5));
    } else if (badge == u'^') {
        // An arrow pointing up: the shaft, then two strokes that meet at its tip, since y grows
        // downwards.
        painter.drawLine(c + QPointF(0, 2.5), c + QPointF(0, -2.5));
        painter.drawLine(c + QPointF(-2.2, -0.3), c + QPointF(0, -2.5));
        painter.drawLine(c + QPointF(2.2, -0.3), c + QPointF(0, -2.5));
    } else if (badge == u'x') {
        painter.drawLine(c + QPointF(-2, -2), c + QPointF(2, 2));
        painter.drawLine(c + QPointF(-2, 2), c + QPointF(2, -2));
    } else {
        // Every other badge character ends here and gives the slanting stroke; the callers pass
        // '/' for it.
        painter.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
    }
    return QIcon(pixmap);
}

// A picture drawn by `draw` on a transparent 16 x 16 pixmap. Every picture
// has a filled body inside a dark outline, so that it shows on light and
// dark palettes alike.
template <typename Draw>
QIcon Drawn(Draw draw) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Called before Drawn returns, so a lambda passed in may capture its caller's locals by
    // reference, as Round does.
    draw(painter);
    return QIcon(pixmap);
}

const QColor kOutline(0x3a, 0x3a, 0x3a);

QIcon Folder(bool open) {
    return Drawn([open](QPainter& p) {
        p.setPen(QPen(QColor(0x7a, 0x5a, 0x10), 1));
        p.setBrush(QColor(0xe8, 0xb9, 0x4a));
        p.drawPolygon(QPolygonF({{1.5, 3.5}, {6.5, 3.5}, {8, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}}));
        // The front flap is painted over the finished folder, so the order matters: it hides the
        // lower part of the back and leaves the tab showing.
        if (open) {
            p.setBrush(QColor(0xf6, 0xd8, 0x8a));
            p.drawPolygon(QPolygonF({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
        }
    });
}

QIcon Page() {
    return Drawn([](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(QColor(0xfa, 0xfa, 0xfa));
        p.drawPolygon(QPolygonF({{3.5, 1.5}, {10, 1.5}, {12.5, 4}, {12.5, 14.5}, {3.5, 14.5}}));
        // The fold of the cut corner, drawn over the page while the dark outline pen is still set.
        p.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}}));
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
        for (const double y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    });
}

QIcon Disk() {
    return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(0x1f, 0x3f, 0x66), 1));
        p.setBrush(QColor(0x3a, 0x6e, 0xa5));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
        // The two light areas lie on the body and have to follow it; the blue outline pen stays in
        // use for them.
        p.setBrush(QColor(0xf0, 0xf0, 0xf0));
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
    });
}

QIcon Round(const QString& letter, const QColor& color) {
    return Drawn([&](QPainter& p) {
        p.setPen(QPen(color.darker(160), 1));
        p.setBrush(color);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        QFont font = p.font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, letter);
    });
}

QList<QIcon> MakeImages() {
    const QIcon folder = Folder(false);
    const QIcon folderOpen = Folder(true);
    const QIcon file = Page();
    const QColor add(0x2e, 0x8b, 0x3d);
    const QColor remove(0xc0, 0x39, 0x2b);
    const QColor rename(0x1f, 0x5f, 0xa8);
    // Starts as kImageCount null icons, and the entries are then set by position. The count must
    // be at least 23, as the last index used is 22; an index not set here, such as 2, stays a null
    // icon.
    QList<QIcon> images(kImageCount);
    images[0] = folder;
    images[1] = folderOpen;
    images[3] = file;
    images[4] = Badged(file, u'+', add);
    images[5] = Badged(folderOpen, u'^', QColor(0x1f, 0x5f, 0xa8));
    images[6] = Disk();
    // The same cross as at 13, in grey instead of red, so that the two can be told apart.
    images[7] = Badged(file, u'x', QColor(0x70, 0x70, 0x70));
    images[8] = LetterTile(QStringLiteral("X"), QColor(0x80, 0x80, 0x80));
    images[9] = Round(QStringLiteral("?"), QColor(0x1f, 0x5f, 0xa8));
    images[10] = Badged(folder, u'+', add);
    images[11] = Badged(folder, u'x', remove);
    images[12] = Badged(file, u'+', add);
    images[13] = Badged(file, u'x', remove);
    images[14] = LetterTile(QStringLiteral("B"), QColor(0x6a, 0x4c, 0x93));
    images[15] = LetterTile(QStringLiteral("L"), QColor(0x1f, 0x77, 0xb4));
    images[16] = LetterTile(QStringLiteral("D"), QColor(0x17, 0xa2, 0xb8));
    images[17] = LetterTile(QStringLiteral("S"), QColor(0x2c, 0xa0, 0x2c));
    images[18] = LetterTile(QStringLiteral("V"), QColor(0xd6, 0x7d, 0x0e));
    images[19] = LetterTile(QStringLiteral("Hx"), QColor(0x55, 0x55, 0x55));
    images[20] = Badged(folder, u'/', rename);
    images[21] = Badged(file, u'/', rename);
    images[22] = LetterTile(QStringLiteral("O"), QColor(0x70, 0x70, 0x70));
    return images;
}

}  // namespace

QIcon EditorImage(int index) {
    // Built on the first call and kept for the rest of the run. That call has to come after the
    // application object exists, because QPixmap needs it.
    static const QList<QIcon> images = MakeImages();
    // An index outside the list gives a null icon instead of an invalid access.
    if (index < 0 || index >= images.size()) return {};
    return images[index];
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing below uses a 64 x 64 grid whatever the size. At 16 the factor is 0.25, so
        // the pen of width 2 comes out half a pixel wide.
        painter.scale(size / 64.0, size / 64.0);
        painter.setPen(QPen(QColor(0x1b, 0x3a, 0x5c), 2));
        painter.setBrush(QColor(0xf4, 0xf1, 0xe8));
        painter.drawRoundedRect(QRectF(8, 4, 48, 56), 4, 4);
        painter.setBrush(QColor(0xe0, 0xa8, 0x2e));
        painter.drawRect(QRectF(16, 14, 14, 10));
        painter.setBrush(QColor(0x3a, 0x7c, 0xc0));
        painter.drawRect(QRectF(24, 32, 24, 7));
        painter.drawRect(QRectF(24, 44, 24, 7));
        painter.setPen(QPen(QColor(0x1b, 0x3a, 0x5c), 2));
        // A trunk runs down from the bottom of the upper box at y 24, and the branches at 36 and
        // 48 reach the left edges of the two bars at x 24.
        painter.drawLine(QPointF(20, 24), QPointF(20, 48));
        painter.drawLine(QPointF(20, 36), QPointF(24, 36));
        painter.drawLine(QPointF(20, 48), QPointF(24, 48));
        // With a pixmap for each size the icon can supply a sharp picture where a single one would
        // have to be scaled.
        icon.addPixmap(pixmap);
    }
    return icon;
}
