/*
 * Finds elements of the main window's tree and list by their names from the root. Lending looks
 * only at nodes already loaded and at the rows of the selected node, and gives a null pointer when
 * there is no match. ShowElement goes through NodeAtPath instead, changes the selection, and
 * throws when a name is missing.
 */
#include "editor/WindowElements.h"

#include <QTreeWidget>

#include "editor/FormMain.h"
#include "editor/LayoutCommands.h"
#include "editor/OleError.h"
#include "editor/PropertySets.h"

namespace {

QTreeWidgetItem* RootNode(TfrmMain* window) {
    QTreeWidget* tree = window->treStorages();
    return tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
}

// Compares exactly, case included, and looks at direct children only.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* node, const QString& name) {
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == name) return node->child(i);
    return nullptr;
}

// The node at `names` below the root node among those loaded (lending loads
// nothing), or null.
QTreeWidgetItem* LoadedNode(TfrmMain* window, const QStringList& names) {
    // An empty path yields the root node itself, or null when the tree is empty.
    QTreeWidgetItem* node = RootNode(window);
    for (const QString& name : names) {
        if (node == nullptr) return nullptr;
        node = ChildNamed(node, name);
    }
    return node;
}

QTreeWidgetItem* RowNamed(QTreeWidget* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i);
    return nullptr;
}

QString PathText(const QStringList& path) {
    QString text;
    // The names "A" and "b" give "/A/b"; an empty path gives an empty text.
    for (const QString& name : path) text += QLatin1Char('/') + EscapeControls(name);
    return text;
}

}  // namespace

std::shared_ptr<const THeldElements> WindowHeldElements(TfrmMain* window) {
    auto held = std::make_shared<THeldElements>();
    // The lambda keeps the raw window pointer and searches anew at each call.
    held->Storage = [window](const QStringList& path) {
        QTreeWidgetItem* node = LoadedNode(window, path);
        return node != nullptr ? ComPtr<ISSStorage>::Share(TfrmMain::GetNodeStorage(node)) : ComPtr<ISSStorage>();
    };
    held->Stream = [window](const QStringList& path) {
        // The list shows the streams of the selected node.
        QTreeWidget* tree = window->treStorages();
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        // The last name is the stream and the rest must be the selected node: for A/b, node A must
        // be selected. The emptiness tests come first because front() and back() need an element.
        if (path.isEmpty() || selected.isEmpty() || NodeNames(selected.front()) != path.mid(0, path.size() - 1))
            return ComPtr<ISSStream>();
        QTreeWidgetItem* row = RowNamed(window->lstStreams(), path.back());
        return row != nullptr ? ComPtr<ISSStream>::Share(TfrmMain::GetItemStream(row)) : ComPtr<ISSStream>();
    };
    return held;
}

void ShowElement(TfrmMain* window, const QStringList& path, bool storage) {
    QTreeWidget* tree = window->treStorages();
    // For a stream, path must hold at least its own name, which is dropped here to get the
    // storage.
    QTreeWidgetItem* node = NodeAtPath(tree, storage ? path : path.mid(0, path.size() - 1));
    if (node == nullptr) throw EEditorError(QStringLiteral("'%1' is no longer in the file.").arg(PathText(path)));
    // Opens the ancestors only; the node itself is not expanded.
    for (QTreeWidgetItem* up = node->parent(); up != nullptr; up = up->parent()) up->setExpanded(true);
    // Must come before the row lookup, since the list shows the streams of the selected node.
    tree->setCurrentItem(node);
    tree->scrollToItem(node);
    if (storage) return;
    QTreeWidget* list = window->lstStreams();
    QTreeWidgetItem* row = RowNamed(list, path.back());
    if (row == nullptr) throw EEditorError(QStringLiteral("'%1' is no longer in the file.").arg(PathText(path)));
    list->setCurrentItem(row);
    list->scrollToItem(row);
}
