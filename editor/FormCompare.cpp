/*
 * Runs a file comparison in short slices on the GUI thread and lists the differences as they come
 * in. Start queues the first Slice; each one steps the model, appends the new rows and queues the
 * next while work remains, and StopComparing ends that chain by clearing FComparing. Rows are
 * appended in the model's order, so a list position is also an index into Rows(), which
 * ShowSelected relies on to find the pair of streams for the hex view.
 */
#include "editor/FormCompare.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/CompareHexView.h"
#include "editor/DialogExec.h"
#include "editor/OleError.h"

TdlgCompare::TdlgCompare(std::unique_ptr<TCompareModel> model, const QString& fileName, const QString& otherName,
                         TErrorShower showError, QWidget* owner)
    : QDialog(owner),
      FModel(std::move(model)),
      FFileName(fileName),
      FOtherName(otherName),
      FShowError(std::move(showError)) {
    setObjectName(QStringLiteral("dlgCompare"));
    // Both names go into one arg() call, which replaces in a single pass: a "%2" inside the first
    // file name is left as it is.
    setWindowTitle(QStringLiteral("Compare %1 With %2")
                       .arg(QFileInfo(fileName).fileName(), QFileInfo(otherName).fileName()));
    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("lstDifferences"));
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setHeaderLabels({QStringLiteral("Difference"), QStringLiteral("Element"), QStringLiteral("What")});
    FList->header()->resizeSection(colDifference, 160);
    FList->header()->resizeSection(colElement, 260);
    FHex = new TCompareHexView(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(FList);
    split->addWidget(FHex);
    // The hex view gets two parts of any extra height for each one the list gets.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("lblStatus"));
    FStatus->setWordWrap(true);
    FStop = new QPushButton(QStringLiteral("&Stop"), this);
    FStop->setObjectName(QStringLiteral("btnStop"));
    FNext = new QPushButton(QStringLiteral("&Next Difference"), this);
    FNext->setObjectName(QStringLiteral("btnNextDifference"));
    FClose = new QPushButton(QStringLiteral("Close"), this);
    FClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FStatus, 1);
    for (QPushButton* button : {FNext, FStop, FClose}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the list
        // would then press one of them.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("This file: %1\nThe other file: %2").arg(fileName, otherName), this));
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(1100, 700);

    connect(FStop, &QPushButton::clicked, this, [this] { StopComparing(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(FNext, &QPushButton::clicked, this, [this] { FHex->NextDifference(); });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSelected(); });
    FNext->setEnabled(false);
    FStop->setEnabled(false);
}

TdlgCompare::~TdlgCompare() = default;

void TdlgCompare::Execute() {
    // Start only queues the first slice, so the comparison begins once the dialog's own event loop
    // is running.
    Start();
    ExecCenteredOnScreen(this);
}

void TdlgCompare::Start() {
    FComparing = true;
    FStop->setEnabled(true);
    UpdateStatus();
    // A zero timeout runs the slice after the events already pending. With `this` as context, the
    // call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { Slice(); });
}

void TdlgCompare::StopComparing() {
    // Makes a second call harmless, which done() needs because it calls this whether or not a
    // comparison is running.
    if (!FComparing) return;
    FModel->Stop();
    FComparing = false;
    ShowNewRows();
    UpdateStatus();
}

void TdlgCompare::Slice() {
    // A slice may still be queued when the comparison is stopped; it must not step the model
    // again.
    if (!FComparing) return;
    FComparing = FModel->Step(kSliceMs);
    ShowNewRows();
    UpdateStatus();
    if (FComparing) QTimer::singleShot(0, this, [this] { Slice(); });
}

void TdlgCompare::ShowNewRows() {
    const std::vector<TCompareRow>& rows = FModel->Rows();
    QList<QTreeWidgetItem*> items;
    // FShown counts the rows already in the list and persists between calls. With FShown at 3 and
    // five rows in the model, only rows 3 and 4 are added. The tree takes ownership of the items.
    for (; FShown < rows.size(); ++FShown) {
        const TCompareRow& row = rows[FShown];
        items << new QTreeWidgetItem({row.Kind, row.Path, row.What});
    }
    FList->addTopLevelItems(items);
}

void TdlgCompare::UpdateStatus() {
    FStop->setEnabled(FComparing);
    const std::size_t count = FModel->Rows().size();
    const QString found = count == 0   ? QStringLiteral("no differences")
                          : count == 1 ? QStringLiteral("1 difference")
                                       : QStringLiteral("%1 differences").arg(count);
    // The order of the tests decides the text: a running comparison comes first, and a failure
    // comes before Stopped(), so that its message is shown even when both hold.
    if (FComparing)
        FStatus->setText(QStringLiteral("Comparing... %1 so far.").arg(found));
    else if (!FModel->Failure().isEmpty())
        FStatus->setText(QStringLiteral("Stopped: %1. %2").arg(found, FModel->Failure()));
    else if (FModel->Stopped())
        FStatus->setText(QStringLiteral("Stopped: %1 in the part compared.").arg(found));
    else
        FStatus->setText(count == 0 ? QStringLiteral("The files hold the same elements.")
                                    : QStringLiteral("Done: %1.").arg(found));
}

void TdlgCompare::ShowSelected() {
    // The view was handed a plain pointer to FBytes, so it has to let go of it before FBytes is
    // destroyed. This also leaves the view empty for every early return below.
    FHex->SetBytes(nullptr, QString(), QString());
    FBytes.reset();
    FNext->setEnabled(false);
    QTreeWidgetItem* item = FList->currentItem();
    // Stays -1 when no row is current, which the range check below turns into an early return.
    const int index = item != nullptr ? FList->indexOfTopLevelItem(item) : -1;
    if (index < 0 || static_cast<std::size_t>(index) >= FModel->Rows().size()) return;
    const TCompareRow& row = FModel->Rows()[static_cast<std::size_t>(index)];
    if (!row.Streams()) return;
    try {
        FBytes = std::make_unique<TCompareBytes>(FModel->File(), FModel->Held(), FModel->Other(), row.Difference.path);
        FHex->SetBytes(FBytes.get(), QFileInfo(FFileName).fileName(), QFileInfo(FOtherName).fileName());
        const qint64 first = FBytes->NextDifference(0, TCompareHexView::kSearchLimit);
        // A negative result means the bounded search found nothing to scroll to. Next Difference
        // is enabled all the same, so the user can go on from there.
        if (first >= 0) FHex->ScrollToOffset(first);
        FNext->setEnabled(true);
    } catch (const EEditorError& error) {
        FBytes.reset();
        FShowError(error.Message());
    }
}

// QDialog's accept(), reject() and window closing all end up here, so the comparison stops
// whichever way the dialog is closed, and a slice still queued finds FComparing false.
void TdlgCompare::done(int result) {
    StopComparing();
    FHex->SetBytes(nullptr, QString(), QString());
    FBytes.reset();
    QDialog::done(result);
}
