/*
 * Runs the main window of an editor for compound files: a tree of storages, a list of the selected
 * storage's streams, and the commands on both. A command goes from its action to RunCommand, which
 * checks again that it is enabled and calls its handler inside Guarded, where an exception becomes
 * an error box. Selecting a node sets FStorage, the current storage, and fills the list from it.
 * Nodes and rows hold their elements open, so work that needs an element free first releases them
 * and attaches or reloads them afterwards. FHistory records changes for Undo and ends with the
 * file; a non-empty FReadOnlyReason bars editing.
 */
#include "editor/FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <utility>

#include "components/DockLayout.h"
#include "components/FormSave.h"
#include "components/MenuBar.h"
#include "components/RecentFiles.h"
#include "components/WinSplit.h"
#include "components/errors.h"
#include "editor/DocumentOpen.h"
#include "editor/EditorImages.h"
#include "editor/ElementDelegate.h"
#include "editor/FindCompareCommands.h"
#include "editor/FormAbout.h"
#include "editor/DialogExec.h"
#include "editor/FormBinary.h"
#include "editor/FormBoolean.h"
#include "editor/FormError.h"
#include "editor/FormNumber.h"
#include "editor/FormOptions.h"
#include "editor/FormProperties.h"
#include "editor/ElementDetails.h"
#include "editor/LayoutCommands.h"
#include "editor/StreamTransfer.h"
#include "editor/TransferDialog.h"
#include "editor/FormString.h"
#include "editor/FormVariant.h"
#include "editor/MainKeys.h"
#include "editor/OleError.h"
#include "editor/StreamRows.h"
#include "editor/StreamValues.h"
#include "editor/UnitGlobals.h"
#include "editor/WindowElements.h"

// Members created earlier serve as parents here: FTop for the menu bar and the toolbar, FStatusBar
// for its label. The class must declare them in that order, since initialisation follows the
// declarations. The start file is made absolute now because it is opened later, when the window is
// first shown.
TfrmMain::TfrmMain(const QString& startFile, QWidget* parent)
    : QWidget(parent),
      FStartFile(startFile.isEmpty() ? QString() : QFileInfo(startFile).absoluteFilePath()),
      FTop(new QWidget(this)),
      FMenuBar(new TMenuBar(FTop)),
      FToolBar(new QToolBar(FTop)),
      FTree(new QTreeWidget(this)),
      FWinSplit(new TWinSplit(this)),
      FList(new QTreeWidget(this)),
      FStatusBar(new QStatusBar(this)),
      FStatusText(new QLabel(FStatusBar)),
      FMainMenu(new QMenu(this)),
      FReopen(new QMenu(QStringLiteral("&Reopen"), this)),
      FPopTree(new QMenu(this)),
      FPopList(new QMenu(this)),
      FActions(nullptr),
      FFormSave(nullptr),
      FRecentFiles(new TRecentFiles(this)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    SetMainWindow(this);

    // Layout: the top panel, the status bar, the tree with its splitter and
    // the list in what remains.
    auto* dock = new TDockLayout(this);
    dock->setContentsMargins(0, 0, 0, 0);
    FTop->setObjectName(QStringLiteral("pnlTop"));
    FTop->setFixedHeight(27);
    auto* top = new QHBoxLayout(FTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    FMenuBar->setObjectName(QStringLiteral("MenuBar1"));
    FMenuBar->SetButtonHeight(21);
    FMenuBar->SetBorderWidth(1);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    FToolBar->setIconSize(QSize(16, 16));
    FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FToolBar->setContentsMargins(1, 1, 1, 1);
    top->addWidget(FMenuBar);
    top->addWidget(FToolBar, 1);
    dock->addWidget(FTop, TAlign::alTop);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    FStatusBar->setSizeGripEnabled(false);
    FStatusText->setObjectName(QStringLiteral("StatusText"));
    FStatusBar->addPermanentWidget(FStatusText, 1);
    dock->addWidget(FStatusBar, TAlign::alBottom);

    FTree->setObjectName(QStringLiteral("treStorages"));
    FTree->setHeaderHidden(true);
    FTree->setColumnCount(1);
    FTree->setIndentation(19);
    FTree->setIconSize(QSize(16, 16));
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegate hands over the text typed in place. The handler runs inside Guarded because Qt
    // does not support exceptions that travel through its event loop.
    FTree->setItemDelegate(new TElementDelegate(FTree, [this](QTreeWidgetItem* node, const QString& text) {
        Guarded([&] { treStoragesEdited(node, text); });
    }));
    FTree->setMinimumWidth(TMainSettings::kMinTreeWidth);
    FTree->resize(TMainSettings::kDefaultTreeWidth, FTree->height());
    // The viewport receives the mouse events; key and focus events go to the view itself, which
    // gets the same filter further down.
    FTree->viewport()->installEventFilter(this);
    dock->addWidget(FTree, TAlign::alLeft);
    FWinSplit->setObjectName(QStringLiteral("WinSplit"));
    FWinSplit->resize(3, FWinSplit->height());
    FWinSplit->SetBevelOuter(TWinSplit::TBevel::bvNone);
    FWinSplit->SetBorderWidth(0);
    FWinSplit->SetBorderStyle(TWinSplit::TBorderStyle::bsNone);
    dock->addWidget(FWinSplit, TAlign::alLeft);
    // The splitter resizes the tree. Its lower limit is set here, its upper limit in resizeEvent,
    // as that depends on the width of the window.
    FWinSplit->SetTargetControl(FTree);
    FWinSplit->SetMinTargetSize(TMainSettings::kMinTreeWidth);

    FList->setObjectName(QStringLiteral("lstStreams"));
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setItemsExpandable(false);
    FList->setIconSize(QSize(16, 16));
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    FList->setSortingEnabled(false);
    FList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Hex Data"),
                            QStringLiteral("Char Data")});
    FList->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FList->header()->setSectionsClickable(true);
    FList->header()->setSectionsMovable(false);
    FList->header()->setStretchLastSection(false);
    const int designWidths[kStreamColumnCount] = {100, 100, 150, 100};
    // These widths also serve as the starting values of the settings: LoadSettings copies the
    // present section sizes into FSettings before it loads the stored ones.
    for (int i = 0; i < kStreamColumnCount; ++i) FList->header()->resizeSection(i, designWidths[i]);
    FList->setItemDelegate(new TElementDelegate(FList, [this](QTreeWidgetItem* row, const QString& text) {
        Guarded([&] { lstStreamsEdited(row, text); });
    }));
    dock->addWidget(FList, TAlign::alClient);

    // The commands.
    FActions = new TMainActions(this, [this](TCommand command) { RunCommand(command); });
    actNew = FActions->Action(TCommand::New);
    actOpen = FActions->Action(TCommand::Open);
    actOpenReadOnly = FActions->Action(TCommand::OpenReadOnly);
    actSaveAs = FActions->Action(TCommand::SaveAs);
    actClose = FActions->Action(TCommand::Close);
    actAddStorage = FActions->Action(TCommand::AddStorage);
    actDeleteStorage = FActions->Action(TCommand::DeleteStorage);
    actAddStream = FActions->Action(TCommand::AddStream);
    actDeleteStream = FActions->Action(TCommand::DeleteStream);
    actIndex = FActions->Action(TCommand::Index);
    actAbout = FActions->Action(TCommand::About);
    actEditBoolean = FActions->Action(TCommand::EditBoolean);
    actEditLong = FActions->Action(TCommand::EditLong);
    actEditDouble = FActions->Action(TCommand::EditDouble);
    actEditString = FActions->Action(TCommand::EditString);
    actEditVariant = FActions->Action(TCommand::EditVariant);
    actEditBinary = FActions->Action(TCommand::EditBinary);
    actRenameStorage = FActions->Action(TCommand::RenameStorage);
    actRenameStream = FActions->Action(TCommand::RenameStream);
    actEditOptions = FActions->Action(TCommand::EditOptions);
    actProperties = FActions->Action(TCommand::Properties);
    actUndo = FActions->Action(TCommand::Undo);
    actRedo = FActions->Action(TCommand::Redo);
    BuildMenus();

    // The views' events.
    connect(FTree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* node) { Guarded([&] { treStoragesExpanding(node); }); });
    // The selected node is what counts: a node that is only current (as the
    // view makes its first node when it gets the focus) is not selected.
    connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] {
        QTreeWidgetItem* node = SelectedNode();
        // The signal can come while the same node stays selected, and reading its streams again
        // would be wasted work. The test compares addresses, so FShownNode must be reset whenever
        // the tree is cleared; otherwise a new node at the old address would count as already
        // shown.
        if (node == FShownNode) return;
        FShownNode = node;
        Guarded([&] { treStoragesChange(node); });
    });
    for (QTreeWidget* view : {FTree, FList})
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) { ShowPopupMenu(view, pos); });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    FList->viewport()->installEventFilter(this);
    for (QTreeWidget* view : {FTree, FList}) view->installEventFilter(this);
    connect(FList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { Guarded([&] { lstStreamsColumnClick(column); }); });

    // The persistence components.
    FFormSave = new TFormSave(this);
    FFormSave->setObjectName(QStringLiteral("FormSave"));
    // Loading and saving by itself is turned off because LoadSettings and SaveSettings call
    // LoadPlacement and SavePlacement at their own moments, together with the other settings.
    FFormSave->SetAutoLoad(false);
    FFormSave->SetAutoSave(false);
    FFormSave->SetRegKey(MainRegKey());
    FFormSave->SetRegSection(QStringLiteral("MainForm"));
    FFormSave->Loaded();
    FRecentFiles->setObjectName(QStringLiteral("RecentFiles"));
    FRecentFiles->SetNumFiles(5);
    FRecentFiles->SetRegKey(RecentFilesRegKey());
    FRecentFiles->SetMenuItem(FReopen);
    FRecentFiles->SetOnFileClick([this](TRecentFiles*, const QString& fileName) {
        Guarded([&] { RecentFilesFileClick(fileName); });
    });
    // Guarded keeps a failure with the stored list from leaving the constructor: it is shown, and
    // the window is still built.
    Guarded([this] {
        MoveOldRecentFiles(FRecentFiles->NumFiles());
        FRecentFiles->Loaded();
    });

    // The chooser is a replaceable function. It returns an empty string when the user cancels, and
    // the callers of ChooseFile test for that before they change anything.
    FFileChooser = [](QWidget* parent, const QString& title, bool save) {
        QFileDialog dialog(parent, title);
        dialog.setNameFilter(QStringLiteral("All Files (*)"));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (save) {
            // The window asks before replacing a file, once it has refused
            // what cannot be replaced.
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };
    resize(600, 440);
    UpdateActions();
}

