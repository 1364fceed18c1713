// The variant dialog's model: the variant types it offers, a variant's text
// and the conversion of a text to a variant type. No widgets.
//
// Texts are UTF-16 throughout: a VT_BSTR's text is its wide string as it is,
// and a text becomes a VT_BSTR unchanged, so non-Latin text survives. Other
// types go through VariantChangeTypeEx for the user's default locale with no
// flags (the runtime's one invariant locale: "." as the decimal point,
// ISO 8601 dates).
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "platform/automation/automation_types.h"
#include "platform/base/hresult.h"

// One item of the variant type list.
struct TVarTypeItem {
    const char* Text;
    VARTYPE Type;
};

// The eleven items in list order: "VT_EMPTY" (0), "VT_NULL" (1),
// "VT_I2 (SmallInt)" (2), "VT_I4 (Integer)" (3), "VT_R4 (Single)" (4),
// "VT_R8 (Double)" (5), "VT_CY (Currency)" (6), "VT_DATE" (7), "VT_BSTR" (8),
// "VT_BOOL" (11), "VT_UI1 (Byte)" (17).
inline constexpr int kVarTypeCount = 11;
extern const TVarTypeItem kVarTypes[kVarTypeCount];
// The list index of VT_BSTR.
inline constexpr int kBstrIndex = 8;

// The list index of a type code; nullopt for a code not in the list (every
// array and by-reference type included).
std::optional<int> VarTypeIndex(VARTYPE vt);

// A variant conversion the runtime refused: its HRESULT and its message.
class EVariantError : public std::runtime_error {
public:
    explicit EVariantError(HRESULT hr);
    HRESULT Result() const { return FResult; }

private:
    HRESULT FResult;
};

// The message of a refused conversion: "Invalid variant type conversion" for
// DISP_E_TYPEMISMATCH, the runtime's text for any other code.
QString VariantErrorMessage(HRESULT hr);

// A variant's text: empty for VT_NULL and VT_EMPTY, the wide string of a
// VT_BSTR as it is (embedded NULs included), any other value coerced to
// VT_BSTR. Throws EVariantError when the coercion refuses (arrays, for one).
QString VariantToText(const VARIANT& value);

// Converts `text` to type `vt` into *result (cleared first; left alone on
// failure): to VT_BSTR the text as it is, to any other type by coercion of
// the text's VT_BSTR. Returns the runtime's HRESULT.
HRESULT TextToVariant(const QString& text, VARTYPE vt, VARIANT* result);
