// TfrmMain: Corvane's main window. It holds at most one open compound file
// (FFile, a TCompoundDocument: editor/CompoundDocument.h), shows its
// storages in the tree treStorages (loaded lazily, node by node, when a node
// is first expanded) and the streams of the selected storage in the list
// lstStreams (name, size, hexadecimal and character previews of the first
// 100 bytes), and runs the commands of its action list: New, Open, Reopen,
// Save As, Close, Exit; Add, Delete and Rename Storage and Stream; the
// value commands; Options, Index (the help document) and About. The window
// holds the layout, the wiring and short handlers; the file's life is
// TCompoundDocument's, the stream values StreamValues', the commands'
// table and enabling rules MainActions', the settings TMainSettings', the
// views' items StorageTree's and StreamList's, their drawing and in-place
// editing TElementDelegate's, what the views' keys do MainKeys', and which
// open to try and when to offer read-only DocumentOpen's.
//
// Ownership: every tree node holds its storage and every list row its
// stream through a TNodeData or TItemData it owns; removing a node or row
// releases its object, so emptying both views and FFile releases the file.
//
// Errors: every library call is tested (OleCheck); every slot, event and
// command runs inside Guarded, which hands an escaping error to AppException
// (the error box) so that no exception crosses Qt's event loop; the rename
// and delete commands catch library errors themselves and prefix their own
// text. After every guarded step UpdateActions re-evaluates each action's
// enabling rule; it runs on selection changes and before a menu shows too.
//
// Settings (TMainSettings) live below the key MainRegKey() of
// HKEY_CURRENT_USER, with the placement kept by TFormSave ("MainForm") and
// the recent-files list (TRecentFiles). They are read when the window is first
// shown and written when it closes.
#pragma once

#include <QString>
#include <QTreeWidgetItem>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