TfrmMain::~TfrmMain() {
    // The views go before the file, so that every node and row has released
    // its element first.
    FList->clear();
    FTree->clear();
    // The current storage is a further reference beside those of the nodes, so it too is dropped
    // before the file closes.
    FStorage.Reset();
    FFile.Close();
}

// Finds the handler of a command in a table and runs it. A new command needs an entry here as well
// as its action, since a command missing from the table is silently ignored.
void TfrmMain::RunCommand(TCommand command) {
    // The handler of each command.
    static constexpr std::pair<TCommand, void (TfrmMain::*)()> kHandlers[] = {
        {TCommand::New, &TfrmMain::actNewExecute},
        {TCommand::Open, &TfrmMain::actOpenExecute},
        {TCommand::OpenReadOnly, &TfrmMain::actOpenReadOnlyExecute},
        {TCommand::SaveAs, &TfrmMain::actSaveAsExecute},
        {TCommand::Close, &TfrmMain::actCloseExecute},
        {TCommand::AddStorage, &TfrmMain::actAddStorageExecute},
        {TCommand::DeleteStorage, &TfrmMain::actDeleteStorageExecute},
        {TCommand::AddStream, &TfrmMain::actAddStreamExecute},
        {TCommand::DeleteStream, &TfrmMain::actDeleteStreamExecute},
        {TCommand::Index, &TfrmMain::actIndexExecute},
        {TCommand::About, &TfrmMain::actAboutExecute},
        {TCommand::EditBoolean, &TfrmMain::actEditBooleanExecute},
        {TCommand::EditLong, &TfrmMain::actEditLongExecute},
        {TCommand::EditDouble, &TfrmMain::actEditDoubleExecute},
        {TCommand::EditString, &TfrmMain::actEditStringExecute},
        {TCommand::EditVariant, &TfrmMain::actEditVariantExecute},
        {TCommand::EditBinary, &TfrmMain::actEditBinaryExecute},
        {TCommand::RenameStorage, &TfrmMain::actRenameStorageExecute},
        {TCommand::RenameStream, &TfrmMain::actRenameStreamExecute},
        {TCommand::EditOptions, &TfrmMain::actEditOptionsExecute},
        {TCommand::Properties, &TfrmMain::actPropertiesExecute},
        {TCommand::ExportStream, &TfrmMain::actExportStreamExecute},
        {TCommand::ImportStream, &TfrmMain::actImportStreamExecute},
        {TCommand::Undo, &TfrmMain::actUndoExecute},
        {TCommand::Redo, &TfrmMain::actRedoExecute},
        {TCommand::Details, &TfrmMain::actDetailsExecute},
        {TCommand::Map, &TfrmMain::actMapExecute},
        {TCommand::Diagnosis, &TfrmMain::actDiagnosisExecute},
        {TCommand::Macros, &TfrmMain::actMacrosExecute},
        {TCommand::Find, &TfrmMain::actFindExecute},
        {TCommand::CompareWith, &TfrmMain::actCompareWithExecute},
        {TCommand::Exit, &TfrmMain::actExitExecute},
    };
    // The rule is evaluated again just before the command: a command that is
    // disabled at that moment does not run.
    UpdateActions();
    if (!FActions->Action(command)->isEnabled()) return;
    const auto* handler = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                       [command](const auto& entry) { return entry.first == command; });
    if (handler == std::end(kHandlers)) return;
    // The member pointer is copied into the lambda. Guarded shows what the handler throws and
    // updates the actions again, as the command may have changed what is allowed.
    Guarded([this, run = handler->second] { (this->*run)(); });
}

void TfrmMain::BuildMenus() {
    FMainMenu->setObjectName(QStringLiteral("MainMenu1"));
    FReopen->setObjectName(QStringLiteral("Reopen1"));
    // Every menu brings the actions up to date just before it opens, so that it shows the state of
    // this moment. The Reopen submenu is passed along for the list that contains it.
    for (const TMenuList& list : MainMenuLists()) {
        QMenu* menu = FMainMenu->addMenu(QString::fromUtf8(list.Caption));
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
        FActions->Fill(menu, list, FReopen);
    }
    FMenuBar->SetMenu(FMainMenu);
    // The menu bar gets just the width its menus need, measured after they are set. The toolbar,
    // added with a stretch of 1, takes the rest of the top panel.
    FMenuBar->setFixedWidth(FMenuBar->sizeHint().width());
    FActions->Fill(FToolBar, ToolBarList());
    FPopTree->setObjectName(QStringLiteral("popTree"));
    FActions->Fill(FPopTree, TreePopupList());
    FPopList->setObjectName(QStringLiteral("popList"));
    FActions->Fill(FPopList, ListPopupList());
    for (QMenu* pop : {FPopTree, FPopList}) connect(pop, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

// Runs one step on behalf of an event. An exception derived from std::exception is shown and goes
// no further, so the caller carries on as if the step had returned. The actions are updated in
// both cases, since a step that failed halfway may also have changed the state.
void TfrmMain::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        AppException(this, error);
    }
    UpdateActions();
}

