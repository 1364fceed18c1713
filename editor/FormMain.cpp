#include "editor/FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <vector>

#include "components/DockLayout.h"
#include "components/FormSave.h"
#include "components/MenuBar.h"
#include "components/RecentFiles.h"
#include "components/WinSplit.h"
#include "components/registry_access.h"
#include "editor/EditorImages.h"
#include "editor/FormAbout.h"
#include "editor/DialogExec.h"
#include "editor/FormBinary.h"
#include "editor/FormBoolean.h"
#include "editor/FormError.h"
#include "editor/FormNumber.h"
#include "editor/FormOptions.h"
#include "editor/FormString.h"
#include "editor/FormVariant.h"
#include "editor/OleError.h"
#include "editor/StreamRows.h"
#include "editor/UnitGlobals.h"
#include "platform/automation/error_info.h"
#include "platform/text/ansi.h"
#include "platform/com/com.h"

namespace {

const QString kRegKey = QStringLiteral("\\Software\\Tarvix\\Corvane");
constexpr int kDefaultTreeWidth = 145;
constexpr int kDefaultColumnWidth = 100;
constexpr int kColumnCount = 4;
constexpr int kMinTreeWidth = 45;
// Widths beyond this are taken as this: wider than any screen, small enough
// for every geometry computation.
constexpr int kMaxStoredWidth = 32767;

// Repainting of `widget` is suspended while the object lives.
class UpdatesSuspended {
public:
    explicit UpdatesSuspended(QWidget* widget) : FWidget(widget), FWas(widget->updatesEnabled()) {
        widget->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { FWidget->setUpdatesEnabled(FWas); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    QWidget* FWidget;
    bool FWas;
};

// A decimal integer: optional sign and digits, nothing else, within 32 bits.
std::optional<int> ParseDecimal(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9') return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The setting `name` of subkey `section` as a number, or `fallback` when it
// is missing, not a string or not a decimal integer.
int ReadNumber(const QString& section, const QString& name, int fallback) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Open(HKEY_CURRENT_USER, kRegKey + u'\\' + section);
    if (!key) return fallback;
    const RegKeyHandle::StringValue value = key->ReadString(name);
    if (value.Kind != RegKeyHandle::ValueKind::String) return fallback;
    return ParseDecimal(value.Text).value_or(fallback);
}

void WriteNumbers(const QString& section, const QList<QPair<QString, int>>& values) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, kRegKey + u'\\' + section);
    if (!key) throw EEditorError(QStringLiteral("Failed to create key ") + section);
    for (const auto& [name, number] : values)
        if (key->WriteString(name, QString::number(number)) != ERROR_SUCCESS)
            throw EEditorError(QStringLiteral("Failed to set data for '") + name + u'\'');
}

// The file name part of a path: everything after the last "\", "/" or ":".
QString FileNamePart(const QString& path) {
    qsizetype cut = -1;
    for (const QChar separator : {QChar(u'\\'), QChar(u'/'), QChar(u':')})
        cut = std::max(cut, path.lastIndexOf(separator));
    return path.mid(cut + 1);
}

// The views' delegate: draws control characters as their pictures, and
// calls the window's handler with the text the user confirmed in an in-place
// editor instead of writing it to the item, so that the handler decides what
// the label becomes. Only column 0 is edited.
class TRenameDelegate : public QStyledItemDelegate {
public:
    using THandler = std::function<void(QTreeWidgetItem*, const QString&)>;
    TRenameDelegate(QTreeWidget* view, THandler handler)
        : QStyledItemDelegate(view), FView(view), FHandler(std::move(handler)) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QFontMetrics metrics(option->font);
        option->text = VisibleControlCharacters(option->text, metrics.inFont(QChar(u'\u2401')));
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != 0) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = FView->itemFromIndex(index);
        if (line != nullptr && item != nullptr) FHandler(item, line->text());
    }

