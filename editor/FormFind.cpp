/*
 * Runs a search in slices on the GUI thread and lets the user pick one of its hits. StartSearch
 * gets a model from FMakeModel and queues Slice, which steps the model, appends new hits,
 * refreshes the status and queues itself again until Step returns false or StopSearch clears
 * FSearching. Rows are appended in the order of the model's Hits(), so GoToSelected can use the
 * row number as an index. FShown counts the hits already listed and is only valid for the current
 * model and list.
 */
#include "editor/FormFind.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/DialogExec.h"
#include "editor/OleError.h"
#include "editor/PropertySets.h"

namespace {

// The offset column's text: "1234 (0x4D2)", "" for a name.
QString OffsetText(qint64 offset) {
    if (offset < 0) return QString();
    return QStringLiteral("%1 (0x%2)").arg(offset).arg(QString::number(offset, 16).toUpper());
}

// The element column's text: "/Dir/leaf", names escaped.
QString ElementText(const QStringList& path) {
    QString text;
    for (const QString& name : path) text += QLatin1Char('/') + EscapeControls(name);
    return text.isEmpty() ? QStringLiteral("/") : text;
}

}  // namespace

TdlgFind::TdlgFind(TModelMaker makeModel, TErrorShower showError, const TFindQuery& query,
                   const QString& storageName, QWidget* owner)
    : QDialog(owner), FMakeModel(std::move(makeModel)), FShowError(std::move(showError)) {
    setObjectName(QStringLiteral("dlgFind"));
    setWindowTitle(QStringLiteral("Find"));
    FFindWhat = new QLineEdit(query.Text, this);
    FFindWhat->setObjectName(QStringLiteral("edtFindWhat"));
    FLookFor = new QComboBox(this);
    FLookFor->setObjectName(QStringLiteral("cbLookFor"));
    // The order of these items has to match lfText, lfBytes and lfNames, which are used as combo
    // box indexes here and in Query().
    FLookFor->addItems({QStringLiteral("Text (Windows-1252 and UTF-16LE)"), QStringLiteral("Bytes (hexadecimal)"),
                        QStringLiteral("Element names")});
    FLookFor->setCurrentIndex(query.Kind == TFindKind::Bytes ? lfBytes : query.Kind == TFindKind::Names ? lfNames : lfText);
    FLookIn = new QComboBox(this);
    FLookIn->setObjectName(QStringLiteral("cbLookIn"));
    FLookIn->addItem(QStringLiteral("The whole file"));
    // Without a storage name there is no second choice, so the index stays on the whole file and
    // StartSearch needs no special case.
    if (!storageName.isEmpty()) {
        FLookIn->addItem(QStringLiteral("The current storage (%1)").arg(EscapeControls(storageName)));
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Find &what:"), FFindWhat);
    form->addRow(QStringLiteral("Look &for:"), FLookFor);
    form->addRow(QStringLiteral("Look &in:"), FLookIn);

    FFind = new QPushButton(QStringLiteral("&Find"), this);
    FFind->setObjectName(QStringLiteral("btnFind"));
    FStop = new QPushButton(QStringLiteral("&Stop"), this);
    FStop->setObjectName(QStringLiteral("btnStop"));
    FGoTo = new QPushButton(QStringLiteral("&Go To"), this);
    FGoTo->setObjectName(QStringLiteral("btnGoTo"));
    FClose = new QPushButton(QStringLiteral("Close"), this);
    FClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {FFind, FStop, FGoTo, FClose}) {
        // Turned off for every button so that the default does not move to whichever one has the
        // focus; Find alone is made the default below, and Enter in the text field starts a
        // search.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    FFind->setDefault(true);
    buttons->addStretch();

    FHits = new QTreeWidget(this);
    FHits->setObjectName(QStringLiteral("lstHits"));
    FHits->setRootIsDecorated(false);
    FHits->setUniformRowHeights(true);
    FHits->setHeaderLabels({QStringLiteral("Element"), QStringLiteral("Offset"), QStringLiteral("Form"),
                            QStringLiteral("Excerpt")});
    FHits->header()->resizeSection(0, 220);
    FHits->header()->resizeSection(1, 120);
    FHits->header()->resizeSection(2, 100);
    // Lets eventFilter see key presses in the list before the list and the dialog handle them.
    FHits->installEventFilter(this);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("lblStatus"));
    FStatus->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FHits, 1);
    layout->addWidget(FStatus);
    resize(760, 480);

    connect(FFind, &QPushButton::clicked, this, [this] { StartSearch(); });
    connect(FStop, &QPushButton::clicked, this, [this] { StopSearch(); });
    connect(FGoTo, &QPushButton::clicked, this, [this] { GoToSelected(); });
    connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(FHits, &QTreeWidget::itemDoubleClicked, this, [this] { GoToSelected(); });
    connect(FHits, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // Sets the initial state: with no search running and no hits, both Stop and Go To are
    // disabled.
    UpdateButtons();
}

TdlgFind::~TdlgFind() = default;

bool TdlgFind::Execute() { return ExecCenteredOnScreen(this); }

// Reads the controls as they are now, which may differ from the query of the search that filled
// the list; UpdateStatus therefore asks the model for its own query.
TFindQuery TdlgFind::Query() const {
    TFindQuery query;
    query.Kind = FLookFor->currentIndex() == lfBytes   ? TFindKind::Bytes
                 : FLookFor->currentIndex() == lfNames ? TFindKind::Names
                                                       : TFindKind::Text;
    query.Text = FFindWhat->text();
    return query;
}

