// TDecodePanel: the panel beside the hex view that shows what the bytes at
// the cursor mean as each common type (editor/ByteDecode.h), in a table of
// type and value, with a choice of byte order above it.
#pragma once

#include <QByteArray>
#include <QWidget>

#include "editor/ByteDecode.h"

class QComboBox;
class QLabel;
class QTreeWidget;

class TDecodePanel : public QWidget {
    Q_OBJECT

public:
    explicit TDecodePanel(QWidget* parent = nullptr);

    // Shows `bytes` (those from `offset` on, up to kDecodeBytes) decoded.
    void SetBytes(qint64 offset, const QByteArray& bytes);

    TByteOrder Order() const;
    void SetOrder(TByteOrder order);

    QComboBox* cbOrder() const { return FOrder; }
    QTreeWidget* Values() const { return FValues; }

private:
    void Refresh();

    QLabel* FCaption;
    QComboBox* FOrder;
    QTreeWidget* FValues;
    qint64 FOffset = 0;
    QByteArray FBytes;
};
