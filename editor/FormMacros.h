// TdlgMacros: the Macros view (View > Macros): the VBA projects of the open
// file (editor/VbaMacros.h) in a tree, each with its modules, and the
// selected module's source beside it, read-only, control characters
// escaped. A project or module that cannot be read shows why instead.
#pragma once

#include <QDialog>
#include <vector>

#include "editor/VbaMacros.h"

class QPlainTextEdit;
class QTreeWidget;

class TdlgMacros : public QDialog {
    Q_OBJECT

public:
    TdlgMacros(std::vector<TVbaProjectText> projects, const QString& title, QWidget* owner = nullptr);

    QTreeWidget* Modules() const { return FModules; }
    QPlainTextEdit* Source() const { return FSource; }

private:
    void ShowSelected();

    std::vector<TVbaProjectText> FProjects;
    QTreeWidget* FModules;
    QPlainTextEdit* FSource;
};