private:
    QTreeWidget* FView;
    THandler FHandler;
};

}  // namespace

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
      FExit(nullptr),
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
    FTree->setItemDelegate(new TRenameDelegate(FTree, [this](QTreeWidgetItem* node, const QString& text) {
        Guarded([&] { treStoragesEdited(node, text); });
    }));
    FTree->setMinimumWidth(kMinTreeWidth);
    FTree->resize(kDefaultTreeWidth, FTree->height());
    FTree->viewport()->installEventFilter(this);
    dock->addWidget(FTree, TAlign::alLeft);
    FWinSplit->setObjectName(QStringLiteral("WinSplit"));
    FWinSplit->resize(3, FWinSplit->height());
    FWinSplit->SetBevelOuter(TWinSplit::TBevel::bvNone);
    dock->addWidget(FWinSplit, TAlign::alLeft);
    FWinSplit->SetTargetControl(FTree);
    FWinSplit->SetMinTargetSize(kMinTreeWidth);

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
    const int designWidths[kColumnCount] = {100, 100, 150, 100};
    for (int i = 0; i < kColumnCount; ++i) FList->header()->resizeSection(i, designWidths[i]);
    FList->setItemDelegate(new TRenameDelegate(FList, [this](QTreeWidgetItem* row, const QString& text) {
        Guarded([&] { lstStreamsEdited(row, text); });
    }));
    dock->addWidget(FList, TAlign::alClient);

    // The commands.
    actNew = MakeAction(QStringLiteral("&New..."), QStringLiteral("New"), QKeySequence(QStringLiteral("Ctrl+N")), 4,
                        &TfrmMain::actNewExecute);
    actOpen = MakeAction(QStringLiteral("&Open..."), QStringLiteral("Open"), QKeySequence(QStringLiteral("Ctrl+O")),
                         5, &TfrmMain::actOpenExecute);
    actSaveAs = MakeAction(QStringLiteral("&Save As..."), QStringLiteral("Save As"),
                           QKeySequence(QStringLiteral("Ctrl+S")), 6, &TfrmMain::actSaveAsExecute);
    actClose = MakeAction(QStringLiteral("&Close"), QStringLiteral("Close"), {}, 7, &TfrmMain::actCloseExecute);
    actAddStorage = MakeAction(QStringLiteral("Add Storage"), QStringLiteral("Add Storage"), {}, 10,
                               &TfrmMain::actAddStorageExecute);
    actDeleteStorage = MakeAction(QStringLiteral("Delete Storage"), QStringLiteral("Delete Storage"), {}, 11,
                                  &TfrmMain::actDeleteStorageExecute);
    actAddStream = MakeAction(QStringLiteral("Add Stream"), QStringLiteral("Add Stream"), {}, 12,
                              &TfrmMain::actAddStreamExecute);
    actDeleteStream = MakeAction(QStringLiteral("Delete Stream"), QStringLiteral("Delete Stream"), {}, 13,
                                 &TfrmMain::actDeleteStreamExecute);
    actIndex = MakeAction(QStringLiteral("&Index..."), QStringLiteral("Index"), QKeySequence(Qt::Key_F1), 9,
                          &TfrmMain::actIndexExecute);
    actAbout = MakeAction(QStringLiteral("&About..."), QStringLiteral("About"), {}, -1, &TfrmMain::actAboutExecute);
    actEditBoolean = MakeAction(QStringLiteral("Edit &Boolean"), QStringLiteral("Edit Boolean"),
                                QKeySequence(QStringLiteral("Ctrl+B")), 14, &TfrmMain::actEditBooleanExecute);
    actEditLong = MakeAction(QStringLiteral("Edit &Long"), QStringLiteral("Edit Long"),
                             QKeySequence(QStringLiteral("Ctrl+L")), 15, &TfrmMain::actEditLongExecute);
    actEditDouble = MakeAction(QStringLiteral("Edit &Double"), QStringLiteral("Edit Double"),
                               QKeySequence(QStringLiteral("Ctrl+D")), 16, &TfrmMain::actEditDoubleExecute);
    actEditString = MakeAction(QStringLiteral("Edit String (&ANSI)"), QStringLiteral("Edit String"),
                               QKeySequence(QStringLiteral("Ctrl+A")), 17, &TfrmMain::actEditStringExecute);
    actEditVariant = MakeAction(QStringLiteral("Edit &Variant"), QStringLiteral("Edit Variant"),
                                QKeySequence(QStringLiteral("Ctrl+V")), 18, &TfrmMain::actEditVariantExecute);
    actEditBinary = MakeAction(QStringLiteral("View Binary (&Hex)"), QStringLiteral("View Binary"),
                               QKeySequence(QStringLiteral("Ctrl+H")), 19, &TfrmMain::actEditBinaryExecute);
    actRenameStorage = MakeAction(QStringLiteral("Rename Storage"), QStringLiteral("Rename Storage"), {}, 20,
                                  &TfrmMain::actRenameStorageExecute);
    actRenameStream = MakeAction(QStringLiteral("Rename Stream"), QStringLiteral("Rename Stream"), {}, 21,
                                 &TfrmMain::actRenameStreamExecute);
    actEditOptions = MakeAction(QStringLiteral("&Options..."), QString(), {}, 22, &TfrmMain::actEditOptionsExecute);
    FExit = new QAction(EditorImage(8), QStringLiteral("E&xit"), this);
    FExit->setObjectName(QStringLiteral("Exit1"));
    FExit->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    connect(FExit, &QAction::triggered, this, [this] { Guarded([this] { actExitExecute(); }); });
    addAction(FExit);
    BuildMenus();

    // The views' events.
    connect(FTree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* node) { Guarded([&] { treStoragesExpanding(node); }); });
    // The selected node is what counts: a node that is only current (as the
    // view makes its first node when it gets the focus) is not selected.
    connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] {
        QTreeWidgetItem* node = SelectedNode();
        if (node == FShownNode) return;
        FShownNode = node;
        Guarded([&] { treStoragesChange(node); });
    });
    connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        FPopTree->popup(FTree->viewport()->mapToGlobal(pos));
    });
    connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        FPopList->popup(FList->viewport()->mapToGlobal(pos));
    });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { lstStreamsDblClick(); });
    connect(FList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { Guarded([&] { lstStreamsColumnClick(column); }); });

    // The persistence components.
    FFormSave = new TFormSave(this);
    FFormSave->setObjectName(QStringLiteral("FormSave"));
    FFormSave->SetAutoLoad(false);
    FFormSave->SetAutoSave(false);
    FFormSave->SetRegKey(kRegKey);
    FFormSave->SetRegSection(QStringLiteral("MainForm"));
    FFormSave->Loaded();
    FRecentFiles->setObjectName(QStringLiteral("RecentFiles"));
    FRecentFiles->SetNumFiles(5);
    FRecentFiles->SetRegKey(kRegKey);
    FRecentFiles->SetMenuItem(FReopen);
    FRecentFiles->SetOnFileClick([this](TRecentFiles*, const QString& fileName) {
        Guarded([&] { RecentFilesFileClick(fileName); });
    });
    Guarded([this] { FRecentFiles->Loaded(); });

    FFileChooser = [](QWidget* parent, const QString& title, bool save) {
        QFileDialog dialog(parent, title);
        dialog.setNameFilter(QStringLiteral("All Files (*)"));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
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
    FStorage.Reset();
    FFile.Reset();
}

