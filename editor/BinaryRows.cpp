#include "editor/BinaryRows.h"

#include <algorithm>
#include <limits>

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

TBinaryRows::TBinaryRows(QObject* parent) : QAbstractTableModel(parent) {}

void TBinaryRows::SetBytes(const QByteArray& bytes) {
    beginResetModel();
    FBytes = bytes;
    endResetModel();
}

int TBinaryRows::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const qsizetype rows = FBytes.size() / kBytesPerRow + (FBytes.size() % kBytesPerRow != 0 ? 1 : 0);
    return static_cast<int>(std::min<qsizetype>(rows, std::numeric_limits<int>::max()));
}

int TBinaryRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TBinaryRows::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const qint64 offset = static_cast<qint64>(index.row()) * kBytesPerRow;
    const int count = static_cast<int>(std::min<qint64>(kBytesPerRow, FBytes.size() - offset));
    const char* bytes = FBytes.constData() + offset;
    switch (index.column()) {
        case colAddress: return BinaryAddress(offset);
        case colHexData: return BinaryHexText(bytes, count);
        case colCharData: return BinaryCharText(bytes, count);
        default: return {};
    }
}

QVariant TBinaryRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case colAddress: return tr("Address");
        case colHexData: return tr("Hex Data");
        case colCharData: return tr("Char Data");
        default: return {};
    }
}
