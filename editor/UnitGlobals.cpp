#include "editor/UnitGlobals.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

QPointer<QWidget>& MainWindowSlot() {
    static QPointer<QWidget> slot;
    return slot;
}

}  // namespace

QWidget* MainWindow() { return MainWindowSlot(); }

void SetMainWindow(QWidget* window) { MainWindowSlot() = window; }

QPoint CenteredPosition(const QRect& mainWindow, const QSize& form) {
    return QPoint(mainWindow.left() + (mainWindow.width() - form.width()) / 2,
                  mainWindow.top() + (mainWindow.height() - form.height()) / 2);
}

void ShowModalCentered(QDialog* form, QWidget* mainWindow) {
    if (mainWindow == nullptr) mainWindow = MainWindow();
    QRect over;
    if (mainWindow != nullptr) {
        over = mainWindow->window()->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        over = screen->availableGeometry();
    }
    // The dialog takes its final size from its layout before it is shown.
    form->ensurePolished();
    if (QLayout* layout = form->layout()) layout->activate();
    if (!form->testAttribute(Qt::WA_Resized)) form->adjustSize();
    // The platform window knows its frame once created, on some platforms
    // only once shown: then the main window's frame is the best guess.
    form->winId();
    QSize outer = form->frameGeometry().size();
    if (outer == form->size() && mainWindow != nullptr) {
        const QWidget* main = mainWindow->window();
        outer += main->frameGeometry().size() - main->geometry().size();
    }
    form->move(CenteredPosition(over, outer));
    form->exec();
}