// Gathers the facts from which the actions decide whether they are enabled. It is called after
// each guarded step and before menus open, so it reads existing state and opens nothing.
void TfrmMain::UpdateActions() {
    QTreeWidgetItem* node = SelectedNode();
    TCommandFacts facts;
    facts.FileOpen = FFile.IsOpen();
    facts.CurrentStorage = static_cast<bool>(FStorage);
    // The root node stands for the file itself and does not count as an inner node. This agrees
    // with the rename and delete handlers, which refuse a node without a parent.
    facts.InnerNodeSelected = node != nullptr && node != FTree->topLevelItem(0);
    facts.RowSelected = SelectedRow() != nullptr;
    facts.Writable = FReadOnlyReason.isEmpty();
    // FHistory is read directly, since History() would create a history merely because a menu was
    // opened.
    facts.CanUndo = FHistory && FHistory->CanUndo();
    facts.CanRedo = FHistory && FHistory->CanRedo();
    FActions->Update(facts);
    // The menu names what Undo and Redo would take back or make again.
    const QString undo = FHistory ? FHistory->UndoCaption() : QString();
    const QString redo = FHistory ? FHistory->RedoCaption() : QString();
    // The caption of the step follows the word: with "Delete Stream" the item reads "Undo Delete
    // Stream". With no caption it falls back to the plain word.
    actUndo->setText(undo.isEmpty() ? QStringLiteral("&Undo") : QStringLiteral("&Undo ") + undo);
    actRedo->setText(redo.isEmpty() ? QStringLiteral("&Redo") : QStringLiteral("&Redo ") + redo);
    // Names are edited in place only in a file that may change.
    const QAbstractItemView::EditTriggers triggers =
        facts.Writable ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                       : QAbstractItemView::NoEditTriggers;
    FTree->setEditTriggers(triggers);
    FList->setEditTriggers(triggers);
}

void TfrmMain::ShowPopupMenu(QTreeWidget* view, const QPoint& at) {
    // The point is in viewport coordinates, both from the context menu signal and from the key
    // handler, which is why it is mapped through the viewport.
    UpdateActions();
    (view == FTree ? FPopTree : FPopList)->popup(view->viewport()->mapToGlobal(at));
}

// Both views allow a single selection, so the first selected item is the whole selection. value(0)
// gives null when nothing is selected, and callers have to test for it.
QTreeWidgetItem* TfrmMain::SelectedRow() const { return FList->selectedItems().value(0); }

QTreeWidgetItem* TfrmMain::SelectedNode() const { return FTree->selectedItems().value(0); }

// ---------------------------------------------------------------- errors

void TfrmMain::ShowError(const QString& message) {
    TdlgError box(this);
    box.ShowErrorDialog(message, this);
}

// Shows an exception to the user, reading its text as UTF-8. If the error dialog itself throws, a
// plain message box shows the original message, so that the first error is not lost.
void TfrmMain::AppException(QObject*, const std::exception& error) {
    const QString message = QString::fromUtf8(error.what());
    try {
        ShowError(message);
    } catch (const std::exception&) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message, QMessageBox::Ok);
    }
}

// --------------------------------------------------------------- settings

void TfrmMain::LoadSettings() {
    // A value of the wrong type (edited by hand) gets its default and is
    // named once; every other value is read all the same.
    QStringList wrongType;
    // A placement value of the wrong type does not end the loading: its name is noted with the
    // section in front, as in "MainForm\Left" for a value called Left, and the remaining settings
    // are still read.
    try {
        FFormSave->LoadPlacement();
    } catch (const ERegistryError&) {
        for (const QString& name : FFormSave->WrongTypeValues()) wrongType.append(QStringLiteral("MainForm\\") + name);
    }
    for (int i = 0; i < kStreamColumnCount; ++i)
        FSettings.ColumnWidths[static_cast<std::size_t>(i)] = FList->header()->sectionSize(i);
    // The column widths set just above are the starting point. The header's smallest section size
    // goes along as a limit, and further values of the wrong type are added to the same list.
    FSettings.Load(FList->header()->minimumSectionSize(), &wrongType);
    FTree->resize(FSettings.TreeWidth, FTree->height());
    for (int i = 0; i < kStreamColumnCount; ++i)
        FList->header()->resizeSection(i, FSettings.ColumnWidths[static_cast<std::size_t>(i)]);
    // The tree was resized behind the layout's back, so the layout is told to arrange the docked
    // controls again with the new width.
    if (auto* dock = TDockLayout::Of(FTree)) dock->invalidate();
    // The message comes last, when every setting is already applied, and names all the affected
    // values in one box.
    if (!wrongType.isEmpty())
        ShowError(QStringLiteral("These settings below HKEY_CURRENT_USER") + MainRegKey() +
                  QStringLiteral(" are not text values and were replaced by their defaults: ") +
                  wrongType.join(QStringLiteral(", ")) + u'.');
}

// Takes the sizes from the live controls and writes them together with the options, the window
// placement and the recent files. Changes made in the options dialog stay in memory until this
// call, which comes when the window closes.
void TfrmMain::SaveSettings() {
    FSettings.TreeWidth = FTree->width();
    for (int i = 0; i < kStreamColumnCount; ++i)
        FSettings.ColumnWidths[static_cast<std::size_t>(i)] = FList->header()->sectionSize(i);
    FSettings.Save();
    FFormSave->SavePlacement();
    FRecentFiles->SaveList();
}

// ----------------------------------------------------------- window events

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event also comes when a hidden window appears again. The settings and the start file
    // belong to the first one alone; without this flag a later one would reopen the start file
    // over the user's work.
    if (FShown) return;
    FShown = true;
    Guarded([this] { FormShow(); });
}

