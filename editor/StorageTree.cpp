/*
 * Builds the tree of storages level by level. AddStorageNode makes a node that can hold an open
 * storage, and LoadStorageNode later fills in its children, once. The child indicator policy
 * doubles as the record of what is loaded: ShowIndicator means the children have not been read.
 */
#include "editor/StorageTree.h"

#include <QIcon>
#include <QTreeWidget>
#include <algorithm>

#include "editor/CompoundDocument.h"
#include "editor/EditorImages.h"
#include "editor/UpdatesSuspended.h"

// Null for an item of another class or a node without data. The pointer is borrowed from the node,
// and SetNodeStorage ends that loan.
ISSStorage* NodeStorage(QTreeWidgetItem* node) {
    auto* storageNode = dynamic_cast<TStorageNode*>(node);
    return storageNode != nullptr && storageNode->Data ? storageNode->Data->Storage.get() : nullptr;
}

void SetNodeStorage(QTreeWidgetItem* node, ISSStorage* storage) {
    auto* storageNode = dynamic_cast<TStorageNode*>(node);
    if (storageNode == nullptr) return;
    storageNode->Data.reset();
    if (storage != nullptr) storageNode->Data = std::make_unique<TNodeData>(storage);
}

QTreeWidgetItem* AddStorageNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name,
                                ISSStorage* storage, bool hasChildren) {
    // Built on the first call, since pixmaps need a running QGuiApplication.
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
        // A top-level node cannot be renamed in place, unlike the storages below it.
        node->setFlags(node->flags() & ~Qt::ItemIsEditable);
        tree->addTopLevelItem(node);
    }
    return node;
}

void LoadStorageNode(QTreeWidget* tree, QTreeWidgetItem* node) {
    if (node->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator || node->childCount() > 0) return;
    UpdatesSuspended suspended(tree);
    // Cleared before reading, so a storage without substorages loses its expand sign and later
    // calls return at once.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    ISSStorage* storage = NodeStorage(node);
    if (storage == nullptr) return;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        if (TCompoundDocument::ElementType(info.get()) != eetStorage) continue;
        const QString name = TCompoundDocument::ElementName(info.get());
        ComPtr<ISSStorage> child = TCompoundDocument::OpenStorage(storage, name);
        // Children are assumed to have substorages; loading them corrects the sign.
        AddStorageNode(tree, node, name, child.get(), true);
    }
}

QString NodePath(QTreeWidgetItem* node) {
    QString path;
    // Walks upward and prepends each name, so node A under root Doc gives \Doc\A.
    for (; node != nullptr; node = node->parent()) path = u'\\' + node->text(0) + path;
    return path;
}

QString FileNamePart(const QString& path) {
    // Stays -1 without a separator, and the whole text is returned. The colon covers "C:a.doc",
    // which gives "a.doc".
    qsizetype cut = -1;
    for (const QChar separator : {QChar(u'\\'), QChar(u'/'), QChar(u':')})
        cut = std::max(cut, path.lastIndexOf(separator));
    return path.mid(cut + 1);
}
