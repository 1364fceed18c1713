/*
 * Keeps the text in the chosen letter case by converting it on its way into QPlainTextEdit:
 * existing text in SetCharCase, typed text in keyPressEvent, pasted or dropped text in
 * insertFromMimeData.
 */
#include "components/MEditor.h"

#include <QKeyEvent>
#include <QMimeData>

TMEditor::TMEditor(QWidget* parent) : QPlainTextEdit(parent) {}

QString TMEditor::Converted(const QString& text) const {
    switch (FCharCase) {
    case TCharCase::ecUpperCase:
        return text.toUpper();
    case TCharCase::ecLowerCase:
        return text.toLower();
    default:
        return text;
    }
}

void TMEditor::SetCharCase(TCharCase value) {
    if (value == FCharCase) return;
    FCharCase = value;
    const QString current = toPlainText();
    const QString converted = Converted(current);
    // setPlainText discards the undo history and the cursor position, so it is called only when
    // the conversion changes something.
    if (converted != current) setPlainText(converted);
}

void TMEditor::keyPressEvent(QKeyEvent* event) {
    const QString converted = Converted(event->text());
    if (converted == event->text()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent replacement(event->type(), event->key(), event->modifiers(), converted, event->isAutoRepeat(),
                          static_cast<ushort>(event->count()));
    QPlainTextEdit::keyPressEvent(&replacement);
    // Qt reads the original event to decide whether the parent gets the key, so the copy's outcome
    // is carried back.
    event->setAccepted(replacement.isAccepted());
}

void TMEditor::insertFromMimeData(const QMimeData* source) {
    if (FCharCase == TCharCase::ecNormal || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QMimeData plain;
    plain.setText(Converted(source->text()));
    QPlainTextEdit::insertFromMimeData(&plain);
}
