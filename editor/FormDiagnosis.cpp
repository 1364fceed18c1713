/*
 * Turns a file layout into a report: a heading with the counts, a list of findings, and a tree of
 * the elements the directory still leads to. All of it is built in the constructor; after that
 * only the Map button does anything, opening TdlgMap on the FLayout copy. Readable() decides both
 * whether the tree is filled and whether the map can be opened.
 */
#include "editor/FormDiagnosis.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "editor/DialogExec.h"
#include "editor/ElementDetails.h"
#include "editor/FormMap.h"
#include "editor/PropertySets.h"

namespace {

QString TypeText(int type) {
    switch (type) {
    case 1: return QStringLiteral("Storage");
    case 2: return QStringLiteral("Stream");
    case 5: return QStringLiteral("Root storage");
    // The type is read from a file that may be damaged, so an unexpected number is shown as it is,
    // such as "Type 7", instead of being rejected.
    default: return QStringLiteral("Type %1").arg(type);
    }
}

}  // namespace

TdlgDiagnosis::TdlgDiagnosis(const TFileLayout& layout, const QString& title, const QString& reason, bool installer,
                             QWidget* owner)
    : QDialog(owner), FLayout(layout), FTitle(title), FInstaller(installer) {
    setObjectName(QStringLiteral("dlgDiagnosis"));
    setWindowTitle(QStringLiteral("Diagnosis of %1").arg(title));
    auto* box = new QVBoxLayout(this);

    std::vector<TLayoutFinding> findings = layout.Findings();
    // The sort must be stable to keep the layout's own order within each group: deviation A,
    // damage B, deviation C, damage D becomes B, D, A, C.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const TLayoutFinding& a, const TLayoutFinding& b) { return a.Damage && !b.Damage; });
    const int damage = layout.DamageCount();
    const int deviations = layout.DeviationCount();
    const bool readable = layout.Readable();
    QString heading = reason.isEmpty() ? QStringLiteral("%1:").arg(title)
                                       : QStringLiteral("%1 could not be opened: %2.").arg(title, reason);
    // The counts are filled into this text before it is appended, so a "%1" in the title or reason
    // is never taken for a placeholder.
    heading += QStringLiteral(" %1 of damage, %2 (departures from the format that readers accept).")
                   .arg(damage == 1 ? QStringLiteral("1 finding") : QStringLiteral("%1 findings").arg(damage))
                   .arg(deviations == 1 ? QStringLiteral("1 deviation") : QStringLiteral("%1 deviations").arg(deviations));
    // An unreadable file gets this sentence whatever its damage count, because the tree below then
    // holds no elements to point to.
    if (!readable)
        heading += QStringLiteral(" Nothing past the header can be read.");
    else if (damage > 0)
        heading += QStringLiteral(" Below, what the directory still holds; nothing here changes the file.");
    FHeading = new QLabel(heading, this);
    FHeading->setObjectName(QStringLiteral("lblHeading"));
    FHeading->setWordWrap(true);
    FHeading->setTextFormat(Qt::PlainText);
    box->addWidget(FHeading);

    auto* split = new QSplitter(Qt::Vertical, this);
    FFindings = new QTreeWidget(split);
    FFindings->setObjectName(QStringLiteral("treFindings"));
    FFindings->setRootIsDecorated(false);
    FFindings->setHeaderLabels({QStringLiteral("Severity"), QStringLiteral("Offset"), QStringLiteral("Finding")});
    for (const TLayoutFinding& f : findings) {
        // A negative offset stands for a finding without a place and leaves the cell blank; 1536
        // is shown as "0x600".
        const QString offset = f.Offset < 0 ? QString() : QStringLiteral("0x") + QString::number(f.Offset, 16).toUpper();
        auto* item = new QTreeWidgetItem(FFindings, {f.Damage ? QStringLiteral("damage") : QStringLiteral("deviation"),
                                                     offset, EscapeControls(f.Text)});
        if (f.Damage) item->setForeground(0, QColor(0xC6, 0x28, 0x28));
    }
    // Says outright that there are no findings, so that an empty list is not mistaken for one that
    // failed to load.
    if (findings.empty()) new QTreeWidgetItem(FFindings, {QString(), QString(), QStringLiteral("(nothing found)")});
    FFindings->header()->resizeSections(QHeaderView::ResizeToContents);

    FElements = new QTreeWidget(split);
    FElements->setObjectName(QStringLiteral("treReadable"));
    FElements->setHeaderLabels(
        {QStringLiteral("Element"), QStringLiteral("Type"), QStringLiteral("Size"), QStringLiteral("Sectors")});
    if (readable) {
        // `waiting` and `later` hold pointers into this vector, so it has to stay alive and
        // unchanged until the tree is built.
        const std::vector<TLayoutEntry> entries = layout.Entries();
        std::unordered_map<int, QTreeWidgetItem*> items;
        // Parents come before their children only by chance: place each
        // entry once its parent's item exists, in rounds.
        std::vector<const TLayoutEntry*> waiting;
        for (const TLayoutEntry& e : entries)
            if (e.Reached) waiting.push_back(&e);
        bool placed = true;
        // Each round places the entries whose parent already has an item. For 3 (parent 2), 2
        // (parent 0) and 0, in that order, round one places 0, round two 2 and round three 3. A
        // round that places nothing ends the loop: what is left has a parent that never gets an
        // item, for instance two entries naming each other, and without `placed` the loop would
        // never end. Such entries are left out of the tree.
        while (!waiting.empty() && placed) {
            placed = false;
            std::vector<const TLayoutEntry*> later;
            for (const TLayoutEntry* e : waiting) {
                QTreeWidgetItem* parent = nullptr;
                // Entry 0 is the root: it waits for no parent, becomes the top-level item and is
                // shown as "/". Every other chain of parents has to lead back to it.
                if (e->Index != 0) {
                    const auto found = items.find(e->Parent);
                    if (found == items.end()) {
                        later.push_back(e);
                        continue;
                    }
                    parent = found->second;
                }
                // Size and sector count are filled in for streams (type 2) only; for other types
                // the cells stay blank.
                const QStringList columns{e->Index == 0 ? QStringLiteral("/") : ShownName(e->Name, installer),
                                          TypeText(e->Type), e->Type == 2 ? QString::number(e->Size) : QString(),
                                          e->Type == 2 ? QString::number(e->Sectors) : QString()};
                auto* item = parent == nullptr ? new QTreeWidgetItem(FElements, columns) : new QTreeWidgetItem(parent, columns);
                item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
                item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
                // Keyed by Index because children name their parent by that number. From here on,
                // entries later in the same round can already find this one.
                items[e->Index] = item;
                placed = true;
            }
            waiting.swap(later);
        }
        // Opens the root and the elements directly below it; anything deeper starts collapsed.
        FElements->expandToDepth(1);
        FElements->header()->resizeSections(QHeaderView::ResizeToContents);
    } else {
        new QTreeWidgetItem(FElements, {QStringLiteral("(no element can be read)")});
    }
    box->addWidget(split, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    FMap = buttons->addButton(QStringLiteral("&Map..."), QDialogButtonBox::ActionRole);
    FMap->setObjectName(QStringLiteral("btnMap"));
    // The map is drawn from the same tables as the elements, so it is offered under the same
    // condition.
    FMap->setEnabled(readable);
    connect(FMap, &QPushButton::clicked, this, [this] { ShowMap(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    resize(720, 520);
}

// Each click builds a new map dialog on the stack, which is gone once it closes. It uses the
// members because the constructor's arguments may no longer exist by then.
void TdlgDiagnosis::ShowMap() {
    TdlgMap map(FLayout, FTitle, FInstaller, this);
    ExecCenteredOnScreen(&map);
}
