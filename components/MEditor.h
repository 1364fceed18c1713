// TMEditor: the multi-line text editor of the string and variant dialogs.
//
// A plain-text memo with CharCase: ecUpperCase or ecLowerCase converts the
// text already there when written, and every typed, pasted or dropped text
// after. OpenDlg, SaveDlg and RecentFiles are references a host may attach
// for its own commands; the editor itself does nothing with them.
#pragma once

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>

#include "components/RecentFiles.h"

class TMEditor : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(TCharCase CharCase READ CharCase WRITE SetCharCase)
    Q_PROPERTY(QFileDialog* OpenDlg READ OpenDlg WRITE SetOpenDlg)
    Q_PROPERTY(QFileDialog* SaveDlg READ SaveDlg WRITE SetSaveDlg)
    Q_PROPERTY(TRecentFiles* RecentFiles READ RecentFiles WRITE SetRecentFiles)

public:
    enum class TCharCase { ecNormal, ecUpperCase, ecLowerCase };
    Q_ENUM(TCharCase)

    explicit TMEditor(QWidget* parent = nullptr);

    TCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TCharCase value);

    QFileDialog* OpenDlg() const { return FOpenDlg; }
    void SetOpenDlg(QFileDialog* dialog) { FOpenDlg = dialog; }
    QFileDialog* SaveDlg() const { return FSaveDlg; }
    void SetSaveDlg(QFileDialog* dialog) { FSaveDlg = dialog; }
    TRecentFiles* RecentFiles() const { return FRecentFiles; }
    void SetRecentFiles(TRecentFiles* recentFiles) { FRecentFiles = recentFiles; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString Converted(const QString& text) const;

    TCharCase FCharCase = TCharCase::ecNormal;
    QPointer<QFileDialog> FOpenDlg;
    QPointer<QFileDialog> FSaveDlg;
    QPointer<TRecentFiles> FRecentFiles;
};
