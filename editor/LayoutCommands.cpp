/*
 * Collects what each dialog needs from the library's objects and the storage tree, then runs the
 * dialog until it is closed. Elements are named by lists of names below the root, which NodeNames
 * reads from the tree and NodeAtPath resolves back to a node. The library calls made here go
 * through OleCheck, so a failure leaves the command before its dialog opens.
 */
#include "editor/LayoutCommands.h"

#include <QFileInfo>
#include <QTreeWidget>

#include "editor/CompoundDocument.h"
#include "editor/DialogExec.h"
#include "editor/ElementDetails.h"
#include "editor/FileLayout.h"
#include "editor/FormDetails.h"
#include "editor/FormDiagnosis.h"
#include "editor/FormMacros.h"
#include "editor/FormMap.h"
#include "editor/OleError.h"
#include "editor/StorageTree.h"
#include "editor/VbaMacros.h"

namespace {

QString Title(const QString& fileName) { return QFileInfo(fileName).fileName(); }

}  // namespace

bool FileUsesInstallerNames(ISSFile* file, const QString& fileName) {
    ComPtr<ISSStorage> root;
    OleCheck(file->get_Root(root.Out()));
    ComPtr<ISSElementInfo> info;
    OleCheck(root->Stat(info.Out()));
    OwnedBstr clsid;
    OleCheck(info->get_CLSID(clsid.Out()));
    return UsesInstallerNames(fileName, QString::fromUtf16(clsid.View().data(), static_cast<qsizetype>(clsid.View().size())));
}

QStringList NodeNames(QTreeWidgetItem* node) {
    QStringList names;
    // Climbs from the node and prepends, so the outermost name comes first. The top item has no
    // parent and ends the walk without adding its label; a null node gives an empty list.
    for (; node != nullptr && node->parent() != nullptr; node = node->parent()) names.prepend(node->text(0));
    return names;
}

QTreeWidgetItem* NodeAtPath(QTreeWidget* tree, const QStringList& names) {
    QTreeWidgetItem* node = tree->topLevelItem(0);
    for (const QString& name : names) {
        if (node == nullptr) return nullptr;
        // A node's children have to be loaded before they can be searched, so a lookup may fill
        // parts of the tree the user has not opened.
        LoadStorageNode(tree, node);
        QTreeWidgetItem* child = nullptr;
        for (int i = 0; i < node->childCount() && child == nullptr; ++i)
            if (node->child(i)->text(0) == name) child = node->child(i);
        // Stays null when no child has the name, and the next round or the final return passes
        // that on.
        node = child;
    }
    return node;
}

void ShowDetails(const TLayoutTarget& target) {
    ComPtr<ISSElementInfo> info;
    QStringList names = NodeNames(target.Node);
    if (target.Stream != nullptr) {
        OleCheck(target.Stream->Stat(info.Out()));
        // The list holds the path of the selected storage so far; the stream's own name completes
        // it.
        names.append(target.StreamName);
    } else {
        ISSStorage* storage = NodeStorage(target.Node);
        if (storage == nullptr) return;
        OleCheck(storage->Stat(info.Out()));
    }
    TdlgDetails dialog(ReadElementDetails(target.File, info.get(), names,
                                          FileUsesInstallerNames(target.File, target.FileName)),
                       target.Owner);
    ExecCenteredOnScreen(&dialog);
}

void ShowMap(const TLayoutTarget& target, const std::function<void(const QStringList& names)>& select) {
    TdlgMap dialog(TFileLayout::Of(target.File), Title(target.FileName),
                   FileUsesInstallerNames(target.File, target.FileName), target.Owner);
    // Capturing `select` by reference works because the dialog runs and ends within this call.
    dialog.SetElementHandler([&](const QStringList& names, qint64) { select(names); });
    ExecCenteredOnScreen(&dialog);
}

void ShowDiagnosis(const TLayoutTarget& target) {
    TdlgDiagnosis dialog(TFileLayout::Of(target.File), Title(target.FileName), QString(),
                         FileUsesInstallerNames(target.File, target.FileName), target.Owner);
    ExecCenteredOnScreen(&dialog);
}

void ShowMacros(const TLayoutTarget& target) {
    QTreeWidgetItem* top = target.Tree->topLevelItem(0);
    ISSStorage* root = NodeStorage(top);
    if (root == nullptr) return;
    std::vector<TVbaProjectText> projects =
        ReadVbaProjects(root, [&](ISSStorage* parent, const QStringList& path) {
            QTreeWidgetItem* node = NodeAtPath(target.Tree, path);
            if (ISSStorage* held = NodeStorage(node)) return ComPtr<ISSStorage>::Share(held);
            return TCompoundDocument::OpenStorage(parent, path.back());
        });
    TdlgMacros dialog(std::move(projects), Title(target.FileName), target.Owner);
    ExecCenteredOnScreen(&dialog);
}

// Works from the file name, as no file object exists after a failed opening; for the same reason
// there is no root class to pass on.
bool OfferDiagnosis(QWidget* owner, const QString& fileName, const QString& reason) {
    const TFileLayout layout = TFileLayout::OfFileName(fileName);
    // A layout that cannot be read is shown whatever its damage count says.
    if (layout.Readable() && layout.DamageCount() == 0) return false;
    TdlgDiagnosis dialog(layout, Title(fileName), reason, UsesInstallerNames(fileName, QString()), owner);
    ExecCenteredOnScreen(&dialog);
    return true;
}
