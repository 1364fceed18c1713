// TdlgBinary: the read-only hexadecimal view of a byte array, one row per 8
// bytes with its address, hexadecimal and character columns (see
// editor/BinaryRows.h). Rows are formatted only as the list shows them.
#pragma once

#include <QByteArray>
#include <QDialog>

#include "platform/automation/automation_types.h"

class QPushButton;
class TBinaryList;
class TBinaryRows;

class TdlgBinary : public QDialog {
    Q_OBJECT

public:
    // As created: caption "Edit Binary", an empty list, OK only (Cancel
    // disabled and hidden).
    explicit TdlgBinary(QWidget* owner = nullptr);

    // Fills the list from the array `bytes` (see ArrayBytes in
    // editor/StreamValues.h, whose errors propagate before anything is
    // shown), shows the dialog modally centred on the screen and returns false however it is closed: the view never
    // asks its caller to write anything back.
    bool Execute(const VARIANT& bytes);

    TBinaryList* List() const { return FList; }
    TBinaryRows* Rows() const { return FRows; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Captions the dialog "View Binary" and gives "Hex Data" the list's width
    // less the other two columns and a vertical scroll bar.
    void FormShow();

    TBinaryList* FList;
    TBinaryRows* FRows;
    QPushButton* FOK;
    QPushButton* FCancel;
};
