/*
 * Builds the options dialog and the radio group in it. TRadioGroup uses each item's position as
 * its button id, so the choice is read and set as a plain index, with -1 for none. The dialog's
 * constructor sets no values: no editor is chosen and both boxes are clear until a caller changes
 * them.
 */
#include "editor/FormOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QWidget(parent), FBox(new QGroupBox(caption)), FButtons(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(FBox);
    // Items run down the first column, then down the next.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    // Six items in two columns make (6 + 2 - 1) / 2 = 3 rows, so item 4 lands in row 1, column 1.
    // With no items `rows` is 0, but the loop that divides by it does not run.
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i]);
        FButtons->addButton(button, i);
        grid->addWidget(button, i % rows, i / rows);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBox);
}

int TRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    if (index < 0) {
        // An exclusive group does not let its checked button be cleared, so exclusivity is lifted
        // for the loop.
        FButtons->setExclusive(false);
        for (QAbstractButton* button : FButtons->buttons()) button->setChecked(false);
        FButtons->setExclusive(true);
        return;
    }
    // An index past the end picks the last item: of six, 9 checks item 5.
    Item(std::min(index, Count() - 1))->setChecked(true);
}

int TRadioGroup::Count() const { return static_cast<int>(FButtons->buttons().size()); }

QRadioButton* TRadioGroup::Item(int index) const { return static_cast<QRadioButton*>(FButtons->button(index)); }

TdlgOptions::TdlgOptions(QWidget* owner)
    : QDialog(owner),
      FEditor(new TRadioGroup(tr("Default &Editor"),
                              {tr("Boolean"), tr("Long"), tr("Double"), tr("String"), tr("Variant"), tr("Binary")}, 2)),
      FAutoOpen(new QCheckBox(tr("&Auto-Open Last File"))),
      FConfirmDelete(new QCheckBox(tr("Confirm &Deletes"))),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Options"));
    FEditor->setObjectName(QStringLiteral("rgEditor"));
    FAutoOpen->setObjectName(QStringLiteral("cbAutoOpen"));
    FConfirmDelete->setObjectName(QStringLiteral("chkConfirmDelete"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));
    FOK->setDefault(true);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* settings = new QVBoxLayout;
    settings->addWidget(FEditor);
    settings->addWidget(FAutoOpen);
    settings->addWidget(FConfirmDelete);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Works out the layout now, so the dialog has its final size before it is first shown.
    layout->activate();
}
