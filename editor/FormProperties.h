// TdlgProperties: the Properties view of one storage. A tree lists each
// "\005" property-set stream of the storage (editor/PropertySets.h) with its
// properties below it (name, type, value; control characters escaped, byte
// values as bytes); a set the library cannot decode shows its damage and
// its leading bytes instead, and offers nothing to change. Edit changes the
// selected property's value, Add sets a property by name (a summary field
// or a user-defined property) on the selected set; each is one durable
// change of the file, after which the view is read again. On a file open
// read-only both stay disabled.
//
// Errors: a failed edit is shown in the error box (ShowError) and the view
// keeps what the file holds.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "editor/PropertySets.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TdlgProperties : public QDialog {
    Q_OBJECT

public:
    // Asks for a text: `label` the question, `text` the value to start from;
    // false when the user cancels.
    using TTextAsker = std::function<bool(QWidget* parent, const QString& label, QString* text)>;
    // Shows a failure to the user.
    using TErrorShower = std::function<void(const QString& message)>;

    // `storage` (held while the view lives) is read at once; `title` names
    // it in the caption; `writable` false disables every change.
    TdlgProperties(ISSStorage* storage, const QString& title, bool writable, TErrorShower showError,
                   QWidget* owner = nullptr);

    void SetTextAsker(TTextAsker asker) { FAsk = std::move(asker); }

    // Reads the sets again and fills the tree.
    void Reload();
    // Edit: asks for the selected property's new value and sets it.
    void EditSelected();
    // Add: asks for a name, then its value, and sets it on the selected set.
    void AddToSelected();

    QTreeWidget* Tree() const { return FTree; }
    QPushButton* EditBtn() const { return FEdit; }
    QPushButton* AddBtn() const { return FAdd; }
    QLabel* Note() const { return FNote; }
    const std::vector<TPropertySetInfo>& Sets() const { return FSets; }

private:
    void UpdateButtons();
    // The set and row the selected item shows (row null for a set's item);
    // false when nothing is selected.
    bool Selected(const TPropertySetInfo** set, const TPropertyRow** row) const;

    ComPtr<ISSStorage> FStorage;
    bool FWritable;
    TErrorShower FShowError;
    TTextAsker FAsk;
    std::vector<TPropertySetInfo> FSets;
    QTreeWidget* FTree;
    QPushButton* FEdit;
    QPushButton* FAdd;
    QLabel* FNote;
};
