/*
 * Shows a storage's property sets as a two-level tree and turns the user's changes into writes on
 * that storage. Reload reads the sets into FSets and builds the tree from them, leaving in the
 * items the indices of their set and row. Selected turns those indices back into pointers into
 * FSets, which decide what the buttons allow and what a change applies to. A change asks for text
 * through FAsk, writes to the storage and then reloads, so the tree shows what the storage holds
 * and not what was typed. An index is good only for the reading it came from, so FSets and the
 * tree have to be refilled together.
 */
#include "editor/FormProperties.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/OleError.h"

namespace {

// Where an item's set and row are kept: the set's index, and the row's
// index or -1 for the set's own item.
constexpr int kSetRole = Qt::UserRole;
constexpr int kRowRole = Qt::UserRole + 1;

}  // namespace

TdlgProperties::TdlgProperties(ISSStorage* storage, const QString& title, bool writable, TErrorShower showError,
                               QWidget* owner)
    : QDialog(owner), FStorage(ComPtr<ISSStorage>::Share(storage)), FWritable(writable), FShowError(std::move(showError)) {
    setObjectName(QStringLiteral("dlgProperties"));
    setWindowTitle(QStringLiteral("Properties of ") + title);
    // The default asker writes *text only when the user confirms, so a cancel leaves the caller's
    // text as it was.
    FAsk = [](QWidget* parent, const QString& label, QString* text) {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(parent, QStringLiteral("Properties"), label, QLineEdit::Normal, *text, &ok);
        if (ok) *text = answer;
        return ok;
    };
    FTree = new QTreeWidget(this);
    FTree->setObjectName(QStringLiteral("treProperties"));
    FTree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Value")});
    FTree->setRootIsDecorated(true);
    FTree->setUniformRowHeights(true);
    FNote = new QLabel(this);
    FNote->setObjectName(QStringLiteral("lblNote"));
    FNote->setWordWrap(true);
    FEdit = new QPushButton(QStringLiteral("&Edit..."), this);
    FEdit->setObjectName(QStringLiteral("btnEdit"));
    FAdd = new QPushButton(QStringLiteral("&Add..."), this);
    FAdd->setObjectName(QStringLiteral("btnAdd"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(FEdit, QDialogButtonBox::ActionRole);
    buttons->addButton(FAdd, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTree);
    layout->addWidget(FNote);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FEdit, &QPushButton::clicked, this, [this] { EditSelected(); });
    connect(FAdd, &QPushButton::clicked, this, [this] { AddToSelected(); });
    connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Goes by the button's state, so that a double-click on a set's own item, or on a file open
    // read-only, asks nothing.
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (FEdit->isEnabled()) EditSelected();
    });
    FNote->setText(writable ? QString()
                            : QStringLiteral("The file is open read-only: its properties can only be viewed."));
    FNote->setVisible(!writable);
    resize(620, 420);
    // Has to come last: Reload ends in UpdateButtons, which needs the tree and both buttons.
    Reload();
}

void TdlgProperties::Reload() {
    // Replaces the elements that earlier pointers from Selected refer to, so none of them may be
    // used after this.
    FSets = ReadPropertySets(FStorage.get());
    FTree->clear();
    for (int s = 0; s < static_cast<int>(FSets.size()); ++s) {
        const TPropertySetInfo& set = FSets[static_cast<std::size_t>(s)];
        auto* setItem = new QTreeWidgetItem(FTree);
        setItem->setText(0, EscapeControls(set.StreamName));
        setItem->setText(2, set.Decoded() ? set.FormatId : QStringLiteral("Damaged: not decoded, left as it is"));
        setItem->setData(0, kSetRole, s);
        setItem->setData(0, kRowRole, -1);
        QFont bold = setItem->font(0);
        bold.setBold(true);
        setItem->setFont(0, bold);
        for (int r = 0; r < static_cast<int>(set.Rows.size()); ++r) {
            const TPropertyRow& row = set.Rows[static_cast<std::size_t>(r)];
            auto* item = new QTreeWidgetItem(setItem);
            QString name = row.Name.isEmpty() ? QStringLiteral("id %1").arg(row.Id) : row.Name;
            // Section counts from 0 but is shown from 1, and the first section gets no suffix: a
            // nameless row with Id 7 in Section 1 reads "id 7 (section 2)".
            if (row.Section > 0) name += QStringLiteral(" (section %1)").arg(row.Section + 1);
            item->setText(0, name);
            item->setText(1, row.TypeText);
            item->setText(2, row.ValueText);
            item->setData(0, kSetRole, s);
            item->setData(0, kRowRole, r);
        }
        if (!set.Decoded()) {
            for (const auto& [label, text] : {std::pair{QStringLiteral("Damage"), EscapeControls(set.Damage)},
                                              std::pair{QStringLiteral("Bytes"), set.RawBytes}}) {
                // These lines carry their set's index with row -1, so selecting one counts as
                // selecting the set: there is no row to edit, and Add stays off because the set is
                // not decoded.
                auto* item = new QTreeWidgetItem(setItem);
                item->setText(0, label);
                item->setText(2, text);
                item->setData(0, kSetRole, s);
                item->setData(0, kRowRole, -1);
            }
        }
        setItem->setExpanded(true);
    }
    FTree->header()->resizeSections(QHeaderView::ResizeToContents);
    // This placeholder gets no kSetRole data, which is how Selected tells it from a real item.
    if (FSets.empty()) FTree->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("(no property sets)")}));
    // The refilled tree has no selection, so Edit and Add are off until the user picks an item
    // again.
    UpdateButtons();
}

