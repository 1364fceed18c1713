// TdlgBoolean: edits one Boolean with two radio buttons, "True" and "False".
#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;

class TdlgBoolean : public QDialog {
    Q_OBJECT

public:
    // As created: "False" checked, "True" focused once shown.
    explicit TdlgBoolean(QWidget* owner = nullptr);

    // Checks "True" when `value` is true (otherwise "False" stays checked),
    // shows the dialog modally centred on the screen. On OK stores whether
    // "True" is checked in `value` and returns true; on Cancel, Escape or
    // closing the window returns false and leaves `value` alone.
    bool Execute(bool& value);

    QRadioButton* rbTrue() const { return FTrue; }
    QRadioButton* rbFalse() const { return FFalse; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

private:
    QRadioButton* FTrue;
    QRadioButton* FFalse;
    QPushButton* FOK;
    QPushButton* FCancel;
};