QAction* TfrmMain::MakeAction(const QString& caption, const QString& hint, const QKeySequence& shortcut,
                              int picture, void (TfrmMain::*handler)()) {
    auto* action = new QAction(caption, this);
    if (picture >= 0) action->setIcon(EditorImage(picture));
    action->setToolTip(hint.isEmpty() ? QString(caption).remove(u'&').remove(QStringLiteral("...")) : hint);
    action->setStatusTip(hint);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    if (handler != nullptr) {
        connect(action, &QAction::triggered, this, [this, action, handler] {
            // The rule is evaluated again just before the command: a command
            // that is disabled at that moment does not run.
            UpdateActions();
            if (!action->isEnabled()) return;
            Guarded([&] { (this->*handler)(); });
        });
    }
    addAction(action);
    return action;
}

void TfrmMain::BuildMenus() {
    FMainMenu->setObjectName(QStringLiteral("MainMenu1"));
    auto addMenu = [this](const QString& caption) {
        QMenu* menu = FMainMenu->addMenu(caption);
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
        return menu;
    };
    QMenu* file = addMenu(QStringLiteral("&File"));
    file->addActions({actNew, actOpen});
    FReopen->setObjectName(QStringLiteral("Reopen1"));
    file->addMenu(FReopen);
    file->addSeparator();
    file->addActions({actSaveAs, actClose});
    file->addSeparator();
    file->addAction(FExit);
    QMenu* storage = addMenu(QStringLiteral("St&orage"));
    storage->addActions({actAddStorage, actDeleteStorage, actRenameStorage});
    storage->addSeparator();
    storage->addAction(actEditOptions);
    QMenu* stream = addMenu(QStringLiteral("St&ream"));
    stream->addActions({actEditBoolean, actEditLong, actEditDouble, actEditString, actEditVariant, actEditBinary});
    stream->addSeparator();
    stream->addActions({actAddStream, actDeleteStream, actRenameStream});
    QMenu* help = addMenu(QStringLiteral("&Help"));
    help->addActions({actIndex, actAbout});
    FMenuBar->SetMenu(FMainMenu);
    FMenuBar->setFixedWidth(FMenuBar->sizeHint().width());

    FToolBar->addSeparator();
    FToolBar->addActions({actNew, actOpen, actSaveAs, actClose});
    FToolBar->addSeparator();
    FToolBar->addActions({actEditBoolean, actEditLong, actEditDouble, actEditString, actEditVariant, actEditBinary});

    FPopTree->setObjectName(QStringLiteral("popTree"));
    FPopTree->addActions({actAddStorage, actDeleteStorage, actRenameStorage});
    FPopList->setObjectName(QStringLiteral("popList"));
    FPopList->addActions({actEditBoolean, actEditLong, actEditDouble, actEditString, actEditVariant, actEditBinary});
    FPopList->addSeparator();
    FPopList->addActions({actAddStream, actDeleteStream, actRenameStream});
    for (QMenu* pop : {FPopTree, FPopList}) connect(pop, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

void TfrmMain::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        AppException(this, error);
    }
    UpdateActions();
}

void TfrmMain::UpdateActions() {
    const bool fileOpen = static_cast<bool>(FFile);
    actSaveAs->setEnabled(fileOpen);
    actClose->setEnabled(fileOpen);
    const bool storage = static_cast<bool>(FStorage);
    actAddStorage->setEnabled(storage);
    actAddStream->setEnabled(storage);
    QTreeWidgetItem* node = SelectedNode();
    const bool innerNode = node != nullptr && node != FTree->topLevelItem(0);
    actDeleteStorage->setEnabled(innerNode);
    actRenameStorage->setEnabled(innerNode);
    const bool row = SelectedRow() != nullptr;
    // Deleting or renaming a stream goes through the current storage.
    actDeleteStream->setEnabled(row && storage);
    actRenameStream->setEnabled(row && storage);
    for (QAction* action : {actEditBoolean, actEditLong, actEditDouble, actEditString, actEditVariant, actEditBinary})
        action->setEnabled(row);
}

QTreeWidgetItem* TfrmMain::SelectedRow() const { return FList->selectedItems().value(0); }

QTreeWidgetItem* TfrmMain::SelectedNode() const { return FTree->selectedItems().value(0); }

// ---------------------------------------------------------------- errors

void TfrmMain::ShowError(const QString& message) {
    TdlgError box(this);
    box.ShowErrorDialog(message, this);
}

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
    RegKeyHandle::Create(HKEY_CURRENT_USER, kRegKey);
    FFormSave->LoadPlacement();
    const int treeWidth = ReadNumber(QStringLiteral("MainForm"), QStringLiteral("TreeWidth"), kDefaultTreeWidth);
    FTree->resize(std::clamp(treeWidth, kMinTreeWidth, kMaxStoredWidth), FTree->height());
    const int columns = ReadNumber(QStringLiteral("Columns"), QStringLiteral("NumColumns"), kColumnCount);
    // Only the list's own columns are read, whatever count is stored.
    for (int i = 0; i < std::min(columns, kColumnCount); ++i) {
        const int width = ReadNumber(QStringLiteral("Columns"), QStringLiteral("ColWidth") + QString::number(i),
                                     kDefaultColumnWidth);
        FList->header()->resizeSection(
            i, std::clamp(width, FList->header()->minimumSectionSize(), kMaxStoredWidth));
    }
    FAutoOpen = ReadNumber(QStringLiteral("Settings"), QStringLiteral("AutoOpen"), 1) != 0;
    FConfirmDeletes = ReadNumber(QStringLiteral("Settings"), QStringLiteral("ConfirmDeletes"), 1) != 0;
    FDefaultEditor = static_cast<quint8>(ReadNumber(QStringLiteral("Settings"), QStringLiteral("DefaultEditor"), 5) &
                                         0xFF);
    if (auto* dock = TDockLayout::Of(FTree)) dock->invalidate();
}

