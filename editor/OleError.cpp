/*
 * Turns HRESULTs into exceptions with readable messages and converts text to and from BSTRs.
 * OleCheck passes a failing code to OleErrorMessage, which tries the thread's error object, then
 * the system text, then the bare code. The thread's error slot is shared state, so the message has
 * to be built before another call replaces it.
 */
#include "editor/OleError.h"

#include <cstdio>
#include <string>

#include "platform/automation/error_info.h"
#include "platform/base/com_ptr.h"
#include "platform/text/messages.h"

EEditorError::EEditorError(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}

EOleError::EOleError(HRESULT hr, const QString& message) : EEditorError(message), FCode(hr) {}

QString TrimErrorText(const QString& text) {
    // Blanks and periods are dropped in whatever order they come, so "Not found. \r\n" becomes
    // "Not found".
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1].unicode() <= u' ' || text[end - 1] == u'.')) --end;
    return text.left(end);
}

QString OleErrorMessage(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo also empties the slot, so asking twice about one failure loses the description
    // the second time.
    if (GetErrorInfo(0, info.Out()) == S_OK && info) {
        OwnedBstr description;
        if (SUCCEEDED(info->GetDescription(description.Out()))) {
            const QString text = TrimErrorText(FromBstr(description));
            if (!text.isEmpty()) return text;
        }
    }
    std::string system;
    if (SystemMessageText(hr, &system)) {
        const QString text = TrimErrorText(QString::fromStdString(system));
        if (!text.isEmpty()) return text;
    }
    char code[16];
    std::snprintf(code, sizeof code, "%.8X", static_cast<unsigned>(hr));
    return QStringLiteral("OLE error ") + QString::fromLatin1(code);
}

HRESULT OleCheck(HRESULT hr) {
    if (FAILED(hr)) throw EOleError(hr, OleErrorMessage(hr));
    return hr;
}

bool Succeeded(HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    SetErrorInfo(0, nullptr);
    return false;
}

OwnedBstr ToBstr(const QString& text) {
    OwnedBstr result = OwnedBstr::Copy(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                           static_cast<std::size_t>(text.size())));
    // An empty text may give a null BSTR, which is a valid empty string and no failure.
    if (!text.isEmpty() && result.get() == nullptr) OleCheck(E_OUTOFMEMORY);
    return result;
}

QString FromBstr(const OwnedBstr& text) {
    const std::u16string_view view = text.View();
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}
