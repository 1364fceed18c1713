// The storage tree's items: each node shows one storage of the open file and
// holds it (TNodeData) while it shows it. Nodes load their sub-storages
// lazily, once, when first expanded.
#pragma once

#include <QString>
#include <QTreeWidgetItem>
#include <memory>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class QTreeWidget;

// The data of one tree node: the storage it shows (one counted reference).
class TNodeData {
public:
    explicit TNodeData(ISSStorage* storage) : Storage(ComPtr<ISSStorage>::Share(storage)) {}
    ComPtr<ISSStorage> Storage;
};

// A tree node that owns its TNodeData (none while it carries no storage).
class TStorageNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::unique_ptr<TNodeData> Data;
};

// The node's storage; null for a node without data or not a TStorageNode.
ISSStorage* NodeStorage(QTreeWidgetItem* node);
// Drops the node's TNodeData, then attaches a new one holding `storage`
// unless it is null. Nothing for an item that is not a TStorageNode.
void SetNodeStorage(QTreeWidgetItem* node, ISSStorage* storage);

// Adds a node labelled `name` holding `storage`, with picture 0 (1 while
// selected), editable in place, under `parent`, or as the tree's top-level
// root node (not editable) when `parent` is null. With `hasChildren` it
// shows an expand button until it is loaded. Returns the node, which the
// tree owns.
QTreeWidgetItem* AddStorageNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name,
                                ISSStorage* storage, bool hasChildren);

// Loads a node not loaded yet (expand button, no children): adds a node for
// each sub-storage of its storage, in the storage's order, and drops the
// button. Nothing for a loaded node or one without a storage. A failed
// library call throws EOleError; the nodes added before it stay.
void LoadStorageNode(QTreeWidget* tree, QTreeWidgetItem* node);

// "\Root\Sub\Inner": each label from the root down to `node`, each after a
// backslash; empty for no node.
QString NodePath(QTreeWidgetItem* node);

// The file name part of a path: everything after the last "\", "/" or ":".
QString FileNamePart(const QString& path);