void TfrmMain::FormShow() {
    LoadSettings();
    QString start = FStartFile;
    // A file given at the start wins. Without one, the first recent file is opened if the option
    // asks for it.
    if (start.isEmpty() && FSettings.AutoOpen && FRecentFiles->Count() > 0) start = FRecentFiles->GetFile(0);
    if (!start.isEmpty()) {
        // The error is caught here and not left to Guarded, so that RefreshView below still runs
        // and the window shows a consistent state without a file.
        try {
            // The read-only request belongs to the file given at the start. A recent file opened
            // in its absence is opened normally.
            if (FStartReadOnly && start == FStartFile) {
                OpenFileReadOnly(start, QStringLiteral("opened with --read-only"));
            } else {
                OpenFile(start);
            }
        } catch (const std::exception& error) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(error.what()),
                            QMessageBox::Ok);
            box.exec();
        }
    }
    RefreshView();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // A failure to save is shown, but does not keep the window from closing.
    Guarded([this] { SaveSettings(); });
    QWidget::closeEvent(event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = contentsRect().width();
    // The list beside the tree keeps room for at least the same minimum width. The test comes
    // first because the difference is cast to an unsigned type: in a narrower window a negative
    // value would become a huge limit.
    if (width >= TMainSettings::kMinTreeWidth)
        FWinSplit->SetMaxTargetSize(static_cast<uint>(width - TMainSettings::kMinTreeWidth));
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Looking at the first URL is enough here; dropEvent drops the non-local ones from the rest.
    if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // This test also guarantees that the list built below has at least one entry, which
    // files.first() relies on.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    QStringList files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.append(url.toLocalFile());
    // Files dropped on a storage of a file that may change come into it;
    // dropped anywhere else, the first one is opened.
    QTreeWidgetItem* node = FTree->itemAt(FTree->viewport()->mapFrom(this, event->position().toPoint()));
    if (node != nullptr && FFile && FReadOnlyReason.isEmpty()) {
        ImportDropped(node, files);
        return;
    }
    Guarded([&] {
        OpenFile(files.first());
        RefreshView();
    });
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A press of any button over a node selects it first, so the pop-up menu
    // acts on the node under the pointer. The left button is the view's own:
    // selecting before it would make the press look like a click on a node
    // already selected, which starts the in-place editing.
    if (watched == FTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* node = FTree->itemAt(mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton && node != nullptr && node != SelectedNode()) FTree->setCurrentItem(node);
    }
    // A double click anywhere on the list acts on the selected row.
    if (watched == FList->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The press is consumed, so the view does not also react to the double click in its own
        // way.
        lstStreamsDblClick();
        return true;
    }
    auto* view = qobject_cast<QTreeWidget*>(watched);
    // A viewport is no QTreeWidget, so the cast gives null for it. Its events leave here, and what
    // follows concerns the two views themselves.
    if (view != FTree && view != FList) return QWidget::eventFilter(watched, event);
    // A view that gets the focus with no current item shows it on its first.
    if (event->type() == QEvent::FocusIn && view->currentItem() == nullptr && view->topLevelItemCount() > 0)
        view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    // A key the in-place editor left (its Enter, which confirms the name) is
    // not the view's.
    if (event->type() != QEvent::KeyPress || view->viewport()->isAncestorOf(QApplication::focusWidget()))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (ViewKeyAction(view == FTree ? TMainView::Tree : TMainView::List, key->key(), key->modifiers())) {
        case TViewKey::None: break;
        // The action is triggered instead of calling the handler, so the key takes the same way as
        // the menu, through RunCommand and its check that the command is enabled.
        case TViewKey::Delete: (view == FTree ? actDeleteStorage : actDeleteStream)->trigger(); return true;
        case TViewKey::DefaultEditor: lstStreamsDblClick(); return true;
        case TViewKey::PopupMenu: {
            // At the current item, or at the view's corner.
            QTreeWidgetItem* item = view->currentItem();
            ShowPopupMenu(view, item != nullptr ? view->visualItemRect(item).center() : QPoint(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------- open document

void TfrmMain::InitializeFile(const QString& fileName, bool forceNew) {
    // The previous file goes first, along with its history and views. Callers must therefore have
    // asked all their questions before they get here.
    CloseFile();
    FFile.Initialize(fileName, forceNew);
}

// Gives the opening code what it needs from the window. Closing goes through CloseFile, so that
// history, nodes and rows let go together with the file, and questions appear in the window's own
// box.
TOpenHooks TfrmMain::OpenHooks() {
    return {[this] { CloseFile(); }, [this](const QString& question) { return Confirm(question); }};
}

// Opens a file and keeps the reason why it is read-only, empty if it can be changed. When
// OfferDiagnosis takes over a damaged file, this returns normally although nothing was opened;
// otherwise the original exception goes on. Callers refresh the views afterwards and must not
// assume that a file is open.
void TfrmMain::OpenFile(const QString& fileName) {
    try {
        FReadOnlyReason = OpenDocument(&FFile, fileName, OpenHooks()).ReadOnlyReason;
    } catch (const EOleError& error) {
        // A damaged file gets its diagnosis instead of the one message.
        if (!OfferDiagnosis(this, fileName, error.Message())) throw;
    }
}

void TfrmMain::OpenFileReadOnly(const QString& fileName, const QString& reason) {
    try {
        FReadOnlyReason = OpenDocumentReadOnly(&FFile, fileName, reason, OpenHooks()).ReadOnlyReason;
    } catch (const EOleError& error) {
        if (!OfferDiagnosis(this, fileName, error.Message())) throw;
    }
}

// Saves under a new name and goes on with that file. When SaveAs throws, the read-only reason
// stays as it was.
void TfrmMain::SaveFileAs(const QString& fileName) {
    FFile.SaveAs(fileName);
    // A read-only file continues in a read-write copy.
    if (!FFile.IsReadOnly()) FReadOnlyReason.clear();
}

// Brings the window back to the state without a file; with none open it does no harm. The history
// goes first because it works on the file object. FShownNode is reset with the tree, since it
// would otherwise point at a deleted node. The final refresh restores the plain caption and the
// empty status line.
void TfrmMain::CloseFile() {
    FHistory.reset();
    FFile.Close();
    FReadOnlyReason.clear();
    FStorage.Reset();
    FList->clear();
    FTree->clear();
    FShownNode = nullptr;
    RefreshView();
}

void TfrmMain::RefreshView() {
    // An installer's packed stream names are drawn decoded.
    TElementDelegate::TNameShown shown;
    if (FFile.IsOpen() && FileUsesInstallerNames(FFile.File(), FFile.FileName()))
        shown = [](const QString& stored) { return DecodedName(stored, true); };
    // The function is set on every refresh, even when it is empty, so that the decoding for one
    // file does not carry over to the next. The cast holds because the constructor gave both views
    // a TElementDelegate.
    for (QTreeWidget* view : {FTree, FList}) static_cast<TElementDelegate*>(view->itemDelegate())->SetNameShown(shown);
    // The tree comes before the list and the status line, because a newly shown tree can change
    // which storage is current, and both depend on that.
    UpdateTree();
    FillStreamList();
    UpdateStatusBar();
    UpdateCaption();
}

void TfrmMain::UpdateCaption() {
    if (FFile) {
        const QString fileName = FFile.FileName();
        // Each refresh with an open file reports its name to the recent files. New, Open and Save
        // As all end in RefreshView, so none of them has to do this itself.
        FRecentFiles->AddFile(fileName);
        setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ") + fileName +
                       (FReadOnlyReason.isEmpty() ? QString() : QStringLiteral(" [read-only]")));
    } else {
        setWindowTitle(QCoreApplication::applicationName());
    }
}

QString TfrmMain::ChooseFile(const QString& title, bool save) { return FFileChooser(this, title, save); }

// Answers whether the caller may go on. A target that does not exist needs no question, and a
// folder is left to the writing step to deal with.
bool TfrmMain::ConfirmReplace(const QString& fileName) {
    const QFileInfo target(fileName);
    if (!target.exists() || target.isDir()) return true;
    return Confirm(QStringLiteral("'") + fileName + QStringLiteral("' already exists. Do you want to replace it?"));
}

void TfrmMain::actNewExecute() {
    const QString name = ChooseFile(QStringLiteral("New File"), true);
    // Cancelling either the chooser or the question returns before InitializeFile, which closes
    // the open file. The user's current file therefore stays open.
    if (name.isEmpty() || !ConfirmReplace(name)) return;
    InitializeFile(name, true);
    RefreshView();
}

void TfrmMain::actOpenExecute() {
    const QString name = ChooseFile(QStringLiteral("Open File"), false);
    if (name.isEmpty()) return;
    OpenFile(name);
    RefreshView();
}

void TfrmMain::actOpenReadOnlyExecute() {
    const QString name = ChooseFile(QStringLiteral("Open File Read-Only"), false);
    if (name.isEmpty()) return;
    OpenFileReadOnly(name, QStringLiteral("opened with Open Read-Only"));
    RefreshView();
}

void TfrmMain::RecentFilesFileClick(const QString& fileName) {
    OpenFile(fileName);
    RefreshView();
}

void TfrmMain::actSaveAsExecute() {
    const QString name = ChooseFile(QStringLiteral("Save File"), true);
    if (name.isEmpty()) return;
    // The open file itself is refused before any question.
    if (!FFile.IsOpenFile(name) && !ConfirmReplace(name)) return;
    SaveFileAs(name);
    // UpdateTree leaves a filled tree alone, so the root node would keep the old file name. This
    // call changes just its text and keeps the expanded nodes and the selection.
    ShowRootNode();
    RefreshView();
}

void TfrmMain::actCloseExecute() { CloseFile(); }

void TfrmMain::actExitExecute() {
    // The file is closed explicitly first; close() then leads to closeEvent, which saves the
    // settings.
    CloseFile();
    close();
}

// ------------------------------------------------------------ help, about

void TfrmMain::actIndexExecute() {
    // Beside the program (the build tree), else in the installed help folder.
    const QDir programDir(QCoreApplication::applicationDirPath());
    // The first help file that exists is the one tried. If it cannot be opened, the loop ends
    // without trying the other place, and the user gets the same message as when neither exists.
    for (const QString& candidate :
         {programDir.filePath(QStringLiteral("Corvane.htm")),
          programDir.filePath(QStringLiteral("../" CORVANE_HELP_FOLDER "/Corvane.htm"))}) {
        if (QFileInfo::exists(candidate)) {
            if (QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath()))) return;
            break;
        }
    }
    ShowError(QStringLiteral("Unable to open Corvane.htm."));
}

void TfrmMain::actAboutExecute() {
    TdlgAbout about(this);
    ShowModalCentered(&about, this);
}

// ------------------------------------------------------------ tree, list

ISSStorage* TfrmMain::GetNodeStorage(QTreeWidgetItem* node) { return NodeStorage(node); }

// The leading :: is needed: inside the class the plain name means this method, which would call
// itself without end.
void TfrmMain::SetNodeStorage(QTreeWidgetItem* node, ISSStorage* storage) { ::SetNodeStorage(node, storage); }

ISSStream* TfrmMain::GetItemStream(QTreeWidgetItem* row) { return ItemStream(row); }

void TfrmMain::SetItemStream(QTreeWidgetItem* row, ISSStream* stream) { ::SetItemStream(row, stream); }

// Empties the tree without a file and fills it when it is empty. A tree that already has nodes
// stays as it is, so a refresh, for instance after an import, does not fold it up or lose the
// selection.
void TfrmMain::UpdateTree() {
    if (!FFile) {
        FTree->clear();
        FShownNode = nullptr;
    } else if (FTree->topLevelItemCount() == 0) {
        ShowRootNode();
    }
}

// With a root node present, just its text is updated to the file's present name; without one, the
// root storage is opened and gets its node. The root shows the file name, as it has no element
// name the user could edit.
void TfrmMain::ShowRootNode() {
    const QString text = FileNamePart(FFile.FileName());
    if (FTree->topLevelItemCount() > 0) {
        FTree->topLevelItem(0)->setText(0, text);
        return;
    }
    ComPtr<ISSStorage> root = FFile.Root();
    AddStorageNode(FTree, nullptr, text, root.get(), true);
}

void TfrmMain::treStoragesExpanding(QTreeWidgetItem* node) { LoadStorageNode(FTree, node); }

void TfrmMain::treStoragesChange(QTreeWidgetItem* node) {
    // The node is null when the selection has gone. Then there is no current storage, the list is
    // filled from none, and commands that need one return early.
    FStorage = ComPtr<ISSStorage>::Share(GetNodeStorage(node));
    FillStreamList();
    UpdateStatusBar();
}

// Fills the list again from the current storage. The rows read without trouble are kept, and
// failures are gathered into one box: with three of them it shows the first message and "(3
// streams could not be read.)".
void TfrmMain::FillStreamList() {
    const TFillFailures failures = FillStreamRows(FList, FStorage.get());
    if (failures.Count == 1) {
        ShowError(failures.First);
    } else if (failures.Count > 1) {
        ShowError(failures.First + QStringLiteral("\n(%1 streams could not be read.)").arg(failures.Count));
    }
}

void TfrmMain::UpdateStreamItem(TStreamRow* row, ISSElementInfo* info) { ShowStreamRecord(row, info); }

void TfrmMain::AddPreview(TStreamRow* row, LONG size) { ShowPreview(row, size); }

void TfrmMain::UpdateStatusBar() {
    const QString path = NodePath(SelectedNode());
    // The path comes first, then four spaces and the read-only reason. With nothing selected the
    // path is empty, and the spaces are left out too.
    FStatusText->setText(FReadOnlyReason.isEmpty()
                             ? path
                             : path + (path.isEmpty() ? QString() : QStringLiteral("    ")) +
                                   QStringLiteral("Read-only: ") + FReadOnlyReason);
}

void TfrmMain::lstStreamsColumnClick(int column) {
    // A click on the column already sorted turns the direction round, 1 to -1 and back. A
    // direction of 0 means nothing was sorted yet; without that test, the first click on the
    // initial column would negate 0 and sort nothing.
    if (column == FSortColumn && FSortDirection != 0) {
        FSortDirection = -FSortDirection;
    } else {
        FSortColumn = column;
        FSortDirection = 1;
    }
    SortStreamRows(FList, FSortColumn, FSortDirection);
}

int TfrmMain::lstStreamsCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const {
    return CompareStreamRows(a, b, FSortColumn, FSortDirection);
}

// ------------------------------------------------ storage and stream commands

void TfrmMain::AttachElement(ISSStorage* parent, QTreeWidgetItem* item, const QString& name) {
    // Opens the named element below its parent and gives it to the item, as a storage for a node
    // and as a stream for a row. The opened pointer is a temporary that ends with the statement,
    // so it is the item's own reference that keeps the element open.
    if (dynamic_cast<TStorageNode*>(item) != nullptr) {
        SetNodeStorage(item, TCompoundDocument::OpenStorage(parent, name).get());
    } else {
        SetItemStream(item, TCompoundDocument::OpenStream(parent, name).get());
    }
}

namespace {

// Makes an item let go of its element, whichever kind it is. The item stays in its view and can be
// given the element again with AttachElement.
void ReleaseElement(QTreeWidgetItem* item) {
    SetNodeStorage(item, nullptr);
    SetItemStream(item, nullptr);
}

// The longest element name of a compound file, in UTF-16 code units.
constexpr int kMaxElementName = 31;

QString KindName(QTreeWidgetItem* item) {
    return dynamic_cast<TStorageNode*>(item) != nullptr ? QStringLiteral("storage") : QStringLiteral("stream");
}

}  // namespace

// Renames the element of a node or row and leaves the item attached again in either outcome. An
// unsuitable name is refused before anything is released. Otherwise the item lets go, the file is
// changed, and the item reopens the element under whichever name it now has.
void TfrmMain::RenameElement(ISSStorage* parentStorage, QTreeWidgetItem* item, const QString& text) {
    const QString old = item->text(0);
    // size() counts UTF-16 code units, so a character outside the basic plane counts twice.
    if (text.isEmpty() || text.size() > kMaxElementName) {
        const QString rule = text.isEmpty()
                                 ? QStringLiteral("a name cannot be empty (it has 1 to %1 characters)").arg(kMaxElementName)
                                 : QStringLiteral("a name has at most %1 characters; this one has %2")
                                       .arg(kMaxElementName)
                                       .arg(text.size());
        ShowError(QStringLiteral("Unable to rename ") + KindName(item) + QStringLiteral(": ") + rule);
        return;
    }
    // This reference keeps the parent storage alive for the whole change, whatever the views
    // release in the meantime.
    ComPtr<ISSStorage> parent = ComPtr<ISSStorage>::Share(parentStorage);
    const bool node = dynamic_cast<TStorageNode*>(item) != nullptr;
    ReleaseElement(item);
    if (node) FStorage.Reset();
    // The path names the storage that contains the element: for a node that is its parent node,
    // for a row the selected node, whose streams the list shows.
    const TElementPath parentPath = NodeNames(node ? item->parent() : SelectedNode());
    // Holds the name the element really has at the end. It goes back to the old one when the
    // rename fails, so that the item shows and opens what is in the file.
    QString name = text;
    try {
        TCompoundDocument::RenameElement(parent.get(), old, text);
        // Recorded after the rename has succeeded; when that throws, this statement is skipped and
        // Undo learns of no change that did not happen.
        History()->Renamed(parentPath, old, text, QStringLiteral("Rename ") + (node ? QStringLiteral("Storage") : QStringLiteral("Stream")));
    } catch (const EOleError& error) {
        ShowError(QStringLiteral("Unable to rename ") + KindName(item) + QStringLiteral(": ") + error.Message());
        name = old;
    }
    item->setText(0, name);
    AttachElement(parent.get(), item, name);
    if (node) {
        FStorage = ComPtr<ISSStorage>::Share(GetNodeStorage(item));
        // The status line shows the path of the node, which includes the name just changed.
        UpdateStatusBar();
    }
}

// Destroys the element of a node or row after asking where needed. When it returns true, the item
// is left without an element and the caller must delete it. When it returns false, the item stays,
// attached again if that is possible. Anything held open below a storage is released before its
// size is measured.
bool TfrmMain::DeleteElement(ISSStorage* parentStorage, QTreeWidgetItem* item) {
    const QString name = item->text(0);
    ComPtr<ISSStorage> parent = ComPtr<ISSStorage>::Share(parentStorage);
    if (!parent) return false;
    // Everything the views hold of the element lets go first, so that it can
    // be measured and kept for Undo: a node's own storage, its sub-nodes
    // (loaded again when it is expanded) and the rows of its streams.
    const bool node = dynamic_cast<TStorageNode*>(item) != nullptr;
    const TElementPath parentPath = NodeNames(node ? item->parent() : SelectedNode());
    ReleaseElement(item);
    if (node) {
        FStorage.Reset();
        FList->clear();
        qDeleteAll(item->takeChildren());
        // With its sub-nodes gone, the node would lose its expand sign. Forcing the sign keeps it
        // expandable, so that they can be loaded again if the user answers No or the delete fails.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    try {
        // A delete Undo cannot take back is always asked about.
        const bool undoable = History()->DeleteUndoable(parent.get(), name);
        const QString question =
            undoable ? QStringLiteral("Are you sure you want to delete ") + name + u'?'
                     : QStringLiteral("%1 holds %2 bytes, more than the %3 that Undo keeps: deleting it cannot be "
                                      "undone. Delete it?")
                           .arg(name)
                           .arg(TUndoHistory::ElementBytes(parent.get(), name))
                           .arg(kMaxUndoDeleteBytes);
        // With an undoable delete and confirmations switched off, the element goes without a
        // question. In the other three combinations the user is asked.
        if ((!undoable || FSettings.ConfirmDeletes) && !Confirm(question)) {
            AttachAgain(parent.get(), item, name);
            return false;
        }
        // The deletion itself is done by the history, which gets the path and name for its Undo
        // step. Calling the file directly would leave a change that Undo knows nothing about.
        History()->Destroy(parent.get(), parentPath, name,
                           node ? QStringLiteral("Delete Storage") : QStringLiteral("Delete Stream"));
        return true;
    } catch (const EEditorError& error) {
        ShowError(QStringLiteral("Unable to delete ") + KindName(item) + QStringLiteral(": ") + error.Message());
    }
    // Reached just when the delete threw: success and a No have already returned above.
    AttachAgain(parent.get(), item, name);
    return false;
}

void TfrmMain::AttachAgain(ISSStorage* parent, QTreeWidgetItem* item, const QString& name) {
    // The item stays and stays usable: it holds its element again (a node's
    // storage is the current storage once more, its rows shown again). When
    // the element cannot be opened either (it is gone), the item stays
    // without one, and a node's list stays empty rather than showing rows
    // of no current storage.
    const bool node = dynamic_cast<TStorageNode*>(item) != nullptr;
    try {
        AttachElement(parent, item, name);
    } catch (const EOleError&) {
        return;
    }
    // The current storage and the list belong to the selected node, so they are restored when that
    // is the node kept.
    if (node && SelectedNode() == item) {
        FStorage = ComPtr<ISSStorage>::Share(GetNodeStorage(item));
        FillStreamList();
    }
}

void TfrmMain::actAddStorageExecute() {
    if (!FStorage) return;
    QTreeWidgetItem* parent = SelectedNode();
    if (parent == nullptr) return;
    // Expanded before the storage is created, so that the loading in treStoragesExpanding reads
    // the parent without the new one, which gets its own node below.
    parent->setExpanded(true);
    const QString name = TCompoundDocument::FreeName(FStorage.get(), QStringLiteral("New Storage #"));
    ComPtr<ISSStorage> storage = TCompoundDocument::CreateStorage(FStorage.get(), name);
    // Recorded at once, under the generated name. If the user then types another name, that is a
    // rename and a second step of Undo.
    History()->Created(NodeNames(parent), name, QStringLiteral("Add Storage"));
    QTreeWidgetItem* node = AddStorageNode(FTree, parent, name, storage.get(), false);
    FTree->setCurrentItem(node);
    FTree->setFocus();
    // Opens the in-place editor on the new node. A changed text arrives in treStoragesEdited,
    // while leaving the name as it is changes nothing.
    FTree->editItem(node, 0);
}

void TfrmMain::actRenameStorageExecute() {
    QTreeWidgetItem* node = SelectedNode();
    // The root node is left out: its text is the file name and not the name of an element.
    if (node == nullptr || node->parent() == nullptr) return;
    // Just opens the in-place editor. The rename happens later, when the delegate hands the typed
    // text to treStoragesEdited.
    FTree->setFocus();
    FTree->editItem(node, 0);
}

// Receives the text of the in-place editor. An unchanged name is ignored, so that merely opening
// and closing the editor releases nothing and leaves no step for Undo.
void TfrmMain::treStoragesEdited(QTreeWidgetItem* node, QString text) {
    if (text == node->text(0) || node->parent() == nullptr) return;
    ISSStorage* parent = GetNodeStorage(node->parent());
    if (parent == nullptr) return;
    RenameElement(parent, node, text);
}

void TfrmMain::actDeleteStorageExecute() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr || node->parent() == nullptr) return;
    if (!DeleteElement(GetNodeStorage(node->parent()), node)) return;
    // Deleting the item also takes it out of the tree, which then makes another node current.
    delete node;
    // The tree selects the node that became current in its place.
    if (QTreeWidgetItem* next = FTree->currentItem()) FTree->setCurrentItem(next);
}

