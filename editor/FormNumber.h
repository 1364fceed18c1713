// TdlgNumber: edits one number, a 32-bit integer (ExecuteLong) or a double
// (ExecuteDouble), in a TNumEdit.
//
// The edit shows a double with 15 significant digits and cannot hold NaN or
// an infinity, so its text does not always stand for the value exactly. OK
// therefore returns the value given, bit for bit, unless the user edited the
// text and it now differs from the text the dialog put there: OK without a
// change never changes the value (0.30000000000000004 stays itself, NaN stays NaN). While
// the user has not edited the text, the dialog keeps the edit from rewriting
// it (the edit puts a text it cannot read back into canonical form when it
// gains or loses the focus).
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class TNumEdit;

class TdlgNumber : public QDialog {
    Q_OBJECT

public:
    // As created: caption "Edit Number", the edit showing 0, negative values
    // allowed, whole values rounded, no range, no beep on a refused key.
    explicit TdlgNumber(QWidget* owner = nullptr);

    // Shows `value`, captions the dialog "Edit Long", takes whole numbers only
    // and shows the dialog modally centred on the screen. On OK stores the
    // edit's whole value (rounded half to even) in `value` and returns true;
    // otherwise returns false and leaves `value` alone. A typed number
    // outside the 32-bit range is not saturated: OK says "N is out of range:
    // a Long is from -2147483648 to 2147483647" and the dialog stays open.
    bool ExecuteLong(int& value);
    // Shows `value`, captions the dialog "Edit Double", takes fractions and
    // shows the dialog modally centred on the screen. On OK stores the
    // edit's value in `value` (the given value itself, bit for bit, when the
    // text is unchanged) and returns true; otherwise returns false and leaves
    // `value` alone. A typed text that is no number a double holds
    // ("1e400") makes OK say so and keep the dialog open.
    bool ExecuteDouble(double& value);

    TNumEdit* Edit() const { return FEdit; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

    // Notes whether the text is unchanged while the edit still has it: closing
    // takes the focus from the edit, which then rewrites a text it cannot
    // read back.
    void done(int result) override;
    // Refuses a typed text out of range or not a number, as above.
    void accept() override;

private:
    // Puts `value`'s text into the edit and remembers both.
    void Show(double value);
    // True when the user has not edited the text, or has edited it back to
    // the text Show put there.
    bool Unchanged() const;
    void EditTextChanged(const QString& text);

    TNumEdit* FEdit;
    QPushButton* FOK;
    QPushButton* FCancel;
    QString FShownText;
    // The text as the user last typed it (the edit rewrites one it cannot
    // read when it loses the focus).
    QString FTyped;
    bool FLong = false;
    bool FEdited = false;
    bool FUnchangedAtClose = false;
};
