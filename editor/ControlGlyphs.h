// How the views draw texts that hold control characters (names such as
// "\x05SummaryInformation", the character previews, the binary view's
// characters): each control character as one glyph one cell high, its own
// for every character, never a line break or an invisible mark. A C0
// control (U+0000 to U+001F) or DEL (U+007F) is drawn as its control
// picture (U+2400 to U+241F, U+2421) when the font has that picture; a C1
// control (U+0080 to U+009F, which is what the five bytes Windows-1252
// leaves undefined, 81 8D 8F 90 9D, become), or any control whose picture
// the font lacks, as a small box holding its two hexadecimal digits. The
// texts themselves keep their characters.
#pragma once

#include <QChar>
#include <QRect>
#include <QString>

class QPainter;

bool IsControlCharacter(QChar c);
bool HasControlCharacters(const QString& text);

// The control picture of `c` (U+2400 + c for C0, U+2421 for DEL); a null
// QChar for any other character.
QChar ControlPicture(QChar c);

// Draws `text` on one line in `rect` with the painter's font and pen,
// aligned by the horizontal part of `alignment` and centred vertically,
// clipped to `rect`; control characters as described above.
void DrawControlText(QPainter* painter, const QRect& rect, const QString& text, Qt::Alignment alignment);