void TfrmMain::actAddStreamExecute() {
    if (!FStorage) return;
    const QString name = TCompoundDocument::FreeName(FStorage.get(), QStringLiteral("New Stream #"));
    ComPtr<ISSStream> stream = TCompoundDocument::CreateStream(FStorage.get(), name);
    // The list shows the streams of the selected node, so that node's path is where the new stream
    // lies.
    History()->Created(NodeNames(SelectedNode()), name, QStringLiteral("Add Stream"));
    TStreamRow* row = NewStreamRow(name);
    FList->addTopLevelItem(row);
    SetItemStream(row, stream.get());
    ComPtr<ISSElementInfo> info;
    // The new row shows what the stream itself reports, in the same way as the other rows.
    // OleCheck turns a failing result into an exception, which Guarded shows.
    OleCheck(stream->Stat(info.Out()));
    UpdateStreamItem(row, info.get());
    FList->setCurrentItem(row);
    FList->setFocus();
    FList->editItem(row, 0);
}

void TfrmMain::actRenameStreamExecute() {
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr || !FStorage) return;
    FList->setFocus();
    FList->editItem(row, 0);
}

void TfrmMain::lstStreamsEdited(QTreeWidgetItem* row, QString text) {
    if (text == row->text(0) || !FStorage) return;
    // The parent of a row's stream is the current storage, so no other lookup is needed.
    RenameElement(FStorage.get(), row, text);
}

