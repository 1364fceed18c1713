/*
 * Runs the search and comparison dialogs on the file open in the main window. RunFind gathers the
 * search scopes, gives the dialog a way to build its models and passes a chosen hit to
 * ShowFindHit, which shows the element and then the bytes found. RunCompareWith opens a second
 * file read-only and sets it against the window's.
 */
#include "editor/FindCompareCommands.h"

#include <QTreeWidget>

#include "editor/CompoundDocument.h"
#include "editor/FormCompare.h"
#include "editor/FormFind.h"
#include "editor/FormMain.h"
#include "editor/LayoutCommands.h"
#include "editor/OleError.h"
#include "editor/StreamValues.h"
#include "editor/WindowElements.h"

void RunFind(TfrmMain* window, TFindQuery* last) {
    QTreeWidgetItem* node = window->treStorages()->currentItem();
    // The root does not count as inner: its scope would be the whole file, which the dialog can
    // search anyway.
    const bool inner = node != nullptr && node->parent() != nullptr && TfrmMain::GetNodeStorage(node) != nullptr;
    const ComPtr<ISSStorage> current = inner ? ComPtr<ISSStorage>::Share(TfrmMain::GetNodeStorage(node)) : ComPtr<ISSStorage>();
    const QStringList currentPath = inner ? NodeNames(node) : QStringList();
    ComPtr<ISSStorage> root;
    OleCheck(window->File()->get_Root(root.Out()));
    const std::shared_ptr<const THeldElements> held = WindowHeldElements(window);
    // The first lambda refers to the locals above, which must outlive the dialog; declaring them
    // before it ensures that.
    TdlgFind dialog(
        [&](const TFindQuery& query, bool wholeFile) {
            return std::make_unique<TFindModel>(wholeFile ? root : current, wholeFile ? QStringList() : currentPath,
                                                held, query);
        },
        [window](const QString& message) { window->ShowError(message); }, *last, inner ? node->text(0) : QString(),
        window);
    const bool chosen = dialog.Execute();
    *last = dialog.Query();
    if (chosen) ShowFindHit(window, dialog.Chosen());
}

void ShowFindHit(TfrmMain* window, const TFindHit& hit) {
    // Must come first: the stream taken below is that of the list item current after this call.
    ShowElement(window, hit.Path, hit.Storage);
    if (hit.Offset < 0) return;
    ISSStream* stream = TfrmMain::GetItemStream(window->lstStreams()->currentItem());
    if (stream == nullptr) return;
    window->ShowStreamBytes(stream, hit.Offset);
}

void RunCompareWith(TfrmMain* window, const QString& fileName, const QString& otherName) {
    TCompoundDocument::CheckStorageFile(otherName);
    const ComPtr<ISSFile> other = TCompoundDocument::NewFileObject();
    ComPtr<ISSFile2> reader;
    // `reader` is another interface of the same object, so opening through it opens the file that
    // `other` gives to the model.
    OleCheck(other->QueryInterface(IID_ISSFile2, reinterpret_cast<void**>(reader.Out())));
    const HRESULT hr = reader->OpenReadOnly(ToBstr(otherName).get());
    if (FAILED(hr))
        throw EOleError(hr, QStringLiteral("File '%1' cannot be opened: %2").arg(otherName, OleErrorMessage(hr)));
    TdlgCompare dialog(std::make_unique<TCompareModel>(window->File(), WindowHeldElements(window), other.get()),
                       fileName, otherName, [window](const QString& message) { window->ShowError(message); }, window);
    dialog.Execute();
}
