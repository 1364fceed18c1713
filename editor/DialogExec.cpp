/*
 * Prepares a dialog before it is shown: its size and position, or its fields for showing only.
 */
#include "editor/DialogExec.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "editor/UnitGlobals.h"

bool ExecCenteredOnScreen(QDialog* dialog) {
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout()) layout->activate();
    // A dialog that was given an explicit size keeps it.
    if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Asking for the id creates the native window, so that the frame's margins can count in
        // frameGeometry() before the dialog is shown.
        dialog->winId();
        dialog->move(CenteredPosition(screen->availableGeometry(), dialog->frameGeometry().size()));
    }
    return dialog->exec() == QDialog::Accepted;
}

void SetShowOnly(QDialog* dialog) {
    if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))) ok->setEnabled(false);
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) edit->setReadOnly(true);
    for (QPlainTextEdit* edit : dialog->findChildren<QPlainTextEdit*>()) edit->setReadOnly(true);
}
