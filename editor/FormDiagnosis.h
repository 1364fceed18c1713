// TdlgDiagnosis: what is wrong with a compound file and what of it can
// still be read, instead of one "corrupt" box. It lists the findings of the
// library's SSFileLayout (damage first, then deviations, each with where it
// lies) and, where the tables could be followed, the file's elements as the
// directory holds them (name, type, size, sectors), read-only, with a Map
// button for the file's sectors (editor/FormMap.h). The file is read
// without a lock and nothing in it changes.
#pragma once

#include <QDialog>

#include "editor/FileLayout.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TdlgDiagnosis : public QDialog {
    Q_OBJECT

public:
    // `layout` is read at once; `title` names the file; `reason` is why the
    // file could not be opened ("" when it was); `installer` shows installer
    // stream names decoded.
    TdlgDiagnosis(const TFileLayout& layout, const QString& title, const QString& reason, bool installer,
                  QWidget* owner = nullptr);

    QLabel* Heading() const { return FHeading; }
    QTreeWidget* FindingsList() const { return FFindings; }
    QTreeWidget* Elements() const { return FElements; }
    // Map...: shows the file's map; disabled when nothing past the header
    // can be read.
    QPushButton* MapBtn() const { return FMap; }

private:
    void ShowMap();

    TFileLayout FLayout;
    QString FTitle;
    bool FInstaller;
    QPushButton* FMap;
    QLabel* FHeading;
    QTreeWidget* FFindings;
    QTreeWidget* FElements;
};
