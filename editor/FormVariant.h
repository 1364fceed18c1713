// TdlgVariant: edits one automation variant as a type chosen from a list and
// a text, converted to that type on OK (see editor/VariantText.h).
//
// OK returns the given variant itself, an exact copy, when neither the type
// nor the text was changed: a double shown with 15 significant digits, NaN or
// a wide string with characters the editor normalises come back unchanged.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/automation/automation_types.h"

class QComboBox;
class QLabel;
class QPushButton;
class TMEditor;

class TdlgVariant : public QDialog {
    Q_OBJECT

public:
    // As created: "VT_EMPTY" selected, an empty editor with word wrap on and
    // no scroll bars, focused once shown.
    explicit TdlgVariant(QWidget* owner = nullptr);
    ~TdlgVariant() override;

    // Selects `value`'s type and shows its text (VT_NULL: an empty editor).
    // A type not in the list first shows "Unsupported variant type.  Using
    // VT_BSTR instead." and selects "VT_BSTR". A value without a text (an
    // array, for one) throws EVariantError before the dialog is shown.
    // Shows the dialog modally centred on the screen; on OK replaces `value`
    // by the converted value and returns true; otherwise returns false and
    // leaves `value` alone.
    bool Execute(VARIANT& value);

    // Converts the text to the selected type and closes the dialog with OK;
    // when the conversion is refused shows "Error converting variant data to
    // specified type:", CR LF and the conversion's message, and stays open
    // with text and selection as they were.
    void OKBtnClick();

    // The value converted by the last successful OKBtnClick (VT_EMPTY before).
    const VARIANT& Converted() const { return FConverted; }

    QLabel* Label1() const { return FLabel; }
    QComboBox* cbVarType() const { return FVarType; }
    TMEditor* Edit() const { return FEdit; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

protected:
    // Enter in the editor: a new line for VT_BSTR, whose text may have
    // lines; OK for every other type, whose text is one value.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* FLabel;
    QComboBox* FVarType;
    TMEditor* FEdit;
    QPushButton* FOK;
    QPushButton* FCancel;
    VARIANT FConverted;
    // The value given and what the dialog showed for it, for an unchanged OK.
    const VARIANT* FGiven = nullptr;
    int FShownIndex = -1;
    QString FShownText;
};