void TfrmMain::SaveSettings() {
    WriteNumbers(QStringLiteral("Settings"), {{QStringLiteral("AutoOpen"), FAutoOpen ? 1 : 0},
                                              {QStringLiteral("ConfirmDeletes"), FConfirmDeletes ? 1 : 0},
                                              {QStringLiteral("DefaultEditor"), FDefaultEditor}});
    WriteNumbers(QStringLiteral("MainForm"), {{QStringLiteral("TreeWidth"), FTree->width()}});
    QList<QPair<QString, int>> columns{{QStringLiteral("NumColumns"), kColumnCount}};
    for (int i = 0; i < kColumnCount; ++i)
        columns.append({QStringLiteral("ColWidth") + QString::number(i), FList->header()->sectionSize(i)});
    WriteNumbers(QStringLiteral("Columns"), columns);
    FFormSave->SavePlacement();
}

// ----------------------------------------------------------- window events

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FShown) return;
    FShown = true;
    Guarded([this] { FormShow(); });
}

void TfrmMain::FormShow() {
    LoadSettings();
    QString start = FStartFile;
    if (start.isEmpty() && FAutoOpen && FRecentFiles->Count() > 0) start = FRecentFiles->GetFile(0);
    if (!start.isEmpty()) {
        try {
            OpenFile(start);
        } catch (const std::exception& error) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(error.what()),
                            QMessageBox::Ok);
            box.exec();
        }
    }
    RefreshView();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    Guarded([this] { SaveSettings(); });
    QWidget::closeEvent(event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = contentsRect().width();
    if (width >= kMinTreeWidth) FWinSplit->SetMaxTargetSize(static_cast<uint>(width - kMinTreeWidth));
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    const QString name = urls.first().toLocalFile();
    Guarded([&] {
        OpenFile(name);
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
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------- open document

ComPtr<ISSFile> TfrmMain::CoSSFile() const {
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> unknown;
    OleCheck(CoCreateInstance(CLSID_SSFile, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              unknown.OutVoid()));
    ComPtr<ISSFile> file;
    OleCheck(unknown.As(IID_ISSFile, &file));
    return file;
}

void TfrmMain::InitializeFile(const QString& fileName, bool forceNew) {
    CloseFile();
    ComPtr<ISSFile> file = CoSSFile();
    OleCheck(file->Initialize(ToBstr(fileName).get(), forceNew ? VARIANT_TRUE : VARIANT_FALSE));
    FFile = std::move(file);
}

void TfrmMain::OpenFile(const QString& fileName) {
    {
        ComPtr<ISSFile> check = CoSSFile();
        VARIANT_BOOL isStorage = VARIANT_FALSE;
        OleCheck(check->IsStorageFile(ToBstr(fileName).get(), &isStorage));
        if (isStorage == VARIANT_FALSE)
            throw EEditorError(QStringLiteral("File '") + fileName + QStringLiteral("' is not a storage file"));
    }
    InitializeFile(fileName, false);
}

void TfrmMain::SaveFileAs(const QString& fileName) {
    if (!FFile) throw EEditorError(QStringLiteral("Internal Error: SaveFileAs called when no file is open"));
    OwnedBstr current;
    OleCheck(FFile->get_FileName(current.Out()));
    const QFileInfo target(fileName);
    const QFileInfo open(FromBstr(current));
    if (target.exists() && open.exists() && target.canonicalFilePath() == open.canonicalFilePath())
        throw EEditorError(QStringLiteral("Cannot save '") + fileName +
                           QStringLiteral("' over itself: it is the file that is open. Choose another name"));
    if (target.isDir())
        throw EEditorError(QStringLiteral("Cannot save as '") + fileName + QStringLiteral("': it is a folder"));
    // An existing target is moved aside, not deleted: it is removed only once
    // the file continues under its name, and put back if that fails.
    QString aside;
    if (target.exists() || target.isSymLink()) {
        const QString base = target.absoluteFilePath() + QStringLiteral(".corvane-old");
        aside = base;
        for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = base + QString::number(n);
        if (!QFile::rename(target.absoluteFilePath(), aside))
            throw EEditorError(QStringLiteral("Unable to replace '") + fileName + QStringLiteral("'"));
    }
    try {
        OleCheck(FFile->SwitchToFile(ToBstr(fileName).get()));
    } catch (...) {
        if (!aside.isEmpty()) {
            QFile::remove(target.absoluteFilePath());
            QFile::rename(aside, target.absoluteFilePath());
        }
        throw;
    }
    if (!aside.isEmpty()) QFile::remove(aside);
}

void TfrmMain::CloseFile() {
    FFile.Reset();
    FStorage.Reset();
    FList->clear();
    FTree->clear();
    FShownNode = nullptr;
    FStorage.Reset();
    RefreshView();
}

void TfrmMain::RefreshView() {
    UpdateTree();
    FillStreamList();
    UpdateStatusBar();
    UpdateCaption();
}

void TfrmMain::UpdateCaption() {
    if (FFile) {
        OwnedBstr name;
        OleCheck(FFile->get_FileName(name.Out()));
        const QString fileName = FromBstr(name);
        FRecentFiles->AddFile(fileName);
        setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - ") + fileName);
    } else {
        setWindowTitle(QCoreApplication::applicationName());
    }
}

QString TfrmMain::ChooseFile(const QString& title, bool save) { return FFileChooser(this, title, save); }

void TfrmMain::actNewExecute() {
    const QString name = ChooseFile(QStringLiteral("New File"), true);
    if (name.isEmpty()) return;
    InitializeFile(name, true);
    RefreshView();
}

void TfrmMain::actOpenExecute() {
    const QString name = ChooseFile(QStringLiteral("Open File"), false);
    if (name.isEmpty()) return;
    OpenFile(name);
    RefreshView();
}

void TfrmMain::RecentFilesFileClick(const QString& fileName) {
    OpenFile(fileName);
    RefreshView();
}

void TfrmMain::actSaveAsExecute() {
    const QString name = ChooseFile(QStringLiteral("Save File"), true);
    if (name.isEmpty()) return;
    SaveFileAs(name);
    ShowRootNode();
    RefreshView();
}

void TfrmMain::actCloseExecute() { CloseFile(); }

void TfrmMain::actExitExecute() {
    CloseFile();
    close();
}

// ------------------------------------------------------------ help, about

void TfrmMain::actIndexExecute() {
    // Beside the program (the build tree), else in the installed help folder.
    const QDir programDir(QCoreApplication::applicationDirPath());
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

ISSStorage* TfrmMain::GetNodeStorage(QTreeWidgetItem* node) {
    auto* storageNode = dynamic_cast<TStorageNode*>(node);
    return storageNode != nullptr && storageNode->Data ? storageNode->Data->Storage.get() : nullptr;
}

void TfrmMain::SetNodeStorage(QTreeWidgetItem* node, ISSStorage* storage) {
    auto* storageNode = dynamic_cast<TStorageNode*>(node);
    if (storageNode == nullptr) return;
    storageNode->Data.reset();
    if (storage != nullptr) storageNode->Data = std::make_unique<TNodeData>(storage);
}

ISSStream* TfrmMain::GetItemStream(QTreeWidgetItem* row) {
    auto* streamRow = dynamic_cast<TStreamRow*>(row);
    return streamRow != nullptr && streamRow->Data ? streamRow->Data->Stream.get() : nullptr;
}

void TfrmMain::SetItemStream(QTreeWidgetItem* row, ISSStream* stream) {
    auto* streamRow = dynamic_cast<TStreamRow*>(row);
    if (streamRow == nullptr) return;
    streamRow->Data.reset();
    if (stream != nullptr) streamRow->Data = std::make_unique<TItemData>(stream);
}

QTreeWidgetItem* TfrmMain::AddStorageNode(QTreeWidgetItem* parent, const QString& name, ISSStorage* storage,
                                          bool hasChildren) {
    // Picture 0, and picture 1 while the node is selected.
    static const QIcon picture = [] {
        QIcon icon;
        icon.addPixmap(EditorImage(0).pixmap(16, 16), QIcon::Normal);
        icon.addPixmap(EditorImage(1).pixmap(16, 16), QIcon::Selected);
        return icon;
    }();
    auto* node = new TStorageNode(QStringList{name});
    node->setIcon(0, picture);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    node->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    SetNodeStorage(node, storage);
    if (parent != nullptr) {
        parent->addChild(node);
    } else {
        // The root node's label is not edited in place.
        node->setFlags(node->flags() & ~Qt::ItemIsEditable);
        FTree->addTopLevelItem(node);
    }
    return node;
}

void TfrmMain::UpdateTree() {
    if (!FFile) {
        FTree->clear();
        FShownNode = nullptr;
    } else if (FTree->topLevelItemCount() == 0) {
        ShowRootNode();
    }
}

void TfrmMain::ShowRootNode() {
    OwnedBstr name;
    OleCheck(FFile->get_FileName(name.Out()));
    const QString text = FileNamePart(FromBstr(name));
    if (FTree->topLevelItemCount() > 0) {
        FTree->topLevelItem(0)->setText(0, text);
        return;
    }
    ComPtr<ISSStorage> root;
    OleCheck(FFile->get_Root(root.Out()));
    AddStorageNode(nullptr, text, root.get(), true);
}

namespace {

// The elements of a storage: its EnumElements array, walked from the lower to
// the upper bound, each element's record.
std::vector<ComPtr<ISSElementInfo>> ElementsOf(ISSStorage* storage) {
    OwnedVariant list;
    OleCheck(storage->EnumElements(list.Out()));
    std::vector<ComPtr<ISSElementInfo>> elements;
    if ((list.vt & VT_ARRAY) == 0 || list.parray == nullptr) OleCheck(DISP_E_TYPEMISMATCH);
    SAFEARRAY* array = list.parray;
    LONG lower = 0;
    LONG upper = -1;
    OleCheck(SafeArrayGetLBound(array, 1, &lower));
    OleCheck(SafeArrayGetUBound(array, 1, &upper));
    for (LONG i = lower; i <= upper; ++i) {
        OwnedVariant item;
        OleCheck(SafeArrayGetElement(array, &i, item.Out()));
        if (item.vt != VT_DISPATCH || item.pdispVal == nullptr) OleCheck(DISP_E_TYPEMISMATCH);
        ComPtr<ISSElementInfo> info;
        OleCheck(item.pdispVal->QueryInterface(IID_ISSElementInfo, info.OutVoid()));
        elements.push_back(std::move(info));
    }
    return elements;
}

QString ElementName(ISSElementInfo* info) {
    OwnedBstr name;
    OleCheck(info->get_Name(name.Out()));
    return FromBstr(name);
}

EnumSSElementType ElementType(ISSElementInfo* info) {
    EnumSSElementType type = eetUnknown;
    OleCheck(info->get_Type(&type));
    return type;
}

}  // namespace

void TfrmMain::treStoragesExpanding(QTreeWidgetItem* node) {
    if (node->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator || node->childCount() > 0) return;
    UpdatesSuspended suspended(FTree);
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    ISSStorage* storage = GetNodeStorage(node);
    if (storage == nullptr) return;
    for (const ComPtr<ISSElementInfo>& info : ElementsOf(storage)) {
        if (ElementType(info.get()) != eetStorage) continue;
        const QString name = ElementName(info.get());
        ComPtr<ISSStorage> child;
        OleCheck(storage->OpenStorage(ToBstr(name).get(), child.Out()));
        AddStorageNode(node, name, child.get(), true);
    }
}

void TfrmMain::treStoragesChange(QTreeWidgetItem* node) {
    FStorage = ComPtr<ISSStorage>::Share(GetNodeStorage(node));
    FillStreamList();
    UpdateStatusBar();
}

void TfrmMain::FillStreamList() {
    UpdatesSuspended suspended(FList);
    FList->clear();
    if (!FStorage) return;
    // Rows are gathered and added together; those made before a failure of
    // the enumeration itself are added all the same.
    QList<QTreeWidgetItem*> rows;
    struct AddRows {
        QTreeWidget* List;
        QList<QTreeWidgetItem*>* Rows;
        ~AddRows() { List->addTopLevelItems(*Rows); }
    } addRows{FList, &rows};
    QString firstFailure;
    int failures = 0;
    const QIcon picture = EditorImage(3);
    for (const ComPtr<ISSElementInfo>& info : ElementsOf(FStorage.get())) {
        if (ElementType(info.get()) != eetStream) continue;
        auto* row = new TStreamRow;
        row->setIcon(0, picture);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        rows.append(row);
        // A stream that cannot be opened or read keeps its row, without a
        // preview; the first such failure is reported once the list is full.
        try {
            row->setText(0, ElementName(info.get()));
            ComPtr<ISSStream> stream;
            OleCheck(FStorage->OpenStream(ToBstr(row->text(0)).get(), stream.Out()));
            SetItemStream(row, stream.get());
            UpdateStreamItem(row, info.get());
        } catch (const EOleError& error) {
            if (failures++ == 0) firstFailure = error.Message();
            LONG size = 0;
            if (SUCCEEDED(info->get_Size(&size))) {
                row->setText(1, SizeText(StreamLength(size)));
                row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            }
        }
    }
    if (failures == 1) {
        ShowError(firstFailure);
    } else if (failures > 1) {
        ShowError(firstFailure + QStringLiteral("\n(%1 streams could not be read.)").arg(failures));
    }
}

void TfrmMain::UpdateStreamItem(TStreamRow* row, ISSElementInfo* info) {
    row->setText(0, ElementName(info));
    for (int column = 1; column < kColumnCount; ++column) row->setText(column, QString());
    LONG size = 0;
    OleCheck(info->get_Size(&size));
    row->setText(1, SizeText(StreamLength(size)));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    AddPreview(row, size);
}

void TfrmMain::AddPreview(TStreamRow* row, LONG size) {
    ISSStream* stream = GetItemStream(row);
    if (stream == nullptr) return;
    const TPreviewRange range = PreviewRange(StreamLength(size));
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    OwnedVariant bytes;
    OleCheck(stream->Read(range.Count, bytes.Out()));
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    QByteArray data;
    try {
        data = ArrayBytes(bytes);
    } catch (const std::exception&) {
        OleCheck(DISP_E_TYPEMISMATCH);
    }
    const TPreviewTexts texts = PreviewTexts(data, range.Cut);
    row->setText(2, texts.Hex);
    row->setText(3, texts.Chars);
}

void TfrmMain::UpdateStatusBar() {
    QString path;
    for (QTreeWidgetItem* node = SelectedNode(); node != nullptr; node = node->parent())
        path = u'\\' + node->text(0) + path;
    FStatusText->setText(path);
}

void TfrmMain::lstStreamsColumnClick(int column) {
    if (column == FSortColumn && FSortDirection != 0) {
        FSortDirection = -FSortDirection;
    } else {
        FSortColumn = column;
        FSortDirection = 1;
    }
    QTreeWidgetItem* current = FList->currentItem();
    const bool selected = current != nullptr && current->isSelected();
    QList<QTreeWidgetItem*> rows = FList->invisibleRootItem()->takeChildren();
    std::stable_sort(rows.begin(), rows.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return lstStreamsCompare(a, b) < 0;
    });
    FList->addTopLevelItems(rows);
    if (current != nullptr) {
        FList->setCurrentItem(current);
        current->setSelected(selected);
    }
}

int TfrmMain::lstStreamsCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const {
    int result = 0;
    switch (FSortColumn) {
        case 1:
            result = CompareSizeTexts(a->text(1), b->text(1));
            break;
        case 2:
        case 3:
            result = CompareOrdinal(a->text(FSortColumn), b->text(FSortColumn));
            break;
        default:
            result = CompareOrdinal(a->text(0), b->text(0));
            break;
    }
    return result * FSortDirection;
}

// ------------------------------------------------------ storage commands

QString TfrmMain::FreeName(const QString& prefix) const {
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        VARIANT_BOOL exists = VARIANT_FALSE;
        OleCheck(FStorage->IsElement(ToBstr(name).get(), &exists));
        if (exists == VARIANT_FALSE) return name;
    }
}

void TfrmMain::actAddStorageExecute() {
    if (!FStorage) return;
    QTreeWidgetItem* parent = SelectedNode();
    if (parent == nullptr) return;
    parent->setExpanded(true);
    const QString name = FreeName(QStringLiteral("New Storage #"));
    ComPtr<ISSStorage> storage;
    OleCheck(FStorage->CreateStorage(ToBstr(name).get(), storage.Out()));
    QTreeWidgetItem* node = AddStorageNode(parent, name, storage.get(), false);
    FTree->setCurrentItem(node);
    FTree->setFocus();
    FTree->editItem(node, 0);
}

void TfrmMain::actRenameStorageExecute() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr || node->parent() == nullptr) return;
    FTree->setFocus();
    FTree->editItem(node, 0);
}

