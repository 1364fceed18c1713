/*
 * Reads one run of bytes as many types side by side. DecodeBytes first builds the integers, then
 * reuses the same 4- and 8-byte numbers for the floating-point and date rows, and leaves GUID and
 * text to helpers of their own. The helpers for fixed-size types do not check the length;
 * DecodeBytes tests it before calling them. A type that does not fit still gets its row, so the
 * rows keep their number and order.
 */
#include "editor/ByteDecode.h"

#include <QLocale>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/automation/date_text.h"
#include "platform/com/com.h"
#include "platform/text/ansi.h"
#include "platform/text/date_time.h"

namespace {

// The first `size` bytes of `bytes` as an unsigned number in `order`.
quint64 Unsigned(const QByteArray& bytes, int size, TByteOrder order) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        // Visits the most significant byte first in either order. The bytes 34 12 in little-endian
        // order are taken as 12, then 34, giving 0x1234.
        const int at = order == TByteOrder::LittleEndian ? size - 1 - i : i;
        value = (value << 8) | static_cast<unsigned char>(bytes[at]);
    }
    return value;
}

// `value`'s low `size` bytes as a signed number.
qint64 Signed(quint64 value, int size) {
    // Moves the number's sign bit up to bit 63, so that the signed shift back copies it downwards.
    // For one byte 0xFF the shift is 56 and the result -1; for 8 bytes it is 0 and changes
    // nothing.
    const int shift = 64 - 8 * size;
    return static_cast<qint64>(value << shift) >> shift;
}

QString FloatText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString FileTimeText(quint64 ticks) {
    const FILETIME time = TicksToFileTime(ticks);
    SYSTEMTIME fields{};
    if (!FileTimeToSystemTime(&time, &fields)) return QStringLiteral("out of range");
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7 UTC")
        .arg(fields.wYear, 4, 10, QLatin1Char('0'))
        .arg(fields.wMonth, 2, 10, QLatin1Char('0'))
        .arg(fields.wDay, 2, 10, QLatin1Char('0'))
        .arg(fields.wHour, 2, 10, QLatin1Char('0'))
        .arg(fields.wMinute, 2, 10, QLatin1Char('0'))
        .arg(fields.wSecond, 2, 10, QLatin1Char('0'))
        .arg(ticks % 10000000, 7, 10, QLatin1Char('0'));
}

QString DateText(double date) {
    std::string text;
    if (std::isnan(date) || FAILED(automation::FormatDate(date, true, &text))) return QStringLiteral("out of range");
    return QString::fromStdString(text);
}

QString GuidText(const QByteArray& bytes, TByteOrder order) {
    GUID guid{};
    // The three leading fields are numbers and follow `order`; Data4 is a plain byte array, copied
    // unchanged. Needs 16 bytes.
    guid.Data1 = static_cast<DWORD>(Unsigned(bytes, 4, order));
    guid.Data2 = static_cast<WORD>(Unsigned(bytes.mid(4), 2, order));
    guid.Data3 = static_cast<WORD>(Unsigned(bytes.mid(6), 2, order));
    std::memcpy(guid.Data4, bytes.constData() + 8, 8);
    // 38 characters with braces and hyphens, plus the terminating zero.
    OLECHAR text[39];
    StringFromGUID2(guid, text, 39);
    return QString::fromUtf16(text);
}

QString AnsiText(const QByteArray& bytes) {
    QString text;
    for (const char byte : bytes) {
        if (byte == '\0') break;
        text += QChar(AnsiCharToWide(static_cast<unsigned char>(byte)));
    }
    return text;
}

QString Utf16Text(const QByteArray& bytes, TByteOrder order) {
    std::u16string units;
    // The test of at + 1 drops an odd last byte.
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(Unsigned(bytes.mid(at, 2), 2, order));
        if (unit == 0) break;
        units += unit;
    }
    QString text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const QChar unit(units[i]);
        // A valid pair is copied whole and its second unit skipped. D83D DE00 stays as it is,
        // while D83D 0041 becomes U+FFFD and "A".
        if (unit.isHighSurrogate() && i + 1 < units.size() && QChar(units[i + 1]).isLowSurrogate()) {
            text += unit;
            text += QChar(units[++i]);
        } else {
            text += unit.isSurrogate() ? QChar(QChar::ReplacementCharacter) : unit;
        }
    }
    return text;
}

}  // namespace

std::vector<TDecodedValue> DecodeBytes(const QByteArray& bytes, TByteOrder order) {
    const auto n = bytes.size();
    const auto integer = [&](int size, bool isSigned) -> QString {
        // Must come before Unsigned, which would otherwise index past the end of `bytes`.
        if (n < size) return {};
        const quint64 value = Unsigned(bytes, size, order);
        return isSigned ? QString::number(Signed(value, size)) : QString::number(value);
    };
    std::vector<TDecodedValue> rows = {
        {QStringLiteral("Int8"), integer(1, true)},    {QStringLiteral("UInt8"), integer(1, false)},
        {QStringLiteral("Int16"), integer(2, true)},   {QStringLiteral("UInt16"), integer(2, false)},
        {QStringLiteral("Int32"), integer(4, true)},   {QStringLiteral("UInt32"), integer(4, false)},
        {QStringLiteral("Int64"), integer(8, true)},   {QStringLiteral("UInt64"), integer(8, false)},
    };
    // The 0 only stands in when bytes are short; the rows below test `n` again and do not show it.
    const quint64 four = n >= 4 ? Unsigned(bytes, 4, order) : 0;
    const quint64 eight = n >= 8 ? Unsigned(bytes, 8, order) : 0;
    // bit_cast keeps the bit pattern; a normal conversion would turn the integer's value into a
    // double instead.
    const double asDouble = std::bit_cast<double>(eight);
    rows.push_back({QStringLiteral("Float"), n >= 4 ? FloatText(std::bit_cast<float>(static_cast<quint32>(four))) : QString()});
    rows.push_back({QStringLiteral("Double"), n >= 8 ? FloatText(asDouble) : QString()});
    rows.push_back({QStringLiteral("FILETIME"), n >= 8 ? FileTimeText(eight) : QString()});
    rows.push_back({QStringLiteral("DATE"), n >= 8 ? DateText(asDouble) : QString()});
    rows.push_back({QStringLiteral("GUID"), n >= 16 ? GuidText(bytes, order) : QString()});
    // The text rows need no minimum length: without bytes they come out empty.
    rows.push_back({QStringLiteral("Windows-1252"), AnsiText(bytes)});
    rows.push_back({QStringLiteral("UTF-16"), Utf16Text(bytes, order)});
    return rows;
}
