// Driving a modal dialog from a test as a user would: actions run inside the
// dialog's modal loop once it is the active modal window.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Runs `action` once `dialog` is the active modal window and shown; a dialog
// that the action leaves open is cancelled and the test fails.
inline void WhenModal(QDialog* dialog, std::function<void()> action) {
    auto* timer = new QTimer(dialog);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, dialog, [dialog, timer, action] {
        if (QApplication::activeModalWidget() != dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (!QTest::qWaitForWindowActive(dialog)) ADD_FAILURE() << "the dialog was not activated";
        action();
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            dialog->reject();
        }
    });
    timer->start();
}

// Answers the next message box with its first button, recording its text in
// *text (and its icon in *icon when given).
inline void AnswerMessageBox(QString* text, QMessageBox::Icon* icon = nullptr) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, text, icon] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        if (icon != nullptr) *icon = box->icon();
        box->buttons().first()->click();
    });
    timer->start();
}

// Types `text` into `widget` one character at a time, as a keyboard layout
// with those characters would (QTest::keyClicks takes Latin-1 only).
inline void TypeText(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, length);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(widget, &release);
        i += length - 1;
    }
}

// Closes a window by its title bar's close button.
inline void CloseByTitleBar(QWidget* window) { window->close(); }