void TfrmMain::treStoragesEdited(QTreeWidgetItem* node, QString text) {
    const QString old = node->text(0);
    if (text == old || node->parent() == nullptr) return;
    ISSStorage* parentStorage = GetNodeStorage(node->parent());
    if (parentStorage == nullptr) return;
    ComPtr<ISSStorage> parent = ComPtr<ISSStorage>::Share(parentStorage);
    SetNodeStorage(node, nullptr);
    FStorage.Reset();
    try {
        OleCheck(parent->RenameElement(ToBstr(old).get(), ToBstr(text).get()));
    } catch (const EOleError& error) {
        ShowError(QStringLiteral("Unable to rename storage: ") + error.Message());
        text = old;
    }
    node->setText(0, text);
    ComPtr<ISSStorage> storage;
    OleCheck(parent->OpenStorage(ToBstr(text).get(), storage.Out()));
    SetNodeStorage(node, storage.get());
    FStorage = std::move(storage);
    UpdateStatusBar();
}

void TfrmMain::actDeleteStorageExecute() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr || node->parent() == nullptr) return;
    const QString name = node->text(0);
    if (FConfirmDeletes && !Confirm(QStringLiteral("Are you sure you want to delete ") + name + u'?')) return;
    ComPtr<ISSStorage> parent = ComPtr<ISSStorage>::Share(GetNodeStorage(node->parent()));
    if (!parent) return;
    SetNodeStorage(node, nullptr);
    FStorage.Reset();
    try {
        OleCheck(parent->DestroyElement(ToBstr(name).get()));
    } catch (const EOleError& error) {
        ShowError(QStringLiteral("Unable to delete storage: ") + error.Message());
        // The node stays and stays usable: it holds its storage again, which
        // is the current storage once more. When it cannot be opened either
        // (it is gone), the node stays without one and the list is emptied
        // rather than left showing rows of no current storage.
        try {
            ComPtr<ISSStorage> storage;
            OleCheck(parent->OpenStorage(ToBstr(name).get(), storage.Out()));
            SetNodeStorage(node, storage.get());
            if (SelectedNode() == node) FStorage = std::move(storage);
        } catch (const EOleError&) {
            FList->clear();
        }
        return;
    }
    delete node;
    // The tree selects the node that became current in its place.
    if (QTreeWidgetItem* next = FTree->currentItem()) FTree->setCurrentItem(next);
}

