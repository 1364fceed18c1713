// TdlgDetails: the Details view of one element (editor/ElementDetails.h):
// name, stored name (for an installer's decoded names), path, type, size,
// class, state bits, times, and for a stream where its bytes lie, each run
// of sectors with its file offset. Every text can be selected and copied;
// nothing in it changes the file.
#pragma once

#include <QDialog>

#include "editor/ElementDetails.h"

class QFormLayout;
class QLabel;
class QTreeWidget;

class TdlgDetails : public QDialog {
    Q_OBJECT

public:
    explicit TdlgDetails(const TElementDetails& details, QWidget* owner = nullptr);

    // The value shown for the field labelled `label` ("Size", "Class" ...);
    // empty for a field not shown.
    QString Field(const QString& label) const;
    QTreeWidget* Runs() const { return FRuns; }

private:
    void AddField(const QString& label, const QString& value);

    QFormLayout* FForm;
    QTreeWidget* FRuns;
};
