/*
 * Converts between 8-bit Windows-1252 strings and editor text, and edits such a string in a modal
 * dialog. Execute fills the editor through AnsiValueToText; while the dialog is open, inserted
 * text passes through ReplaceUnmappable; after OK, changed text goes back to bytes through
 * TextToAnsiValue. CharAt decides for both the replacement and the final conversion what a
 * character becomes, so the editor shows what will be written.
 */
#include "editor/FormString.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "components/MEditor.h"
#include "editor/DialogExec.h"
#include "platform/text/ansi.h"

namespace {

constexpr QSize kDialogSize(440, 300);

// The length of the character at `i` (2 for a surrogate pair) and whether
// Windows-1252 holds it.
struct TCharAt {
    int Length;
    bool Mappable;
    // The byte to write, kAnsiDefaultChar when the character is not mappable.
    char Byte;
};

// A surrogate without its partner counts as one character of length 1. "a", an emoji outside the
// basic plane and "b" give lengths 1, 2 and 1, so three characters are written for four UTF-16
// units.
TCharAt CharAt(const QString& text, qsizetype i) {
    const QChar ch = text[i];
    if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) return {2, false, kAnsiDefaultChar};
    char byte = kAnsiDefaultChar;
    const bool mappable = WideCharToAnsi(ch.unicode(), &byte);
    return {1, mappable, mappable ? byte : kAnsiDefaultChar};
}

}  // namespace

QString AnsiValueToText(const std::string& value) {
    QString text;
    text.reserve(static_cast<qsizetype>(value.size()));
    // The cast keeps bytes from 0x80 up positive where char is signed; 0xE9 would otherwise arrive
    // as -23.
    for (const char byte : value) text.append(QChar(AnsiCharToWide(static_cast<unsigned char>(byte))));
    return text;
}

std::string TextToAnsiValue(const QString& text) {
    std::string value;
    value.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const TCharAt ch = CharAt(text, i);
        // Expects bare line feeds, as toPlainText gives them: "a\nb" becomes the four bytes a, CR,
        // LF, b. Text that already held CR LF would come out as CR CR LF.
        if (ch.Byte == '\n') value += '\r';
        value += ch.Byte;
        i += ch.Length;
    }
    return value;
}

QString WithAnsiCharsOnly(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const TCharAt ch = CharAt(text, i);
        if (ch.Mappable) {
            // One unit is enough here, because a surrogate pair is never mappable.
            result.append(text[i]);
        } else {
            result.append(QLatin1Char(kAnsiDefaultChar));
        }
        i += ch.Length;
    }
    return result;
}

TdlgString::TdlgString(QWidget* owner)
    : QDialog(owner),
      FEdit(new TMEditor),
      FWordWrap(new QCheckBox(tr("&Word Wrap"))),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Edit String"));
    FEdit->setObjectName(QStringLiteral("Edit"));
    FWordWrap->setObjectName(QStringLiteral("cbWordWrap"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));
    FEdit->setTabChangesFocus(false);
    FWordWrap->setChecked(true);
    // Called by hand because setChecked does not emit clicked, the signal connected below.
    cbWordWrapClick();
    FOK->setDefault(true);
    FOK->setAutoDefault(false);
    FCancel->setAutoDefault(false);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FWordWrap, &QCheckBox::clicked, this, &TdlgString::cbWordWrapClick);
    // The removed count is ignored, since a deletion brings in no new characters.
    connect(FEdit->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { ReplaceUnmappable(position, added); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FWordWrap);
    buttons->addStretch();
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FEdit, 1);
    layout->addLayout(buttons);
    setFixedSize(kDialogSize);
    FEdit->setFocus();
}

void TdlgString::cbWordWrapClick() {
    const bool wrap = FWordWrap->isChecked();
    FEdit->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    FEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEdit->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

void TdlgString::ReplaceUnmappable(int position, int added) {
    // The insertText below changes the document and so calls this method again; FReplacing ends
    // that inner call at once.
    if (FReplacing || added <= 0) return;
    // The count may take in the document's closing paragraph separator,
    // which no cursor can select.
    const int end = std::min(position + added, FEdit->document()->characterCount() - 1);
    // In a document holding "ab" characterCount() is 3, so end is at most 2. A change that covers
    // only the closing separator leaves nothing to check.
    if (end <= position) return;
    QTextCursor cursor(FEdit->document());
    cursor.setPosition(position);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // The selection holds paragraph separators (U+2029) for line breaks,
    // which map to nothing but stand for line feeds.
    QString inserted = cursor.selectedText();
    inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QString replacement = WithAnsiCharsOnly(inserted);
    // Leaving here keeps ordinary typing from being written into the document a second time.
    if (replacement == inserted) return;
    FReplacing = true;
    cursor.insertText(replacement);
    FReplacing = false;
}

bool TdlgString::Execute(std::string& value) {
    const QString text = AnsiValueToText(value);
    FEdit->setPlainText(text);
    // Read back from the editor, which normalises line breaks: "a\r\nb" returns as "a\nb" and
    // would look edited if compared with text. It also lets a value with bare line feeds survive
    // an unchanged OK without gaining CRs.
    const QString shown = FEdit->toPlainText();
    if (!ExecCenteredOnScreen(this)) return false;
    const QString edited = FEdit->toPlainText();
    if (edited != shown) value = TextToAnsiValue(edited);
    return true;
}
