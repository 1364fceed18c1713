/*
 * Keeps one number in a line edit whose text is the only copy of the current value: reading parses
 * the text and rewrites it canonically, falling back to the value remembered at focus-in. Typed
 * characters and input-method commits pass one filter, while a paste is tested as a whole. Neither
 * ensures that the finished text is a number, so Validate settles it after a paste, on a change of
 * limits or of the sign and fraction options, and when the focus leaves.
 */
#include "components/NumEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr int kSignificantDigits = 15;
constexpr int kDefaultWidth = 75;

bool IsControlChar(QChar ch) { return ch.unicode() < 32 || ch.unicode() == 127; }

// The focus moves to a pop-up menu of the box itself: not a real leave.
bool IsPopupFocus(const QFocusEvent* event) { return event->reason() == Qt::PopupFocusReason; }

}  // namespace

QAction* StandardPasteAction(const QMenu& menu) {
    const QString accelerator =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String("edit-paste") || action->text().endsWith(accelerator))
            return action;
    }
    return nullptr;
}

QString NumberToText(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero compares equal to 0 and ends here too; further down it would come out as "-0".
    if (value == 0) return QStringLiteral("0");

    // "d.dddddddddddddde[+-]x": the value rounded to 15 significant digits.
    char buffer[40];
    // Rounding happens before the exponent is read, so 999999999999999.9 arrives as
    // 1.00000000000000e+15 and is written "1E15".
    std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, value);
    const std::string scientific(buffer);
    const bool negative = scientific[0] == '-';
    const std::size_t mantissaStart = negative ? 1 : 0;
    const std::size_t ePos = scientific.find('e');
    // Skips the decimal separator by position, because printf takes it from the locale. For 2.5
    // this gives "250000000000000", trimmed below to "25" with exponent 0.
    std::string digits = scientific.substr(mantissaStart, 1) + scientific.substr(mantissaStart + 2, ePos - mantissaStart - 2);
    const int exponent = std::stoi(scientific.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= -4 && exponent < kSignificantDigits) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits + std::string(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
            }
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    }
    return QString::fromStdString(out);
}

std::optional<double> TextToNumber(const QString& text) {
    // Accepts "5." and ".5" but not "INF" or "NAN", so what NumberToText writes for values that
    // are not finite does not convert back.
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
    // from_chars takes no "+" and always uses "." whatever the locale.
    std::string s = trimmed.toStdString();
    if (s[0] == '+') s.erase(0, 1);
    double result = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), result);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return result;
}

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
    SetIntValue(0);
    setAcceptDrops(false);  // a drop would bypass the key filter and the paste check
    resize(kDefaultWidth, sizeHint().height());
}

void TNumEdit::Loaded() { FLoading = false; }

void TNumEdit::SetMinValue(double value) {
    if (value == FMinValue || !std::isfinite(value)) return;
    // While loading, the limits may arrive in either order. Afterwards a crossing limit is
    // dropped, so going from 0..5 to 10..20 means setting the maximum first.
    if (value > FMaxValue && !FLoading) return;
    FMinValue = value;
    Validate();
}

void TNumEdit::SetMaxValue(double value) {
    if (value == FMaxValue || !std::isfinite(value)) return;
    if (value < FMinValue && !FLoading) return;
    FMaxValue = value;
    Validate();
}

double TNumEdit::Value() {
    const double result = TextToNumber(text()).value_or(FEntryValue);
    WriteText(NumberToText(result));
    return result;
}

void TNumEdit::SetValue(double value) { WriteText(NumberToText(value)); }