void TfrmMain::actDeleteStreamExecute() {
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr || !FStorage) return;
    // The row is deleted when the stream is really gone. After a No or an error it stays, holding
    // its stream again.
    if (DeleteElement(FStorage.get(), row)) delete row;
}

bool TfrmMain::Confirm(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box in another way than with Yes counts as a No. Enter confirms, since Yes is
    // the default button.
    return box.exec() == QMessageBox::Yes;
}

// --------------------------------------------------------- value commands

void TfrmMain::PrepareValueDialog(QDialog* dialog) const {
    // In a read-only file the value dialogs still open, but are set to show the value. The binary
    // dialog does not come through here; it is told directly whether it may write.
    if (!FReadOnlyReason.isEmpty()) SetShowOnly(dialog);
}

// Null when no row is selected or the selected row holds no stream. The value commands return
// quietly in both cases.
ISSStream* TfrmMain::SelectedStream() const { return GetItemStream(SelectedRow()); }

void TfrmMain::RowChanged(ISSStream* stream) {
    ComPtr<ISSElementInfo> info;
    OleCheck(stream->Stat(info.Out()));
    // Refreshes the selected row from the stream's present record, so the size and the previews
    // match the new content. The row has to be still the one the stream belongs to.
    if (auto* row = dynamic_cast<TStreamRow*>(SelectedRow())) UpdateStreamItem(row, info.get());
}

