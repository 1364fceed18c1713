/*
 * Runs a modal number editor that tells the user's changes from the edit's own rewriting of its
 * text. Show records the text it put in, and textEdited marks and copies what the user types. On
 * OK, accept checks that copy, then done settles whether the text changed before the dialog
 * closes. ExecuteLong and ExecuteDouble set the mode on each run and read the edit back only after
 * a change.
 */
#include "editor/FormNumber.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>
#include <optional>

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
    // Qt emits textEdited for the user's edits but not for setText, so text set by the program
    // leaves FEdited and FTyped alone.
    connect(FEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        FEdited = true;
        FTyped = text;
    });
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

void TdlgNumber::accept() {
    if (!Unchanged()) {
        const QString typed = FTyped.trimmed();
        const std::optional<double> number = TextToNumber(typed);
        QString problem;
        if (!number) {
            problem = tr("'%1' is not a number %2 can hold").arg(typed, FLong ? tr("a Long") : tr("a Double"));
        } else if (FLong && (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())) {
            // The comparison is made on the unrounded double, so 2147483647.4 is refused although
            // it would round to the maximum.
            problem = tr("%1 is out of range: a Long is from -2147483648 to 2147483647").arg(typed);
        }
        if (!problem.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), problem, QMessageBox::Ok, this);
            box.exec();
            // Puts back what the user typed, in case the edit has rewritten it. Returning without
            // QDialog::accept keeps the dialog open.
            FEdit->setText(FTyped);
            FEdit->setFocus();
            FEdit->selectAll();
            return;
        }
    }
    QDialog::accept();
}

void TdlgNumber::done(int result) {
    FUnchangedAtClose = Unchanged();
    QDialog::done(result);
}

void TdlgNumber::EditTextChanged(const QString& text) {
    // The edit rewrote a text the user has not touched (it reads "NAN" or
    // "INF" as its entry value): put the shown text back once it is done.
    if (FEdited || text == FShownText) return;
    // The zero timer fires once control is back in the event loop, after the edit has finished its
    // change. FEdited is tested again because the user may have typed by then. The setText comes
    // back here with the shown text and stops at the test above, so there is no loop.
    QTimer::singleShot(0, this, [this] {
        if (!FEdited) FEdit->setText(FShownText);
    });
}

bool TdlgNumber::ExecuteLong(int& value) {
    Show(value);
    setWindowTitle(tr("Edit Long"));
    FLong = true;
    FEdit->SetAllowFloat(false);
    if (!ExecCenteredOnScreen(this)) return false;
    if (!FUnchangedAtClose) value = FEdit->IntValue();
    return true;
}

bool TdlgNumber::ExecuteDouble(double& value) {
    Show(value);
    setWindowTitle(tr("Edit Double"));
    FLong = false;
    FEdit->SetAllowFloat(true);
    if (!ExecCenteredOnScreen(this)) return false;
    if (!FUnchangedAtClose) value = FEdit->Value();
    return true;
}
