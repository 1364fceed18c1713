/*
 * Turns lengths and bytes into the list's texts and compares such texts for sorting, with no
 * widget involved.
 */
#include "editor/StreamRows.h"

#include "platform/text/ansi.h"

quint32 StreamLength(LONG recordSize) { return static_cast<quint32>(recordSize); }

QString SizeText(quint32 length) { return QString::number(length) + QStringLiteral(" b"); }

// A length of 100 gives 100 bytes uncut; 101 gives 100 bytes and a cut.
TPreviewRange PreviewRange(quint32 length) {
    if (length > static_cast<quint32>(kPreviewBytes)) return {kPreviewBytes, true};
    return {static_cast<int>(length), false};
}

TPreviewTexts PreviewTexts(const QByteArray& bytes, bool cut) {
    static const char kDigits[] = "0123456789ABCDEF";
    TPreviewTexts texts;
    texts.Hex.reserve(bytes.size() * 3 + 3);
    texts.Chars.reserve(bytes.size() + 3);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        texts.Hex += QChar(kDigits[b >> 4]);
        texts.Hex += QChar(kDigits[b & 0xF]);
        texts.Hex += u' ';
        // Bytes 41 00 become "41 00 " and "A ".
        texts.Chars += b == 0 ? QChar(u' ') : QChar(AnsiCharToWide(b));
    }
    if (cut) {
        texts.Hex += QStringLiteral("...");
        texts.Chars += QStringLiteral("...");
    }
    return texts;
}

namespace {

// The ordering key of one character (a surrogate pair counts as one).
char32_t OrdinalKey(const QString& text, qsizetype* i) {
    const QChar ch = text[*i];
    if (ch.isHighSurrogate() && *i + 1 < text.size() && text[*i + 1].isLowSurrogate()) {
        // Both halves are consumed as one code point, so U+1F600 gets the key 0x1F700.
        const char32_t code = QChar::surrogateToUcs4(ch, text[*i + 1]);
        *i += 2;
        return 0x100 + code;
    }
    *i += 1;
    char ansi = 0;
    // The euro sign, U+20AC, is byte 0x80 in Windows-1252 and so sorts before U+00E9, byte 0xE9.
    if (WideCharToAnsi(ch.unicode(), &ansi)) return static_cast<unsigned char>(ansi);
    return 0x100 + ch.unicode();
}

}  // namespace

int CompareOrdinal(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ka = OrdinalKey(a, &i);
        const char32_t kb = OrdinalKey(b, &j);
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int CompareSizeTexts(const QString& a, const QString& b) {
    // Removes " b" before parsing. An empty text, as a row with an unknown size has, parses as 0
    // and equals "0 b".
    const qulonglong na = a.left(a.size() - 2).toULongLong();
    const qulonglong nb = b.left(b.size() - 2).toULongLong();
    return na < nb ? -1 : (na > nb ? 1 : 0);
}