void TfrmMain::actEditBooleanExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgBoolean dialog(this);
    PrepareValueDialog(&dialog);
    // The watch has to exist before the edit, as it needs the stream as it was, and lasts until
    // the function ends. It must be a named variable: a temporary would be gone before the next
    // line. The other edit commands follow the same pattern.
    const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Edit Boolean"));
    if (EditBooleanValue(FFile.File(), stream, [&](bool& value) { return dialog.Execute(value); })) RowChanged(stream);
}

void TfrmMain::actEditLongExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgNumber dialog(this);
    PrepareValueDialog(&dialog);
    const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Edit Long"));
    // Long and double values share the TdlgNumber dialog; the method called on it decides which
    // type it handles.
    if (EditLongValue(FFile.File(), stream, [&](int& value) { return dialog.ExecuteLong(value); })) RowChanged(stream);
}

void TfrmMain::actEditDoubleExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgNumber dialog(this);
    PrepareValueDialog(&dialog);
    const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Edit Double"));
    if (EditDoubleValue(FFile.File(), stream, [&](double& value) { return dialog.ExecuteDouble(value); })) RowChanged(stream);
}

void TfrmMain::actEditStringExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgString dialog(this);
    PrepareValueDialog(&dialog);
    const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Edit String"));
    // The value travels as a std::string, that is as bytes and not as a QString, so any conversion
    // for display is up to the dialog.
    if (EditStringValue(FFile.File(), stream, [&](std::string& value) { return dialog.Execute(value); })) RowChanged(stream);
}

void TfrmMain::actEditVariantExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgVariant dialog(this);
    PrepareValueDialog(&dialog);
    const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Edit Variant"));
    if (EditVariantValue(FFile.File(), stream, [&](VARIANT& value) { return dialog.Execute(value); })) RowChanged(stream);
}

void TfrmMain::actEditBinaryExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    // Offset 0 opens the stream at its beginning; the method takes an offset so that other callers
    // can start elsewhere.
    ShowStreamBytes(stream, 0);
}

void TfrmMain::ShowStreamBytes(ISSStream* stream, qint64 offset) {
    TdlgBinary dialog(this);
    const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Edit Binary"));
    // Whether bytes may be changed is asked of the file itself. The selected row is refreshed when
    // the dialog reports a change, so the stream passed must be that row's.
    if (dialog.ExecuteStream(FFile.File(), stream, offset, !FFile.IsReadOnly())) RowChanged(stream);
}

// Double click and the default key both end here. The command is triggered through its action, so
// an editor that is disabled at the moment does not open.
void TfrmMain::lstStreamsDblClick() { FActions->Action(DefaultEditorCommand(FSettings.DefaultEditor))->trigger(); }

void TfrmMain::actEditOptionsExecute() {
    TdlgOptions dialog(this);
    dialog.rgEditor()->SetItemIndex(FSettings.DefaultEditor);
    dialog.cbAutoOpen()->setChecked(FSettings.AutoOpen);
    dialog.chkConfirmDelete()->setChecked(FSettings.ConfirmDeletes);
    // Cancelling returns before a setting is touched. Accepted values apply at once and are
    // written to the registry by SaveSettings.
    if (!ExecCenteredOnScreen(&dialog)) return;
    FSettings.AutoOpen = dialog.cbAutoOpen()->isChecked();
    // The group's index is an int and the setting one byte. The mask keeps the low byte: 2 stays
    // 2, while -1, for no choice, becomes 255.
    FSettings.DefaultEditor = static_cast<quint8>(dialog.rgEditor()->ItemIndex() & 0xFF);
    FSettings.ConfirmDeletes = dialog.chkConfirmDelete()->isChecked();
}

void TfrmMain::actFindExecute() {
    // The query is a member passed by address, so it lives on from one search to the next.
    if (FFile) RunFind(this, &FFindQuery);
}

void TfrmMain::actCompareWithExecute() {
    if (!FFile) return;
    const QString name = ChooseFile(QStringLiteral("Compare With"), false);
    if (name.isEmpty()) return;
    if (FFile.IsOpenFile(name))
        throw EEditorError(QStringLiteral("'%1' is the open file itself; choose another file to compare with.").arg(name));
    RunCompareWith(this, FFile.FileName(), name);
}

void TfrmMain::actPropertiesExecute() {
    if (!FStorage) return;
    QTreeWidgetItem* node = SelectedNode();
    const QString title = node != nullptr ? node->text(0) : QFileInfo(FFile.FileName()).fileName();
    // The list's rows hold the storage's streams open, which a stream
    // allows once: they let go while the view reads and writes the sets, and
    // the list is read again afterwards (sizes may have changed).
    FList->clear();
    try {
        TdlgProperties dialog(FStorage.get(), title, !FFile.IsReadOnly(),
                              [this](const QString& message) { ShowError(message); }, this);
        ExecCenteredOnScreen(&dialog);
        // Its changes are not the history's: what came before cannot be
        // taken back past them.
        if (!FFile.IsReadOnly()) History()->Clear();
    } catch (...) {
        // The list is filled on the way out as well, or the window would be left with a current
        // storage and no rows.
        FillStreamList();
        throw;
    }
    FillStreamList();
}

