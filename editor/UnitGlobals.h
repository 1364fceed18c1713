// Helpers shared by the editor's windows: the main window the dialogs are
// centred over, and showing a dialog modally centred over it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

// The editor's main window; null until one is set. The main window sets
// itself when it is created and the pointer clears itself when it goes.
QWidget* MainWindow();
void SetMainWindow(QWidget* window);

// Where a window of outer size `form` goes to be centred over the outer
// frame `mainWindow`: each half-difference truncated towards zero, not kept
// inside the screen.
QPoint CenteredPosition(const QRect& mainWindow, const QSize& form);

// Places `form` centred over `mainWindow` (null: MainWindow(); with neither,
// centred on the screen's available area) and shows it modally; returns when
// it closes. Outer frames count, as the window system places them.
void ShowModalCentered(QDialog* form, QWidget* mainWindow = nullptr);