// ------------------------------------------------------- stream commands

void TfrmMain::actAddStreamExecute() {
    if (!FStorage) return;
    const QString name = FreeName(QStringLiteral("New Stream #"));
    ComPtr<ISSStream> stream;
    OleCheck(FStorage->CreateStream(ToBstr(name).get(), stream.Out()));
    auto* row = new TStreamRow;
    row->setIcon(0, EditorImage(3));
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    row->setText(0, name);
    FList->addTopLevelItem(row);
    SetItemStream(row, stream.get());
    ComPtr<ISSElementInfo> info;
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
    const QString old = row->text(0);
    if (text == old || !FStorage) return;
    ComPtr<ISSStorage> parent = FStorage;
    SetItemStream(row, nullptr);
    try {
        OleCheck(parent->RenameElement(ToBstr(old).get(), ToBstr(text).get()));
    } catch (const EOleError& error) {
        ShowError(QStringLiteral("Unable to rename stream: ") + error.Message());
        text = old;
    }
    row->setText(0, text);
    ComPtr<ISSStream> stream;
    OleCheck(parent->OpenStream(ToBstr(text).get(), stream.Out()));
    SetItemStream(row, stream.get());
}

void TfrmMain::actDeleteStreamExecute() {
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr || !FStorage) return;
    const QString name = row->text(0);
    if (FConfirmDeletes && !Confirm(QStringLiteral("Are you sure you want to delete ") + name + u'?')) return;
    ComPtr<ISSStorage> parent = FStorage;
    SetItemStream(row, nullptr);
    try {
        OleCheck(parent->DestroyElement(ToBstr(name).get()));
    } catch (const EOleError& error) {
        ShowError(QStringLiteral("Unable to delete stream: ") + error.Message());
        // The row stays and holds its stream again; when that cannot be
        // opened either, it stays without one (deleting it again still works
        // by name).
        try {
            ComPtr<ISSStream> stream;
            OleCheck(parent->OpenStream(ToBstr(name).get(), stream.Out()));
            SetItemStream(row, stream.get());
        } catch (const EOleError&) {
        }
        return;
    }
    delete row;
}