// ------------------------------------------------------- export and import

void TfrmMain::actExportStreamExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    const QString name = ChooseFile(QStringLiteral("Export Stream"), true);
    if (name.isEmpty() || !ConfirmReplace(name)) return;
    // SelectedRow is not tested here because the stream above came from it, so a row is selected.
    const QString label = QStringLiteral("Exporting '%1' to '%2'...").arg(SelectedRow()->text(colName), name);
    try {
        RunWithProgress(this, label, [&](const TTransferProgress& progress) {
            ExportStreamToFile(stream, name, progress);
        });
    } catch (const ETransferCancelled&) {
    }
}

void TfrmMain::actImportStreamExecute() {
    if (!FStorage) return;
    const QString source = ChooseFile(QStringLiteral("Import Stream"), false);
    if (source.isEmpty()) return;
    // A selected row makes its stream the target to overwrite. Without one, SelectedStream is null
    // and ImportFile creates a new stream.
    ImportFile(source, SelectedStream());
    RefreshView();
}

// Imports one file, into the given stream or, when that is null, into a new stream of the current
// storage. A given stream must belong to the selected row, whose name is used for the question and
// for the Undo path.
void TfrmMain::ImportFile(const QString& source, ISSStream* stream) {
    // The source is opened first, so that a file that cannot be read is reported before the user
    // is asked to replace anything.
    const std::unique_ptr<QFile> in = OpenImportSource(source);
    const QString target = stream != nullptr ? SelectedRow()->text(colName)
                                             : ImportName(FStorage.get(), source);
    if (stream != nullptr &&
        !Confirm(QStringLiteral("Replace the content of stream '%1' with the file '%2'?").arg(target, source)))
        return;
    const QString label = QStringLiteral("Importing '%1' into '%2'...").arg(source, target);
    try {
        RunWithProgress(this, label, [&](const TTransferProgress& progress) {
            if (stream != nullptr) {
                // The watch lives inside the lambda, so it covers the transfer alone and ends with
                // it, also when the transfer is cancelled or fails. Creating a stream needs the
                // other kind of watch, as there is no earlier content.
                const TUndoHistory::TContentWatch watch(History(), RowPath(), stream, QStringLiteral("Import"));
                ImportIntoStream(FFile.File(), stream, in.get(), in->size(), source, progress);
            } else {
                const TUndoHistory::TCreationWatch watch(History(), NodeNames(SelectedNode()), target,
                                                         QStringLiteral("Import"));
                ImportNewStream(FFile.File(), FStorage.get(), target, in.get(), in->size(), source, progress);
            }
        });
    } catch (const ETransferCancelled&) {
    }
}

void TfrmMain::ImportDropped(QTreeWidgetItem* node, const QStringList& files) {
    // Selecting the node makes its storage the current one through treStoragesChange, and
    // ImportFile then imports there. Files come in as new streams, so no existing one is replaced.
    FTree->setCurrentItem(node);
    if (!FStorage) return;
    // Each file is one import of its own (and one step of Undo); one that
    // fails is shown and the others still come in.
    for (const QString& source : files) {
        Guarded([&] { ImportFile(source, nullptr); });
        // Filled after each file, so that an imported stream is in the list even if a later file
        // fails.
        FillStreamList();
    }
}

// ------------------------------------------------------------ undo, redo

TUndoHistory* TfrmMain::History() {
    // The history is created at the first change and not at opening. Without an open file the
    // result is null, so callers need an open file. CloseFile drops it, since it is bound to this
    // file object.
    if (!FHistory && FFile) FHistory = std::make_unique<TUndoHistory>(FFile.File(), QDir::tempPath());
    return FHistory.get();
}

TElementPath TfrmMain::RowPath() const {
    QTreeWidgetItem* row = SelectedRow();
    // The path of the selected row is its storage's path with the stream name added. With no row
    // selected, the last name is empty.
    return NodeNames(SelectedNode()) << (row != nullptr ? row->text(colName) : QString());
}

// Runs a step that may change any element while no node or row holds one open, then shows the tree
// again near the old place. The selection is remembered by name, because all the items are deleted
// and the elements may be gone afterwards.
void TfrmMain::WithViewsReleased(const std::function<void()>& step) {
    const TElementPath node = NodeNames(SelectedNode());
    const QString row = SelectedRow() != nullptr ? SelectedRow()->text(colName) : QString();
    FStorage.Reset();
    FList->clear();
    FTree->clear();
    FShownNode = nullptr;
    const auto showAgain = [&] {
        ShowRootNode();
        // The deepest storage on the way that is still there.
        QTreeWidgetItem* shown = nullptr;
        // Tries the full path, then ever shorter ones. If A/B was selected and B is gone, depth 2
        // finds nothing and depth 1 gives A. Depth 0 is the empty path, the root shown just above,
        // so the loop ends with a node.
        for (qsizetype depth = node.size(); shown == nullptr && depth >= 0; --depth)
            shown = NodeAtPath(FTree, node.mid(0, depth));
        for (QTreeWidgetItem* above = shown->parent(); above != nullptr; above = above->parent())
            above->setExpanded(true);
        // Selecting the node sets the current storage and fills the list, so the row can be looked
        // for by name only after this.
        FTree->setCurrentItem(shown);
        for (int i = 0; i < FList->topLevelItemCount(); ++i)
            if (FList->topLevelItem(i)->text(colName) == row) FList->setCurrentItem(FList->topLevelItem(i));
    };
    try {
        step();
    } catch (...) {
        // The views come back even when the step fails. The exception then goes on to Guarded,
        // whose message appears over a filled window.
        showAgain();
        throw;
    }
    showAgain();
}

void TfrmMain::actUndoExecute() {
    // History() is not null here: the command is enabled when a history exists and has a step to
    // take back, and RunCommand has just checked that.
    WithViewsReleased([this] { History()->Undo(); });
}

void TfrmMain::actRedoExecute() {
    WithViewsReleased([this] { History()->Redo(); });
}

// ------------------------------------------------------- layout and contents

TLayoutTarget TfrmMain::LayoutTarget() {
    TLayoutTarget target;
    target.Owner = this;
    target.File = FFile.File();
    target.FileName = FFile.FileName();
    target.Tree = FTree;
    target.Node = SelectedNode();
    // The list's row when the list has the focus, else the storage.
    if (FList->hasFocus() && SelectedRow() != nullptr) {
        target.Stream = SelectedStream();
        target.StreamName = SelectedRow()->text(colName);
    }
    return target;
}

void TfrmMain::actDetailsExecute() { ShowDetails(LayoutTarget()); }

void TfrmMain::actMapExecute() {
    // The map calls back later, when the user picks an element, and thus outside the guard of this
    // command. The callback therefore brings its own.
    ShowMap(LayoutTarget(), [this](const QStringList& names) { Guarded([&] { ShowElement(this, names, false); }); });
}

void TfrmMain::actDiagnosisExecute() { ShowDiagnosis(LayoutTarget()); }

void TfrmMain::actMacrosExecute() {
    // The list's rows hold the current storage's streams open, which a
    // stream allows once: they let go while the macros are read.
    FList->clear();
    try {
        // The target is built after the list was cleared, so it holds no stream that would still
        // be open.
        ShowMacros(LayoutTarget());
    } catch (...) {
        FillStreamList();
        throw;
    }
    FillStreamList();
}

