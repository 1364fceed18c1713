// TdlgString: edits one string value of the library, 8-bit text in the
// Windows-1252 code page, in a multi-line editor.
//
// Every byte of the value is shown as its Windows-1252 character (a zero byte
// as U+0000, kept). A typed, pasted or dropped character that the code page
// cannot hold is replaced in the editor at once by "?", what will be written
// (a surrogate pair counts as one character), so nothing changes silently on
// OK. OK returns the value given, byte for byte, when the text is unchanged;
// otherwise the editor's text with every line break written as CR LF.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QCheckBox;
class QPushButton;
class TMEditor;

// The editor's text of an 8-bit value: each byte as its Windows-1252
// character, zero bytes and line breaks included.
QString AnsiValueToText(const std::string& value);
// The 8-bit value of an editor's text: each character in Windows-1252 ("?"
// for one the code page lacks, a surrogate pair being one character), each
// line feed written as CR LF.
std::string TextToAnsiValue(const QString& text);
// `text` with each character that Windows-1252 lacks replaced by "?" (one
// for a surrogate pair).
QString WithAnsiCharsOnly(const QString& text);

class TdlgString : public QDialog {
    Q_OBJECT

public:
    // As created: an empty editor with word wrap on and a vertical scroll
    // bar, focused once shown; "&Word Wrap" ticked.
    explicit TdlgString(QWidget* owner = nullptr);

    // Shows `value` as the editor's whole text and the dialog modally
    // centred on the screen. On OK stores the text in `value` (see above) and
    // returns true; otherwise returns false and leaves `value` alone.
    bool Execute(std::string& value);

    // Word wrap on (vertical scroll bar only) or off (both scroll bars) as
    // "&Word Wrap" says.
    void cbWordWrapClick();

    TMEditor* Edit() const { return FEdit; }
    QCheckBox* cbWordWrap() const { return FWordWrap; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

private:
    void ReplaceUnmappable(int position, int added);

    TMEditor* FEdit;
    QCheckBox* FWordWrap;
    QPushButton* FOK;
    QPushButton* FCancel;
    bool FReplacing = false;
};
