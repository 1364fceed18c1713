// How the editor meets the library's failures: every HRESULT it gets back is
// tested with OleCheck, and a failure becomes an EOleError whose message is
// the thread's error information (the description the library posted),
// else the system's text for the code, else "OLE error XXXXXXXX". Trailing
// blanks, control characters and periods are trimmed from either text.
// Also the conversions between Qt strings and BSTRs: names and paths stay
// whole (UTF-16 both sides).
#pragma once

#include <QString>
#include <stdexcept>

#include "platform/automation/owned.h"

// An error the editor raises itself (what() is UTF-8).
class EEditorError : public std::runtime_error {
public:
    explicit EEditorError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A failed library call.
class EOleError : public EEditorError {
public:
    EOleError(HRESULT hr, const QString& message);
    HRESULT Code() const { return FCode; }

private:
    HRESULT FCode;
};

// `text` without trailing characters up to ' ', and without trailing '.'.
QString TrimErrorText(const QString& text);

// The message for a failed call: error information first (taken from the
// thread's slot), then the code's text.
QString OleErrorMessage(HRESULT hr);

// Throws EOleError when `hr` is negative; returns it otherwise.
HRESULT OleCheck(HRESULT hr);

// For a call whose failure is not reported (a rollback or a cleanup after
// an error already being reported): when `hr` is negative, drops the error
// information the call posted, so that no later failure shows it. True when
// the call succeeded.
bool Succeeded(HRESULT hr);

// A BSTR holding `text` for the length of a call (throws EOleError on
// E_OUTOFMEMORY for a non-empty text that cannot be allocated).
OwnedBstr ToBstr(const QString& text);
QString FromBstr(const OwnedBstr& text);
