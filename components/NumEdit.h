// TNumEdit: a single-line edit box for one number.
//
// Typed characters are filtered (digits, one "-" at the start, one ".", one
// exponent "E" or "e" after a digit with an optional sign right after it),
// a paste is taken only when the pasted text on its own is a number, and on
// losing the focus the number is put into canonical form: OnValidate, sign,
// fraction, range, canonical text (Validate). The text of a number is the
// general format with 15 significant digits ("2.5", "1E-5", "1.5E20"); the
// decimal point is always "." for typing and for conversion alike, whatever
// the locale, so that what the key filter lets through always converts.
//
// A text that is not a number reads as EntryValue, the value the box had when
// it last received the focus. The box reports no errors: refused keys are
// swallowed (with a beep when BeepOnError), refused pastes ignored, refused
// range limits dropped. An exception thrown by OnValidate ends the validation
// and propagates to whoever triggered it.
//
// Created in code the box stays in its loading state, in which MinValue and
// MaxValue accept any value, until Loaded() is called.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class TNumEdit;

// Called by Validate with the value at focus-in and the current value; the
// callback may change NewValue.
using TNumValidateEvent = std::function<void(TNumEdit* Sender, double OldValue, double& NewValue)>;

// The canonical text of a value (15 significant digits, "." as the decimal
// point, "E" exponent outside [0.0001, 1E15)); "INF", "-INF" and "NAN" for
// values that are not finite.
QString NumberToText(double value);
// The number a text stands for: optional blanks, optional sign, digits with
// at most one ".", optional exponent; nullopt for anything else, including
// a magnitude that a double cannot hold.
std::optional<double> TextToNumber(const QString& text);
// The Paste item of an edit control's standard context menu, found by its
// name or, where Qt names none, by its shortcut text; null when absent.
QAction* StandardPasteAction(const QMenu& menu);

class TNumEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(double MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(double MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(double Value READ Value WRITE SetValue STORED false)
    Q_PROPERTY(int IntValue READ IntValue WRITE SetIntValue STORED false)
    Q_PROPERTY(bool AllowFloat READ AllowFloat WRITE SetAllowFloat)
    Q_PROPERTY(bool AllowNegative READ AllowNegative WRITE SetAllowNegative)
    Q_PROPERTY(bool RoundInt READ RoundInt WRITE SetRoundInt)
    Q_PROPERTY(bool BeepOnError READ BeepOnError WRITE SetBeepOnError)

public:
    explicit TNumEdit(QWidget* parent = nullptr);

    // End of loading: MinValue and MaxValue are checked against each other
    // from now on.
    void Loaded();
    bool IsLoading() const { return FLoading; }

    double MinValue() const { return FMinValue; }
    void SetMinValue(double value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double value);

    // Reading converts the text and rewrites it in canonical form; a text
    // that is not a number reads as EntryValue. Writing sets the text only.
    double Value();
    void SetValue(double value);
    // Value rounded (halves to even) or truncated per RoundInt, saturated to
    // the 32-bit range.
    int IntValue();
    void SetIntValue(int value);

    bool AllowFloat() const { return FAllowFloat; }
    void SetAllowFloat(bool value);
    bool AllowNegative() const { return FAllowNegative; }
    void SetAllowNegative(bool value);
    bool RoundInt() const { return FRoundInt; }
    void SetRoundInt(bool value) { FRoundInt = value; }
    bool BeepOnError() const { return FBeepOnError; }
    void SetBeepOnError(bool value) { FBeepOnError = value; }

    const TNumValidateEvent& OnValidate() const { return FOnValidate; }
    void SetOnValidate(TNumValidateEvent handler) { FOnValidate = std::move(handler); }

    double EntryValue() const { return FEntryValue; }

    // OnValidate, then sign, fraction and range, then the canonical text.
    void Validate();
    // Pastes the clipboard text when it is a number on its own, then
    // validates and puts the caret at the end; otherwise does nothing. Ctrl+V,
    // Shift+Insert, the context menu's Paste and a middle click (the X11
    // selection) all come here. A read-only box takes no paste.
    void Paste();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool AcceptsChar(QChar ch) const;
    bool OccursOutsideSelection(QChar ch) const;
    void Refuse();
    void WriteText(const QString& text);
    void PasteText(const QString& text);

    bool FLoading = true;
    double FMinValue = 0;
    double FMaxValue = 0;
    bool FAllowFloat = true;
    bool FAllowNegative = true;
    bool FRoundInt = true;
    bool FBeepOnError = true;
    double FEntryValue = 0;
    TNumValidateEvent FOnValidate;
};