bool TfrmMain::Confirm(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// --------------------------------------------------------- value commands

namespace {

// An empty stream of the library's, held in memory.
ComPtr<ISSStream> NewMemoryStream() {
    ComPtr<IUnknown> unknown;
    OleCheck(CoCreateInstance(CLSID_SSStream, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              unknown.OutVoid()));
    ComPtr<ISSStream> stream;
    OleCheck(unknown.As(IID_ISSStream, &stream));
    OleCheck(stream->CreateMemoryStream());
    return stream;
}

// Makes the value that `write` writes (with one of the library's typed
// writes, into the stream it is given) the whole content of `stream`.
//
// The value goes into a memory stream first and its bytes into `stream` from
// position 0 in a single write; then the stream is cut where that write
// ended. A string or a variant written straight into `stream` would take two
// or three writes, and a later one failing would leave the earlier ones over
// the old value. When the write or the cut fails (a full disk, an I/O error),
// the old content is written back before the failure is thrown as EOleError:
// a failed call can keep its change in the engine's memory, and the file
// would take it at the next write or when it is closed. On success the
// stream holds exactly the value.
template <typename Write>
void ReplaceContent(ISSStream* stream, Write write) {
    ComPtr<ISSStream> memory = NewMemoryStream();
    write(memory.get());
    LONG length = 0;
    OleCheck(memory->Seek(0, eskpCurrent, &length));
    LONG position = 0;
    OleCheck(memory->Seek(0, eskpBeginning, &position));
    OwnedVariant bytes;
    OleCheck(memory->Read(length, bytes.Out()));

    LONG oldSize = 0;
    OleCheck(stream->Seek(0, eskpEnd, &oldSize));
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    OwnedVariant old;
    OleCheck(stream->Read(oldSize, old.Out()));
    try {
        OleCheck(stream->Seek(0, eskpBeginning, &position));
        OleCheck(stream->Write(bytes));
        OleCheck(stream->Seek(0, eskpCurrent, &position));
        OleCheck(stream->SetSize(position));
    } catch (const EOleError&) {
        // The failure reported is the first one; putting back is all that
        // is left to try.
        stream->Seek(0, eskpBeginning, &position);
        stream->Write(old);
        stream->SetSize(oldSize);
        throw;
    }
}

// Runs one typed edit on `stream`: from its start, `read` gets the value, the
// dialog edits it, and on OK `write` (given the stream to write into and the
// value) makes it the stream's whole content (ReplaceContent). True when it
// was written.
template <typename Read, typename Edit, typename Write>
bool TypedEdit(ISSStream* stream, Read read, Edit edit, Write write) {
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    auto value = read();
    if (!edit(value)) return false;
    ReplaceContent(stream, [&](ISSStream* target) { write(target, value); });
    return true;
}

}  // namespace

ISSStream* TfrmMain::SelectedStream() const {
    QTreeWidgetItem* row = SelectedRow();
    return row != nullptr ? GetItemStream(row) : nullptr;
}

void TfrmMain::RowChanged(ISSStream* stream) {
    ComPtr<ISSElementInfo> info;
    OleCheck(stream->Stat(info.Out()));
    if (auto* row = dynamic_cast<TStreamRow*>(SelectedRow())) UpdateStreamItem(row, info.get());
}

void TfrmMain::actEditBooleanExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgBoolean dialog(this);
    const bool written = TypedEdit(
        stream,
        [&] {
            VARIANT_BOOL result = VARIANT_FALSE;
            OleCheck(stream->ReadBool(VARIANT_FALSE, &result));
            return result != VARIANT_FALSE;
        },
        [&](bool& value) { return dialog.Execute(value); },
        [](ISSStream* target, bool value) { OleCheck(target->WriteBool(value ? VARIANT_TRUE : VARIANT_FALSE)); });
    if (written) RowChanged(stream);
}

