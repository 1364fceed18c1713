/*
 * Lets the user edit a variant as a type from a list and a text, and hands back the converted
 * value. Execute fills the controls and remembers what they showed; OKBtnClick builds the result
 * in FConverted and closes the dialog only when that succeeds; Execute then moves the result into
 * the caller's variant. FConverted belongs to the dialog for its whole life, while FGiven borrows
 * the caller's variant only as long as the dialog runs.
 */
#include "editor/FormVariant.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/MEditor.h"
#include "editor/DialogExec.h"
#include "editor/VariantText.h"
#include "platform/automation/variant.h"

namespace {

constexpr QSize kDialogSize(400, 260);

// The box goes where the dialog is (centred on the screen), whether or not
// the dialog shows yet.
void ShowErrorMessage(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QObject::tr("Error"), message, QMessageBox::Ok, parent);
    ExecCenteredOnScreen(&box);
}

}  // namespace

TdlgVariant::TdlgVariant(QWidget* owner)
    : QDialog(owner),
      FLabel(new QLabel(tr("VarType:"))),
      FVarType(new QComboBox),
      FEdit(new TMEditor),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    // VariantCopy and VariantClear release what their target held, so FConverted needs a valid
    // type before either sees it.
    VariantInit(&FConverted);
    setWindowTitle(tr("Edit Variant"));
    FLabel->setObjectName(QStringLiteral("Label1"));
    FVarType->setObjectName(QStringLiteral("cbVarType"));
    FEdit->setObjectName(QStringLiteral("Edit"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));
    // The list keeps the order of kVarTypes, because OKBtnClick uses the selected index directly
    // as an index into that table.
    for (const TVarTypeItem& item : kVarTypes) FVarType->addItem(QString::fromLatin1(item.Text));
    FVarType->setEditable(false);
    FLabel->setBuddy(FVarType);
    FEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FEdit->setTabChangesFocus(true);
    FOK->setDefault(true);
    FOK->setAutoDefault(false);
    FCancel->setAutoDefault(false);
    connect(FOK, &QPushButton::clicked, this, &TdlgVariant::OKBtnClick);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* type = new QHBoxLayout;
    type->addWidget(FLabel);
    type->addWidget(FVarType, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(type);
    layout->addWidget(FEdit, 1);
    layout->addLayout(buttons);
    setFixedSize(kDialogSize);
    FEdit->installEventFilter(this);
    FEdit->setFocus();
}

// A multi-line editor consumes Enter itself, so the dialog's default button would not get it
// without this filter.
bool TdlgVariant::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is masked out so that the numeric pad's Enter counts as plain; with
        // Shift or Ctrl held the key goes on to the editor.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            FVarType->currentIndex() != kBstrIndex) {
            if (FOK->isEnabled()) OKBtnClick();
            // Swallowed even when OK is disabled, so that plain Enter puts no line break into a
            // single value.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TdlgVariant::~TdlgVariant() { VariantClear(&FConverted); }

bool TdlgVariant::Execute(VARIANT& value) {
    std::optional<int> index = VarTypeIndex(value.vt);
    if (!index) {
        ShowErrorMessage(this, tr("Unsupported variant type.  Using VT_BSTR instead."));
        index = kBstrIndex;
    }
    FVarType->setCurrentIndex(*index);
    // VariantToText can throw; at this point FGiven is still null and value untouched.
    FEdit->setPlainText(VariantToText(value));
    // Only a type the list holds can come back as it was.
    FGiven = VarTypeIndex(value.vt) ? &value : nullptr;
    FShownIndex = *index;
    // Taken from the editor and not from VariantToText, so that OKBtnClick compares two texts the
    // editor has normalised in the same way.
    FShownText = FEdit->toPlainText();
    const bool confirmed = ExecCenteredOnScreen(this);
    FGiven = nullptr;
    if (!confirmed) return false;
    // Ownership moves in three steps: release the old content, copy the structure bit by bit, then
    // reset FConverted without releasing it. With VariantClear in the last step, a string now
    // owned by value would be freed. Converted() is therefore VT_EMPTY after a successful Execute.
    VariantClear(&value);
    value = FConverted;
    VariantInit(&FConverted);
    return true;
}

void TdlgVariant::OKBtnClick() {
    const int index = FVarType->currentIndex();
    const QString text = FEdit->toPlainText();
    HRESULT hr = S_OK;
    // The double 0.1 + 0.2 shows as 0.3 at 15 digits, and converting that text would give a
    // different double, so an untouched value is copied. FGiven is null for a type outside the
    // list, which is thus converted from its text.
    if (FGiven != nullptr && index == FShownIndex && text == FShownText) {
        hr = VariantCopy(&FConverted, FGiven);
    } else {
        hr = TextToVariant(text, kVarTypes[index].Type, &FConverted);
    }
    if (FAILED(hr)) {
        ShowErrorMessage(this, tr("Error converting variant data to specified type:") + QStringLiteral("\r\n") +
                                   VariantErrorMessage(hr));
        // FGiven stays set, so putting back the original type and text still returns the exact
        // copy.
        return;
    }
    accept();
}
