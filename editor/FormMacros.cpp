/*
 * Shows VBA projects and their modules in a two-level tree, with the text of the current node
 * beside it. The constructor takes over the project texts, and the tree items carry just indices
 * into that vector, so its elements must keep their places while the dialog lives. A change of the
 * current item calls ShowSelected, which turns the indices back into a project or module and shows
 * its source, a summary or its error.
 */
#include "editor/FormMacros.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/PropertySets.h"

namespace {

// Both roles are stored on column 0: the index into FProjects, and the index into that project's
// Modules. A project's own item has the module index -1.
constexpr int kProjectRole = Qt::UserRole;
constexpr int kModuleRole = Qt::UserRole + 1;

}  // namespace

TdlgMacros::TdlgMacros(std::vector<TVbaProjectText> projects, const QString& title, QWidget* owner)
    : QDialog(owner), FProjects(std::move(projects)) {
    setObjectName(QStringLiteral("dlgMacros"));
    setWindowTitle(QStringLiteral("Macros of %1").arg(title));
    auto* box = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    FModules = new QTreeWidget(split);
    FModules->setObjectName(QStringLiteral("treModules"));
    FModules->setHeaderLabels({QStringLiteral("Project / module"), QStringLiteral("Kind")});
    FSource = new QPlainTextEdit(split);
    FSource->setObjectName(QStringLiteral("memSource"));
    FSource->setReadOnly(true);
    FSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    FSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->setStretchFactor(1, 3);
    for (int p = 0; p < static_cast<int>(FProjects.size()); ++p) {
        const TVbaProjectText& project = FProjects[static_cast<std::size_t>(p)];
        // Each name gets a leading slash, so a path of the names A and B reads "/A/B".
        QString where;
        for (const QString& name : project.Path) where += u'/' + EscapeControls(name);
        auto* item = new QTreeWidgetItem(FModules, {QStringLiteral("%1 (%2)").arg(project.Name, where),
                                                    QStringLiteral("code page %1").arg(project.CodePage)});
        item->setData(0, kProjectRole, p);
        item->setData(0, kModuleRole, -1);
        for (int m = 0; m < static_cast<int>(project.Modules.size()); ++m) {
            const TVbaModuleText& module = project.Modules[static_cast<std::size_t>(m)];
            auto* child = new QTreeWidgetItem(item, {module.Name, module.IsClass ? QStringLiteral("class")
                                                                                 : QStringLiteral("procedural")});
            child->setData(0, kProjectRole, p);
            child->setData(0, kModuleRole, m);
        }
        item->setExpanded(true);
    }
    if (FProjects.empty()) {
        // This item gets no role data. ShowSelected therefore returns early for it, and the
        // message set here stays in the source pane.
        new QTreeWidgetItem(FModules, {QStringLiteral("(no VBA project)")});
        FSource->setPlainText(QStringLiteral("The file holds no VBA project (no storage named VBA with a dir stream)."));
    }
    FModules->header()->resizeSections(QHeaderView::ResizeToContents);
    // Connected once the tree is filled and before the first item is made current below, so that
    // this choice already shows its text.
    connect(FModules, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
    box->addWidget(split, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    resize(860, 560);
    // The first module of the first project, else the project's error.
    if (!FProjects.empty()) {
        // Each project added one top-level item, so item 0 exists here. A project without modules
        // is selected itself.
        QTreeWidgetItem* first = FModules->topLevelItem(0);
        FModules->setCurrentItem(first->childCount() > 0 ? first->child(0) : first);
    }
}

void TdlgMacros::ShowSelected() {
    QTreeWidgetItem* item = FModules->currentItem();
    // The test for a valid role must come before toInt, which would turn missing data into 0 and
    // so point at the first project.
    if (item == nullptr || !item->data(0, kProjectRole).isValid()) return;
    const TVbaProjectText& project = FProjects[static_cast<std::size_t>(item->data(0, kProjectRole).toInt())];
    const int m = item->data(0, kModuleRole).toInt();
    if (m < 0) {
        FSource->setPlainText(project.Error.isEmpty()
                                  ? QStringLiteral("Project %1: %2 module(s).").arg(project.Name).arg(project.Modules.size())
                                  : QStringLiteral("The project's dir stream cannot be read whole: %1").arg(project.Error));
        return;
    }
    const TVbaModuleText& module = project.Modules[static_cast<std::size_t>(m)];
    FSource->setPlainText(module.Error.isEmpty()
                              ? module.Source
                              : QStringLiteral("The module's source cannot be read: %1").arg(module.Error));
}