// The results point into FSets and hold only until the next Reload. When it returns false neither
// output is written, so callers start them at null.
bool TdlgProperties::Selected(const TPropertySetInfo** set, const TPropertyRow** row) const {
    const QList<QTreeWidgetItem*> items = FTree->selectedItems();
    // The validity test keeps the placeholder out: its missing index would read as 0 and address
    // an element of an empty FSets.
    if (items.isEmpty() || !items.first()->data(0, kSetRole).isValid()) return false;
    const int s = items.first()->data(0, kSetRole).toInt();
    const int r = items.first()->data(0, kRowRole).toInt();
    *set = &FSets[static_cast<std::size_t>(s)];
    *row = r < 0 ? nullptr : &(*set)->Rows[static_cast<std::size_t>(r)];
    return true;
}

void TdlgProperties::UpdateButtons() {
    const TPropertySetInfo* set = nullptr;
    const TPropertyRow* row = nullptr;
    const bool selected = Selected(&set, &row);
    // The order of the tests matters: set and row are dereferenced only once Selected has
    // succeeded and, here, the row is known to exist.
    FEdit->setEnabled(FWritable && selected && row != nullptr && PropertyEditable(*set, *row));
    FAdd->setEnabled(FWritable && selected && set->Decoded());
}

void TdlgProperties::EditSelected() {
    const TPropertySetInfo* set = nullptr;
    const TPropertyRow* row = nullptr;
    // Repeats the conditions of UpdateButtons because this method is public and can be called
    // without the button.
    if (!FWritable || !Selected(&set, &row) || row == nullptr || !PropertyEditable(*set, *row)) return;
    try {
        // Inside the try because fetching the text can fail too; the error is then shown and no
        // question is asked. The starting text comes from PropertyEditText, not from the ValueText
        // shown in the tree.
        QString text = PropertyEditText(FStorage.get(), set->StreamName, *row);
        const QString label = (row->Name.isEmpty() ? row->Key : row->Name) + QStringLiteral(" (") + row->TypeText +
                              QStringLiteral("):");
        // A cancel leaves without a Reload, so tree and selection stay as they are.
        if (!FAsk(this, label, &text)) return;
        SetPropertyText(FStorage.get(), *set, *row, text);
    } catch (const EEditorError& error) {
        FShowError(error.Message());
    }
    // Runs after a failure as well as after a success, so the tree matches the storage in both
    // cases; set and row are stale from here on.
    Reload();
}

void TdlgProperties::AddToSelected() {
    const TPropertySetInfo* set = nullptr;
    const TPropertyRow* row = nullptr;
    if (!FWritable || !Selected(&set, &row) || !set->Decoded()) return;
    // Copied before the two questions, so the write that follows them needs no pointer into FSets.
    const QString streamName = set->StreamName;
    QString name;
    if (!FAsk(this, QStringLiteral("Property name (Title, Author, ... or a name of your own):"), &name)) return;
    QString text;
    // Nothing has been written yet, so cancelling at either question leaves the storage untouched.
    if (!FAsk(this, QStringLiteral("Value of ") + name + QStringLiteral(":"), &text)) return;
    try {
        SetNamedProperty(FStorage.get(), streamName, name, text);
    } catch (const EEditorError& error) {
        FShowError(error.Message());
    }
    Reload();
}