void TfrmMain::actEditLongExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgNumber dialog(this);
    const bool written = TypedEdit(
        stream,
        [&] {
            LONG result = 0;
            OleCheck(stream->ReadLong(0, &result));
            return static_cast<int>(result);
        },
        [&](int& value) { return dialog.ExecuteLong(value); },
        [](ISSStream* target, int value) { OleCheck(target->WriteLong(value)); });
    if (written) RowChanged(stream);
}

void TfrmMain::actEditDoubleExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgNumber dialog(this);
    const bool written = TypedEdit(
        stream,
        [&] {
            double result = 0.0;
            OleCheck(stream->ReadDouble(0.0, &result));
            return result;
        },
        [&](double& value) { return dialog.ExecuteDouble(value); },
        [](ISSStream* target, double value) { OleCheck(target->WriteDouble(value)); });
    if (written) RowChanged(stream);
}

void TfrmMain::actEditStringExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgString dialog(this);
    const bool written = TypedEdit(
        stream,
        [&] {
            OwnedBstr empty;
            OwnedBstr result;
            OleCheck(stream->ReadString(empty.get(), result.Out()));
            return WideToAnsi(result.View());
        },
        [&](std::string& value) { return dialog.Execute(value); },
        [](ISSStream* target, const std::string& value) {
            OwnedBstr text = OwnedBstr::Copy(AnsiToWide(value));
            OleCheck(target->WriteString(text.get()));
        });
    if (written) RowChanged(stream);
}

void TfrmMain::actEditVariantExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgVariant dialog(this);
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    OwnedVariant empty;
    OwnedVariant value;
    OleCheck(stream->ReadVariant(empty, value.Out()));
    if (!dialog.Execute(value)) return;
    ReplaceContent(stream, [&](ISSStream* target) { OleCheck(target->WriteVariant(value)); });
    RowChanged(stream);
}

void TfrmMain::actEditBinaryExecute() {
    ISSStream* stream = SelectedStream();
    if (stream == nullptr) return;
    TdlgBinary dialog(this);
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
    ComPtr<ISSElementInfo> info;
    OleCheck(stream->Stat(info.Out()));
    LONG size = 0;
    OleCheck(info->get_Size(&size));
    // One read of the whole stream, whose count is a signed 32-bit number.
    const quint32 length = StreamLength(size);
    if (length > kMaxViewBytes) {
        ShowError(QStringLiteral("Unable to view stream: it holds %1 bytes, more than the %2 the view can show.")
                      .arg(length)
                      .arg(kMaxViewBytes));
        return;
    }
    OwnedVariant bytes;
    OleCheck(stream->Read(static_cast<LONG>(length), bytes.Out()));
    dialog.Execute(bytes);
}

void TfrmMain::lstStreamsDblClick() {
    QAction* const editors[] = {actEditBoolean, actEditLong, actEditDouble, actEditString, actEditVariant};
    QAction* action = FDefaultEditor < std::size(editors) ? editors[FDefaultEditor] : actEditBinary;
    action->trigger();
}

void TfrmMain::actEditOptionsExecute() {
    TdlgOptions dialog(this);
    dialog.rgEditor()->SetItemIndex(FDefaultEditor);
    dialog.cbAutoOpen()->setChecked(FAutoOpen);
    dialog.chkConfirmDelete()->setChecked(FConfirmDeletes);
    if (!ExecCenteredOnScreen(&dialog)) return;
    FAutoOpen = dialog.cbAutoOpen()->isChecked();
    FDefaultEditor = static_cast<quint8>(dialog.rgEditor()->ItemIndex() & 0xFF);
    FConfirmDeletes = dialog.chkConfirmDelete()->isChecked();
}
