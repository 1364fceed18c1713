// The demonstration window: a menu bar with a recent-files submenu, number
// boxes, a splitter between a side panel and a memo, and buttons for the
// error box and the about box. Placement and recent files are kept in the
// registry below HKEY_CURRENT_USER\Software\Tarvix\Corvane\ComponentsDemo
// unless `persistent` is false.
#pragma once

#include <QMainWindow>
#include <QString>

class QLabel;
class QMenu;
class TFormSave;
class TMEditor;
class TMenuBar;
class TNumEdit;
class TRecentFiles;
class TWinSplit;

class DemoWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit DemoWindow(bool persistent);

    TMenuBar* MenuBar() const { return FMenuBar; }
    QMenu* FileMenu() const { return FFileMenu; }
    QMenu* ReopenMenu() const { return FReopenMenu; }
    void ShowError();
    void ShowAbout();

private:
    QWidget* MakeSidePanel();
    void Report(const QString& text);

    QMenu* FMainMenu;
    QMenu* FFileMenu = nullptr;
    QMenu* FReopenMenu = nullptr;
    TMenuBar* FMenuBar;
    TRecentFiles* FRecentFiles;
    TFormSave* FFormSave;
    TWinSplit* FSplitter;
    TMEditor* FMemo;
    QLabel* FStatus;
};
