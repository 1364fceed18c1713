/*
 * Converts between bytes and the texts of a hexadecimal view. The Binary functions format and
 * cannot refuse their input; the Parse functions read what a user typed or pasted and throw
 * EEditorError on the first thing they cannot accept, so a caller gets a whole result or none.
 */
#include "editor/BinaryRows.h"

#include <cctype>

#include "editor/OleError.h"
#include "platform/text/ansi.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

QString BinaryAddress(qint64 offset) {
    return QStringLiteral("%1").arg(offset, 6, 16, QLatin1Char('0')).toUpper();
}

QString BinaryHexText(const char* bytes, int count) {
    QString text(count * 3, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < count; ++i) {
        // Unsigned, because a negative char such as 0xFF would shift to a negative index into
        // kHexDigits.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *out++ = QLatin1Char(kHexDigits[byte >> 4]);
        *out++ = QLatin1Char(kHexDigits[byte & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    return text;
}

QString BinaryCharText(const char* bytes, int count) {
    QString text(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[i] = byte == 0 ? QChar(u' ') : QChar(AnsiCharToWide(byte));
    }
    return text;
}

// Takes one group per pass of the outer loop. "0x1F 4142" gives the bytes 1F, 41 and 42.
QByteArray ParseHexBytes(const QString& text) {
    const auto refuse = [](const QString& why) {
        throw EEditorError(QStringLiteral("Unable to paste as hexadecimal: %1").arg(why));
    };
    const auto isSeparator = [](QChar c) { return c.isSpace() || c == u',' || c == u':' || c == u'-'; };
    QByteArray bytes;
    qsizetype at = 0;
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        if (text[at] == u'0' && at + 1 < text.size() && (text[at + 1] == u'x' || text[at + 1] == u'X')) at += 2;
        // The start of the digits behind any "0x"; `start` keeps the prefix so that the message
        // can quote the whole group.
        const qsizetype digits = at;
        while (at < text.size() && !isSeparator(text[at])) {
            // isxdigit is defined only for unsigned char values and EOF, so characters beyond
            // ASCII are swapped for 'g', which is no digit, and refused.
            if (!isxdigit(text[at].unicode() < 0x80 ? text[at].unicode() : 'g')) {
                refuse(QStringLiteral("'%1' at position %2 is not a hexadecimal digit").arg(text[at]).arg(at + 1));
            }
            ++at;
        }
        // A lone "0x" leaves no digits at all; "ABC" leaves 3. Once this passes, the loop below
        // can take the digits in pairs without running over the end.
        if (at == digits || (at - digits) % 2 != 0) {
            refuse(QStringLiteral("the group '%1' at position %2 has an odd number of digits or none")
                       .arg(text.mid(start, at - start))
                       .arg(start + 1));
        }
        for (qsizetype i = digits; i < at; i += 2) bytes.append(static_cast<char>(text.mid(i, 2).toUInt(nullptr, 16)));
    }
    if (bytes.isEmpty()) refuse(QStringLiteral("the text holds no hexadecimal digits"));
    return bytes;
}

qint64 ParseOffset(const QString& text, qint64 cursor, qint64 size) {
    QString digits = text.trimmed();
    const QChar sign = digits.isEmpty() ? QChar() : digits[0];
    if (sign == u'+' || sign == u'-') digits = digits.mid(1).trimmed();
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    // 15 digits fill at most 60 bits, so the conversion to qint64 cannot overflow.
    bool ok = !digits.isEmpty() && digits.size() <= 15;
    for (const QChar c : digits) ok = ok && c.unicode() < 0x80 && isxdigit(c.unicode());
    if (!ok) throw EEditorError(QStringLiteral("Unable to go to '%1': it is not a hexadecimal offset").arg(text.trimmed()));
    qint64 offset = digits.toLongLong(nullptr, 16);
    // The number stays hexadecimal after a sign: "+10" with the cursor at 8 gives 24.
    if (sign == u'+') offset = cursor + offset;
    if (sign == u'-') offset = cursor - offset;
    // An offset equal to `size` passes: it is the position behind the last byte.
    if (offset < 0 || offset > size)
        throw EEditorError(QStringLiteral("Unable to go to '%1': the stream holds %2 bytes").arg(text.trimmed()).arg(size));
    return offset;
}