bool TdlgFind::StartSearch() {
    // A search still running is ended first, while its model is still there to be stopped.
    StopSearch();
    std::unique_ptr<TFindModel> model;
    try {
        // The model goes into a local variable first. If the query is refused, FModel, the list
        // and FShown stay as they were, so the earlier hits can still be used.
        model = FMakeModel(Query(), FLookIn->currentIndex() == liWholeFile);
    } catch (const EEditorError& error) {
        FShowError(error.Message());
        return false;
    }
    FModel = std::move(model);
    FHits->clear();
    // Must go back to zero along with the new model and the emptied list; otherwise the first hits
    // of the new search would be skipped.
    FShown = 0;
    FSearching = true;
    UpdateStatus();
    UpdateButtons();
    QTimer::singleShot(0, this, [this] { Slice(); });
    return true;
}

void TdlgFind::StopSearch() {
    // Covers the time before the first search too, when FModel is still null. StartSearch and
    // done() can therefore call this without checking.
    if (!FSearching) return;
    FModel->Stop();
    FSearching = false;
    ShowNewHits();
    UpdateStatus();
    UpdateButtons();
}

void TdlgFind::Slice() {
    // A slice queued before the search was stopped may still arrive; it must not step the model.
    if (!FSearching) return;
    FSearching = FModel->Step(kSliceMs);
    ShowNewHits();
    UpdateStatus();
    UpdateButtons();
    // Goes back through the event loop between slices, so that clicks on Stop, typing and
    // repainting are handled while the search runs.
    if (FSearching) QTimer::singleShot(0, this, [this] { Slice(); });
}

void TdlgFind::ShowNewHits() {
    const std::vector<TFindHit>& hits = FModel->Hits();
    QList<QTreeWidgetItem*> items;
    // Picks up where the last call ended: with FShown at 10 and twelve hits, only hits 10 and 11
    // get items.
    for (; FShown < hits.size(); ++FShown) {
        const TFindHit& hit = hits[FShown];
        QString element = ElementText(hit.Path);
        if (hit.Storage) element += QLatin1Char('/');
        auto* item = new QTreeWidgetItem({element, OffsetText(hit.Offset), hit.Form, hit.Excerpt});
        item->setToolTip(colExcerpt, hit.Excerpt);
        items << item;
    }
    FHits->addTopLevelItems(items);
    // Makes the first hit current as soon as there is one, so Go To and Enter work without a
    // click. Later batches leave the current row alone, so the user's choice does not jump while
    // hits come in.
    if (FHits->currentItem() == nullptr && FHits->topLevelItemCount() > 0) FHits->setCurrentItem(FHits->topLevelItem(0));
}

void TdlgFind::UpdateStatus() {
    // There is nothing to report until a first search has got its model.
    if (!FModel) return;
    const TFindModel& model = *FModel;
    const qint64 hits = static_cast<qint64>(model.Hits().size());
    // For one hit this reads, for example, "1 hit in 3 elements (512 bytes of content)".
    const QString counted = QStringLiteral("%1 %2 in %3 elements (%4 bytes of content)")
                                .arg(hits)
                                .arg(hits == 1 ? QStringLiteral("hit") : QStringLiteral("hits"))
                                .arg(model.ElementsSearched())
                                .arg(model.BytesSearched());
    // Full() is tested before Stopped(), so a search that reached its limit says so even if both
    // are true. "Done" is left for a search that ran to its end.
    QString text = FSearching       ? QStringLiteral("Searching... %1.").arg(counted)
                   : model.Full()    ? QStringLiteral("The first %1; the search stops there.").arg(counted)
                   : model.Stopped() ? QStringLiteral("Stopped: %1.").arg(counted)
                                     : QStringLiteral("Done: %1.").arg(counted);
    if (model.Query().Kind == TFindKind::Text && !model.AnsiSearched())
        text += QStringLiteral(" The text holds characters Windows-1252 lacks: only UTF-16LE was searched.");
    if (!model.Failures().empty()) {
        const TFindFailure& first = model.Failures().front();
        // Names only the first failure, however many there are. All three values go into one arg()
        // call, so a percent sign in an element name or message is not taken for a placeholder.
        text += QStringLiteral(" %1 could not be read (%2: %3).")
                    .arg(model.Failures().size() == 1 ? QStringLiteral("1 element")
                                                      : QStringLiteral("%1 elements").arg(model.Failures().size()),
                         ElementText(first.Path), first.Message);
    }
    FStatus->setText(text);
}

void TdlgFind::UpdateButtons() {
    FStop->setEnabled(FSearching);
    // Follows the current row, the same test GoToSelected makes, so the button is enabled just
    // when a click can find a row.
    FGoTo->setEnabled(FHits->currentItem() != nullptr);
}

void TdlgFind::GoToSelected() {
    QTreeWidgetItem* item = FHits->currentItem();
    if (item == nullptr || !FModel) return;
    const int index = FHits->indexOfTopLevelItem(item);
    // Guards the lookup: the row number is only used if the model has a hit with that index.
    if (index < 0 || static_cast<std::size_t>(index) >= FModel->Hits().size()) return;
    // Stored before accept(), which closes the dialog. This works during a search too: accept()
    // leads to done(), which stops it.
    FChosen = FModel->Hits()[static_cast<std::size_t>(index)];
    accept();
}

bool TdlgFind::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a hit goes to it (rather than pressing Find, the default).
    if (watched == FHits && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Without a current hit
        // the key is passed on as usual, and can still press Find.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FHits->currentItem() != nullptr) {
            GoToSelected();
            // Reports the key as handled, so that it does not also reach the default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Reached from accept(), reject() and closing the window alike. The search is stopped first, so no
// slice goes on working for a closed dialog.
void TdlgFind::done(int result) {
    StopSearch();
    QDialog::done(result);
}