#include "editor/CompoundDocument.h"
#include "editor/LayoutCommands.h"
#include "editor/DocumentOpen.h"
#include "editor/FindModel.h"
#include "editor/MainActions.h"
#include "editor/MainSettings.h"
#include "editor/StorageTree.h"
#include "editor/StreamList.h"
#include "editor/UndoHistory.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class TFormSave;
class TMenuBar;
class TRecentFiles;
class TWinSplit;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // Asks for a file name: `save` for New and Save As (the window asks
    // before an existing file is replaced), else for Open (the file must
    // exist). Returns the chosen name, or an empty string when the user
    // cancels.
    using TFileChooser = std::function<QString(QWidget* parent, const QString& title, bool save)>;

    // `startFile`: the first command-line argument, or empty for none; a
    // relative name is taken relative to the current folder.
    explicit TfrmMain(const QString& startFile = QString(), QWidget* parent = nullptr);
    ~TfrmMain() override;

    void SetFileChooser(TFileChooser chooser) { FFileChooser = std::move(chooser); }
    // The start file is opened read-only (corvane --read-only FILE).
    void SetStartReadOnly(bool value) { FStartReadOnly = value; }

    // Part of the window's behaviour that commands and tests call.
    void LoadSettings();
    void SaveSettings();
    void ShowError(const QString& message);
    void AppException(QObject* sender, const std::exception& error);

    void InitializeFile(const QString& fileName, bool forceNew);
    void OpenFile(const QString& fileName);
    // Opens `fileName` read-only, shared with other readers; `reason` is
    // shown in the status bar.
    void OpenFileReadOnly(const QString& fileName, const QString& reason);
    void SaveFileAs(const QString& fileName);
    void CloseFile();
    void RefreshView();
    void UpdateCaption();
    void UpdateTree();
    void ShowRootNode();
    void FillStreamList();
    void UpdateStreamItem(TStreamRow* row, ISSElementInfo* info);
    void AddPreview(TStreamRow* row, LONG size);
    void UpdateStatusBar();
    void UpdateActions();

    static ISSStorage* GetNodeStorage(QTreeWidgetItem* node);
    static void SetNodeStorage(QTreeWidgetItem* node, ISSStorage* storage);
    static ISSStream* GetItemStream(QTreeWidgetItem* row);
    static void SetItemStream(QTreeWidgetItem* row, ISSStream* stream);

    // Runs `step`, handing any error that escapes it to AppException, then
    // brings the actions' enabled state up to date.
    void Guarded(const std::function<void()>& step);

    // The open file and the current storage (null for none).
    ISSFile* File() const { return FFile.File(); }
    ISSStorage* CurrentStorage() const { return FStorage.get(); }
    int SortColumn() const { return FSortColumn; }
    int SortDirection() const { return FSortDirection; }
    bool AutoOpen() const { return FSettings.AutoOpen; }
    bool ConfirmDeletes() const { return FSettings.ConfirmDeletes; }
    quint8 DefaultEditor() const { return FSettings.DefaultEditor; }
    void SetAutoOpen(bool value) { FSettings.AutoOpen = value; }
    void SetConfirmDeletes(bool value) { FSettings.ConfirmDeletes = value; }
    void SetDefaultEditor(quint8 value) { FSettings.DefaultEditor = value; }

    // The controls and commands, by their names.
    QTreeWidget* treStorages() const { return FTree; }
    QTreeWidget* lstStreams() const { return FList; }
    TWinSplit* WinSplit() const { return FWinSplit; }
    TMenuBar* MenuBar1() const { return FMenuBar; }
    QToolBar* ToolBar() const { return FToolBar; }
    QLabel* StatusText() const { return FStatusText; }
    QMenu* MainMenu1() const { return FMainMenu; }
    QMenu* Reopen1() const { return FReopen; }
    QMenu* popTree() const { return FPopTree; }
    QMenu* popList() const { return FPopList; }
    TRecentFiles* RecentFiles() const { return FRecentFiles; }
    QAction* Exit1() const { return FActions->Action(TCommand::Exit); }
    QAction* Action(TCommand command) const { return FActions->Action(command); }
    QAction *actNew, *actOpen, *actOpenReadOnly, *actSaveAs, *actClose, *actAddStorage, *actDeleteStorage, *actAddStream,
        *actDeleteStream, *actIndex, *actAbout, *actEditBoolean, *actEditLong, *actEditDouble, *actEditString,
        *actEditVariant, *actEditBinary, *actRenameStorage, *actRenameStream, *actEditOptions, *actProperties,
        *actUndo, *actRedo;

    // The command handlers (each runs guarded when its action triggers).
    void actNewExecute();
    void actOpenExecute();
    void actOpenReadOnlyExecute();
    void actSaveAsExecute();
    void actCloseExecute();
    void actExitExecute();
    void actIndexExecute();
    void actAboutExecute();
    void actAddStorageExecute();
    void actDeleteStorageExecute();
    void actRenameStorageExecute();
    void actAddStreamExecute();
    void actDeleteStreamExecute();
    void actRenameStreamExecute();
    void actEditBooleanExecute();
    void actEditLongExecute();
    void actEditDoubleExecute();
    void actEditStringExecute();
    void actEditVariantExecute();
    void actEditBinaryExecute();
    // The hex view (editor/FormBinary.h) of `stream`, the selected row's
    // stream, with the cursor on the byte at `offset`: what View Binary
    // opens at offset 0, and a command that found a place in the stream at
    // that place. Editing is offered unless the file is open read-only;
    // when changes were applied the row shows the stream anew. Failures to
    // read the stream reach the caller as EOleError or EEditorError.
    void ShowStreamBytes(ISSStream* stream, qint64 offset);
    void actEditOptionsExecute();
    // The Properties view of the current storage (editor/FormProperties.h).
    void actPropertiesExecute();
    void actExportStreamExecute();
    void actImportStreamExecute();
    // Undo and Redo of the open file's changes (editor/UndoHistory.h).
    void actUndoExecute();
    void actRedoExecute();
    // Edit > Find... and File > Compare With... (editor/FindCompareCommands.h).
    void actFindExecute();
    void actCompareWithExecute();
    void actDetailsExecute();
    void actMapExecute();
    void actDiagnosisExecute();
    void actMacrosExecute();
    // What the layout commands work on: the file, the selected node, and the
    // selected row when the list has the focus.
    TLayoutTarget LayoutTarget();
    void lstStreamsDblClick();
    void RecentFilesFileClick(const QString& fileName);

    // The view events.
    void treStoragesExpanding(QTreeWidgetItem* node);
    void treStoragesChange(QTreeWidgetItem* node);
    void treStoragesEdited(QTreeWidgetItem* node, QString text);
    void lstStreamsEdited(QTreeWidgetItem* row, QString text);
    void lstStreamsColumnClick(int column);
    int lstStreamsCompare(QTreeWidgetItem* a, QTreeWidgetItem* b) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `command` when its rule holds at that moment, guarded.
    void RunCommand(TCommand command);
    void BuildMenus();
    void FormShow();
    bool Confirm(const QString& question);
    // Asks before an existing file of that name is replaced; true when it
    // may be (a name that names no file or a folder asks nothing).
    bool ConfirmReplace(const QString& fileName);
    QString ChooseFile(const QString& title, bool save);
    // What an open asks of the window: to let the open file go, to confirm.
    TOpenHooks OpenHooks();
    // `view`'s pop-up menu at `at`, a point of its viewport.
    void ShowPopupMenu(QTreeWidget* view, const QPoint& at);
    QTreeWidgetItem* SelectedRow() const;
    QTreeWidgetItem* SelectedNode() const;
    // The selected row's stream; null without a row or when it holds none.
    ISSStream* SelectedStream() const;
    // Shows the selected row anew from `stream`'s element record.
    void RowChanged(ISSStream* stream);
    // Renames the element a node or row shows (its kind is the item's) in
    // `parent` to `text`: the item gives up its element, the rename runs,
    // and the item holds the element again under the name it then has. A
    // failed rename is shown with "Unable to rename storage: " or "...
    // stream: " before the library's message.
    void RenameElement(ISSStorage* parent, QTreeWidgetItem* item, const QString& text);
    // Deletes the element a node or row shows from `parent` after the
    // confirmation (when set); true when it was deleted. On a failure, shown
    // with "Unable to delete storage: " or "... stream: ", the item holds
    // the element again when it can still be opened. The delete is a step
    // of the undo history; one too large for it is always asked about.
    bool DeleteElement(ISSStorage* parent, QTreeWidgetItem* item);
    // After a delete that did not happen: `item` holds the element `name`
    // of `parent` again, when it can still be opened.
    void AttachAgain(ISSStorage* parent, QTreeWidgetItem* item, const QString& name);
    // The open file's undo history, made with the first change; null while
    // no file is open.
    TUndoHistory* History();
    // The path of the selected row's stream.
    TElementPath RowPath() const;
    // Runs `step` (an undo or redo) with both views let go, then shows the
    // node and row that were selected, as far as they still exist.
    void WithViewsReleased(const std::function<void()>& step);
    // Imports the file `source` into `stream` (after asking) or, for none,
    // as a new stream of the current storage, with a progress dialog.
    void ImportFile(const QString& source, ISSStream* stream);
    // Selects `node` and imports each of `files` as a new stream of its
    // storage.
    void ImportDropped(QTreeWidgetItem* node, const QStringList& files);
    // After a value dialog is made: show-only while the file is read-only.
    void PrepareValueDialog(QDialog* dialog) const;
    // Opens `name` in `parent` as the kind `item` shows and attaches it.
    static void AttachElement(ISSStorage* parent, QTreeWidgetItem* item, const QString& name);

    TCompoundDocument FFile;
    std::unique_ptr<TUndoHistory> FHistory;
    ComPtr<ISSStorage> FStorage;
    int FSortColumn = 0;
    int FSortDirection = 0;
    TMainSettings FSettings;
    // Why the open file is open read-only; empty while it is read-write.
    QString FReadOnlyReason;
    bool FStartReadOnly = false;
    // What Find looked for last.
    TFindQuery FFindQuery;

    // The node the views last showed (compared, never dereferenced).
    QTreeWidgetItem* FShownNode = nullptr;
    QString FStartFile;
    bool FShown = false;
    TFileChooser FFileChooser;

    QWidget* FTop;
    TMenuBar* FMenuBar;
    QToolBar* FToolBar;
    QTreeWidget* FTree;
    TWinSplit* FWinSplit;
    QTreeWidget* FList;
    QStatusBar* FStatusBar;
    QLabel* FStatusText;
    QMenu* FMainMenu;
    QMenu* FReopen;
    QMenu* FPopTree;
    QMenu* FPopList;
    TMainActions* FActions;
    TFormSave* FFormSave;
    TRecentFiles* FRecentFiles;
};
