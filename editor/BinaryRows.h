// TBinaryRows: the rows of the hexadecimal view, formatted on demand from a
// byte array, so that a view over many megabytes holds no per-row data.
//
// One row per 8 bytes, the last row holding the remaining 1 to 8 bytes; three
// columns:
// - "Address": the offset of the row's first byte, upper-case hexadecimal of
//   at least 6 digits ("000000", "000008", ..., "1000000");
// - "Hex Data": two upper-case hexadecimal digits and one space for each byte
//   ("00 1F 41 42 43 7F 80 FF ");
// - "Char Data": one character for each byte: a space for a zero byte and
//   the Windows-1252 character for every other byte, control characters
//   included (the list draws each as a glyph of its own, see
//   editor/ControlGlyphs.h); the five bytes Windows-1252 leaves undefined
//   are the C1 controls of their values.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

QString BinaryAddress(qint64 offset);
QString BinaryHexText(const char* bytes, int count);
QString BinaryCharText(const char* bytes, int count);

class TBinaryRows : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { colAddress, colHexData, colCharData, ColumnCount };
    static constexpr int kBytesPerRow = 8;

    explicit TBinaryRows(QObject* parent = nullptr);

    // Shows `bytes` (which may be a QByteArray::fromRawData view: its data
    // must then outlive the rows or the next SetBytes).
    void SetBytes(const QByteArray& bytes);
    const QByteArray& Bytes() const { return FBytes; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The cell's text for Qt::DisplayRole; nothing for other roles.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The column captions "Address", "Hex Data" and "Char Data".
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QByteArray FBytes;
};
