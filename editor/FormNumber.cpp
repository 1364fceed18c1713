#include "editor/FormNumber.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "components/NumEdit.h"
#include "editor/DialogExec.h"

TdlgNumber::TdlgNumber(QWidget* owner)
    : QDialog(owner), FEdit(new TNumEdit), FOK(new QPushButton(tr("&OK"))), FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Edit Number"));
    FEdit->setObjectName(QStringLiteral("Edit"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));
    FEdit->SetBeepOnError(false);
    FEdit->Loaded();
    FEdit->setMinimumWidth(180);
    FOK->setDefault(true);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FEdit, &QLineEdit::textEdited, this, [this] { FEdited = true; });
    connect(FEdit, &QLineEdit::textChanged, this, &TdlgNumber::EditTextChanged);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FEdit);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();
    FEdit->setFocus();
}

void TdlgNumber::Show(double value) {
    FEdit->SetValue(value);
    FShownText = FEdit->text();
    FEdited = false;
}

bool TdlgNumber::Unchanged() const { return !FEdited || FEdit->text() == FShownText; }

void TdlgNumber::done(int result) {
    FUnchangedAtClose = Unchanged();
    QDialog::done(result);
}

void TdlgNumber::EditTextChanged(const QString& text) {
    // The edit rewrote a text the user has not touched (it reads "NAN" or
    // "INF" as its entry value): put the shown text back once it is done.
    if (FEdited || text == FShownText) return;
    QTimer::singleShot(0, this, [this] {
        if (!FEdited) FEdit->setText(FShownText);
    });
}

bool TdlgNumber::ExecuteLong(int& value) {
    Show(value);
    setWindowTitle(tr("Edit Long"));
    FEdit->SetAllowFloat(false);
    if (!ExecCenteredOnScreen(this)) return false;
    if (!FUnchangedAtClose) value = FEdit->IntValue();
    return true;
}

bool TdlgNumber::ExecuteDouble(double& value) {
    Show(value);
    setWindowTitle(tr("Edit Double"));
    FEdit->SetAllowFloat(true);
    if (!ExecCenteredOnScreen(this)) return false;
    if (!FUnchangedAtClose) value = FEdit->Value();
    return true;
}
