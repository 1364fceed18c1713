// TdlgOptions: the editor's options (the default editor of a double-click,
// reopening the last file at start, confirming deletes). The dialog has no
// operations of its own: its owner sets the controls, shows it modally and
// reads the controls back after OK.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The radio group "Default &Editor": six items in two columns ("Boolean",
// "Long", "Double", "String", "Variant", "Binary", indices 0 to 5), one of
// them checked.
class TRadioGroup : public QWidget {
    Q_OBJECT

public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    // The checked item's index, -1 when none is checked (only before the
    // first SetItemIndex).
    int ItemIndex() const;
    // Checks item `index`; an index beyond the last item checks the last
    // item, a negative one unchecks all.
    void SetItemIndex(int index);
    int Count() const;
    QRadioButton* Item(int index) const;

private:
    QGroupBox* FBox;
    QButtonGroup* FButtons;
};

class TdlgOptions : public QDialog {
    Q_OBJECT

public:
    // As created: no editor item checked, both check boxes unticked.
    explicit TdlgOptions(QWidget* owner = nullptr);

    TRadioGroup* rgEditor() const { return FEditor; }
    QCheckBox* cbAutoOpen() const { return FAutoOpen; }
    QCheckBox* chkConfirmDelete() const { return FConfirmDelete; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

private:
    TRadioGroup* FEditor;
    QCheckBox* FAutoOpen;
    QCheckBox* FConfirmDelete;
    QPushButton* FOK;
    QPushButton* FCancel;
};
