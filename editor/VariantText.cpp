/*
 * Converts variants to text and text to variants, with a BSTR as the common form. A VT_BSTR passes
 * through with its stored length; other types are coerced by VariantChangeTypeEx. A refused
 * coercion leaves VariantToText as a thrown EVariantError, but TextToVariant as a returned
 * HRESULT.
 */
#include "editor/VariantText.h"

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/text/messages.h"

// Position and type code agree only up to VT_BSTR (8): VT_BOOL is item 9 with code 11, VT_UI1 item
// 10 with code 17. Go through VarTypeIndex, and keep kBstrIndex in step when reordering.
const TVarTypeItem kVarTypes[kVarTypeCount] = {
    {"VT_EMPTY", VT_EMPTY},         {"VT_NULL", VT_NULL},
    {"VT_I2 (SmallInt)", VT_I2},    {"VT_I4 (Integer)", VT_I4},
    {"VT_R4 (Single)", VT_R4},      {"VT_R8 (Double)", VT_R8},
    {"VT_CY (Currency)", VT_CY},    {"VT_DATE", VT_DATE},
    {"VT_BSTR", VT_BSTR},           {"VT_BOOL", VT_BOOL},
    {"VT_UI1 (Byte)", VT_UI1},
};

std::optional<int> VarTypeIndex(VARTYPE vt) {
    for (int i = 0; i < kVarTypeCount; ++i) {
        if (kVarTypes[i].Type == vt) return i;
    }
    return std::nullopt;
}

QString VariantErrorMessage(HRESULT hr) {
    if (hr == DISP_E_TYPEMISMATCH) return QStringLiteral("Invalid variant type conversion");
    return QString::fromStdString(HResultMessage(hr));
}

EVariantError::EVariantError(HRESULT hr) : std::runtime_error(VariantErrorMessage(hr).toStdString()), FResult(hr) {}

namespace {

// A null BSTR has length 0 and gives an empty text.
QString BstrText(BSTR text) {
    return QString::fromUtf16(text, static_cast<qsizetype>(SysStringLen(text)));
}

// Owns one VARIANT for the length of a scope.
struct TScopedVariant {
    TScopedVariant() { VariantInit(&Value); }
    ~TScopedVariant() { VariantClear(&Value); }
    TScopedVariant(const TScopedVariant&) = delete;
    TScopedVariant& operator=(const TScopedVariant&) = delete;
    VARIANT Value;
};

}  // namespace

QString VariantToText(const VARIANT& value) {
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) return QString();
    if (value.vt == VT_BSTR) return BstrText(value.bstrVal);
    TScopedVariant text;
    const HRESULT hr = VariantChangeTypeEx(&text.Value, &value, LOCALE_USER_DEFAULT, 0, VT_BSTR);
    if (FAILED(hr)) throw EVariantError(hr);
    return BstrText(text.Value.bstrVal);
}

HRESULT TextToVariant(const QString& text, VARTYPE vt, VARIANT* result) {
    TScopedVariant wide;
    wide.Value.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), static_cast<UINT>(text.size()));
    if (wide.Value.bstrVal == nullptr) return E_OUTOFMEMORY;
    wide.Value.vt = VT_BSTR;
    if (vt == VT_BSTR) {
        // VariantClear reads the old type, so the caller must pass an initialised variant.
        const HRESULT hr = VariantClear(result);
        if (FAILED(hr)) return hr;
        *result = wide.Value;
        // The struct copy shares the string pointer. Marking the local empty hands ownership to
        // *result; otherwise the destructor would free the string the caller now holds.
        wide.Value.vt = VT_EMPTY;
        return S_OK;
    }
    return VariantChangeTypeEx(result, &wide.Value, LOCALE_USER_DEFAULT, 0, vt);
}