int TNumEdit::IntValue() {
    const double value = Value();
    const double whole = FRoundInt ? std::nearbyint(value) : std::trunc(value);
    // Compared before the cast, because converting a double outside the range of int is undefined.
    if (whole >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (whole <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}

void TNumEdit::SetIntValue(int value) { SetValue(value); }

void TNumEdit::SetAllowFloat(bool value) {
    if (value == FAllowFloat) return;
    FAllowFloat = value;
    Validate();
}

void TNumEdit::SetAllowNegative(bool value) {
    if (value == FAllowNegative) return;
    FAllowNegative = value;
    Validate();
}

// Each step reads the text the step before it left, so the order counts: the handler goes first
// and its result still has to obey the rules. With negatives and fractions off, rounding on and a
// maximum of 5, -7.5 becomes 7.5, then 8, then 5. FEntryValue is not changed here.
void TNumEdit::Validate() {
    if (FOnValidate) {
        double newValue = Value();
        FOnValidate(this, FEntryValue, newValue);
        SetValue(newValue);
    }
    if (!FAllowNegative) {
        const double value = Value();
        if (value < 0) SetValue(-value);
    }
    if (!FAllowFloat) {
        const double value = Value();
        // Only a value with a fraction goes through IntValue; a whole 3000000000 stays, where
        // IntValue would cut it to 2147483647.
        if (value != std::trunc(value)) SetIntValue(IntValue());
    }
    if (FMinValue != 0 || FMaxValue != 0) {
        if (Value() < FMinValue) SetValue(FMinValue);
        if (Value() > FMaxValue) SetValue(FMaxValue);
    }
    WriteText(NumberToText(Value()));
}

void TNumEdit::Paste() { PasteText(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); }

void TNumEdit::PasteText(const QString& pasted) {
    if (isReadOnly() || pasted.isEmpty() || !TextToNumber(pasted)) return;
    // The combined text may no longer be a number: "1.5" pasted at the end of "2.5" gives
    // "2.51.5", which then reads as the entry value.
    insert(pasted);
    Validate();
    setCursorPosition(static_cast<int>(text().size()));
}

void TNumEdit::keyPressEvent(QKeyEvent* event) {
    // Must come before the filter: Ctrl+V carries a control character that the loop lets through,
    // and the base class would insert the clipboard text unchecked.
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        event->accept();
        return;
    }
    for (const QChar ch : event->text()) {
        if (!IsControlChar(ch) && !AcceptsChar(ch)) {
            Refuse();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNumEdit::inputMethodEvent(QInputMethodEvent* event) {
    for (const QChar ch : event->commitString()) {
        if (!IsControlChar(ch) && !AcceptsChar(ch)) {
            Refuse();
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

bool TNumEdit::AcceptsChar(QChar ch) const {
    // A typed character replaces the selection, so it lands at the selection's start, wherever the
    // cursor is.
    const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
    const QChar before = caret > 0 ? text().at(caret - 1) : QChar();
    const bool afterExponent = before == u'e' || before == u'E';
    if (ch == u'-' || ch == u'+') {
        // The exponent's sign, right after its "E".
        if (afterExponent) return true;
        const bool signedAlready = text().startsWith(u'-') && !(hasSelectedText() && selectionStart() == 0);
        return ch == u'-' && FAllowNegative && !signedAlready && caret == 0;
    }
    if (ch == u'.')
        return FAllowFloat && !OccursOutsideSelection(ch) && !text().left(caret).contains(u'e', Qt::CaseInsensitive);
    if (ch == u'e' || ch == u'E')
        return before.isDigit() && !OccursOutsideSelection(u'e') && !OccursOutsideSelection(u'E');
    return ch >= u'0' && ch <= u'9';
}

bool TNumEdit::OccursOutsideSelection(QChar ch) const {
    // A character in the selection counts as gone: with ".5" selected in "2.5", a new "." is
    // accepted.
    return text().contains(ch) && (!hasSelectedText() || !selectedText().contains(ch));
}

void TNumEdit::Refuse() {
    if (FBeepOnError) QApplication::beep();
}

void TNumEdit::WriteText(const QString& newText) {
    // setText moves the cursor, drops the selection and clears the undo history, so an unchanged
    // text is left alone.
    if (text() != newText) setText(newText);
}

void TNumEdit::focusInEvent(QFocusEvent* event) {
    // The base class selects all on Tab, but Value may rewrite the text and lose that selection,
    // hence the selectAll below.
    QLineEdit::focusInEvent(event);
    // Coming back from the box's own menu keeps FEntryValue; otherwise a half-edited number would
    // become the fallback and the handler's old value.
    if (IsPopupFocus(event)) return;
    const QString before = text();
    FEntryValue = Value();
    const bool selectsAll = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                            event->reason() == Qt::ShortcutFocusReason;
    if (text() != before && selectsAll) selectAll();
}

void TNumEdit::focusOutEvent(QFocusEvent* event) {
    // Validation precedes the base class, which can emit editingFinished, so that listeners find
    // the corrected text.
    if (!IsPopupFocus(event)) Validate();
    QLineEdit::focusOutEvent(event);
}

void TNumEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* paste = StandardPasteAction(*menu)) {
        // Without this the item would also run QLineEdit's own paste, which does not check the
        // text.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &TNumEdit::Paste);
    }
    menu->popup(event->globalPos());
}

void TNumEdit::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // The X11 selection paste goes through the same check as any paste.
        PasteText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
