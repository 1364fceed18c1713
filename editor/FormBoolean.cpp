/*
 * Asks for one boolean in a fixed-size modal dialog: the constructor builds it with "False"
 * checked, and Execute loads the caller's value, runs the dialog and writes the choice back only
 * after OK.
 */
#include "editor/FormBoolean.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/DialogExec.h"

TdlgBoolean::TdlgBoolean(QWidget* owner)
    : QDialog(owner),
      FTrue(new QRadioButton(tr("True"))),
      FFalse(new QRadioButton(tr("False"))),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Edit Boolean"));
    FTrue->setObjectName(QStringLiteral("rbTrue"));
    FFalse->setObjectName(QStringLiteral("rbFalse"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));
    FFalse->setChecked(true);
    FOK->setDefault(true);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* group = new QGroupBox;
    auto* choices = new QVBoxLayout(group);
    choices->addWidget(FTrue);
    choices->addWidget(FFalse);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Applies the layout now, so that the fixed size is already in force before the dialog is
    // first shown.
    layout->activate();
    FTrue->setFocus();
}

bool TdlgBoolean::Execute(bool& value) {
    if (value) FTrue->setChecked(true);
    if (!ExecCenteredOnScreen(this)) return false;
    // Radio buttons under one parent exclude each other, so reading FTrue alone is enough: if it
    // is not checked, the answer is false.
    value = FTrue->isChecked();
    return true;
}
