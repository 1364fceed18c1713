/*
 * Lays a text out as a row of pieces, then paints them from left to right on one baseline.
 * Ordinary characters are gathered into runs, and each control character ends the run and becomes
 * a piece of its own. Every width is measured before anything is painted, because the total
 * decides where a right-aligned or centred row starts.
 */
#include "editor/ControlGlyphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

bool IsControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool HasControlCharacters(const QString& text) {
    for (const QChar c : text)
        if (IsControlCharacter(c)) return true;
    return false;
}

QChar ControlPicture(QChar c) {
    const char16_t u = c.unicode();
    // The pictures stand in the order of the codes, so 0x05 gives U+2405.
    if (u < 0x20) return QChar(static_cast<char16_t>(0x2400 + u));
    if (u == 0x7F) return QChar(u'\u2421');
    return QChar();
}

namespace {

// One piece of a line: plain text, or one control character.
struct TPiece {
    QString Text;  // what is drawn: the text, the picture or the two digits
    bool Box;      // a hex box
    int Width;
};

// Padded to two digits, so 0x05 would give "05" and 0x9D gives "9D".
QString HexDigits(QChar c) { return QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

void DrawControlText(QPainter* painter, const QRect& rect, const QString& text, Qt::Alignment alignment) {
    const QFontMetrics metrics(painter->font());
    QFont small = painter->font();
    // A line height of 22 gives digits of 10 pixels; a height of 11 would give 5 and is raised to
    // 6.
    small.setPixelSize(std::max(6, metrics.height() * 5 / 11));
    const QFontMetrics smallMetrics(small);

    std::vector<TPiece> pieces;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        pieces.push_back({run, false, metrics.horizontalAdvance(run)});
        run.clear();
    };
    for (const QChar c : text) {
        if (!IsControlCharacter(c)) {
            run += c;
            continue;
        }
        // The run gathered so far has to go in first, or the control character would be drawn
        // ahead of the text before it.
        flush();
        const QChar picture = ControlPicture(c);
        if (!picture.isNull() && metrics.inFont(picture)) {
            pieces.push_back({QString(picture), false, metrics.horizontalAdvance(picture)});
        } else {
            const QString digits = HexDigits(c);
            // The four extra pixels are, on each side of the digits, one for the box's frame and
            // one for the gap to the next piece.
            pieces.push_back({digits, true, smallMetrics.horizontalAdvance(digits) + 4});
        }
    }
    flush();

    int total = 0;
    for (const TPiece& piece : pieces) total += piece.Width;
    int x = rect.left();
    if (alignment & Qt::AlignRight) {
        // QRect::right() is the last column inside, hence the + 1: with left 10, width 100 and
        // total 30, x is 80 and the row ends at column 109. A text wider than the rectangle starts
        // left of it and loses its beginning to the clip.
        x = rect.right() + 1 - total;
    } else if (alignment & Qt::AlignHCenter) {
        x = rect.left() + (rect.width() - total) / 2;
    }
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    const int baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    for (const TPiece& piece : pieces) {
        if (x > rect.right()) break;
        if (!piece.Box) {
            painter->drawText(QPoint(x, baseline), piece.Text);
        } else {
            const QFont normal = painter->font();
            const int boxHeight = std::min(rect.height(), metrics.height()) - 2;
            const QRect box(x + 1, rect.top() + (rect.height() - boxHeight) / 2, piece.Width - 2, boxHeight);
            const QPen pen = painter->pen();
            QColor frame = pen.color();
            frame.setAlphaF(0.6);
            painter->setPen(frame);
            painter->drawRect(box.adjusted(0, 0, -1, -1));
            painter->setPen(pen);
            painter->setFont(small);
            painter->drawText(box, Qt::AlignCenter, piece.Text);
            // The next piece may be plain text, which was measured with the normal font and must
            // be drawn with it.
            painter->setFont(normal);
        }
        x += piece.Width;
    }
    painter->restore();
}
