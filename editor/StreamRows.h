// What the stream list shows and how it orders its rows, apart from the
// widgets: the size text, how many bytes the preview reads, the two preview
// texts, and the comparisons behind sorting by a column.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/base/types.h"

// Bytes the preview shows at most.
inline constexpr int kPreviewBytes = 100;

// Bytes the binary view shows at most: what one read of the library can
// give, its count being a signed 32-bit number.
inline constexpr quint32 kMaxViewBytes = 0x7FFFFFFF;

// An element record's size as the stream's length: the record's 32-bit
// field read as unsigned, so a stream of 2 GiB or more keeps its real size.
quint32 StreamLength(LONG recordSize);

// "1234 b" for a length of 1234.
QString SizeText(quint32 length);

// How many bytes the preview reads (never negative, at most kPreviewBytes)
// and whether the preview is cut (the stream is longer than that).
struct TPreviewRange {
    int Count;
    bool Cut;
};
TPreviewRange PreviewRange(quint32 length);

// The hexadecimal and character previews of `bytes`: two upper-case digits
// and a space per byte; one Windows-1252 character per byte, a 0 byte shown
// as a space and every other byte as it is. A cut preview ends in "..." in
// both texts.
struct TPreviewTexts {
    QString Hex;
    QString Chars;
};
TPreviewTexts PreviewTexts(const QByteArray& bytes, bool cut);

// Ordinal comparison of two texts (negative, 0 or positive): character by
// character, a character of Windows-1252 counting as its byte value and any
// other as 256 plus its code point, so Windows-1252 texts order exactly as
// their bytes do and every other character comes after all of them, by code
// point; a text that is a prefix of the other comes first. Case-sensitive.
int CompareOrdinal(const QString& a, const QString& b);

// Compares two size texts ("9 b", "10 b") by their numbers: -1, 0 or 1.
int CompareSizeTexts(const QString& a, const QString& b);
