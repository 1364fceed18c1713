/*
 * Reads the streams of a storage whose names start with U+0005 into rows of text, and writes
 * single properties back from text. ReadPropertySets gives a row the Key by which it can be
 * addressed later; PropertyEditable decides from the set's damage, that key and the types whether
 * the row may change; SetPropertyText repeats the test, converts the text and writes under the
 * same key. No set object outlives a call, so the rows are a snapshot and have to be read again to
 * show a change.
 */
#include "editor/PropertySets.h"

#include <QStringList>

#include "editor/CompoundDocument.h"
#include "editor/ControlGlyphs.h"
#include "editor/OleError.h"
#include "editor/StreamValues.h"
#include "editor/VariantText.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/com/com.h"

namespace {

// How many leading bytes a byte value or a damaged set shows.
constexpr int kShownBytes = 64;

// Creates an empty set object that is not yet tied to a stream; the caller must Open it. The
// thread's error slot is cleared first, because a later failure that posts no description of its
// own would otherwise be reported with the text of an older one.
ComPtr<ISSPropertySet> NewPropertySet() {
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> unknown;
    OleCheck(CoCreateInstance(CLSID_SSPropertySet, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              unknown.OutVoid()));
    ComPtr<ISSPropertySet> set;
    OleCheck(unknown.As(IID_ISSPropertySet, &set));
    return set;
}

// `streamName` of `storage` opened as a set (it must exist).
ComPtr<ISSPropertySet> OpenSet(ISSStorage* storage, const QString& streamName) {
    // VARIANT_FALSE makes a missing stream a failure; SetNamedProperty passes VARIANT_TRUE to have
    // it created.
    ComPtr<ISSPropertySet> set = NewPropertySet();
    OleCheck(set->Open(storage, ToBstr(streamName).get(), VARIANT_FALSE));
    return set;
}

// Here total is the full length and bytes may be just its beginning. Three bytes 0, 1 and 171 give
// "3 bytes: 00 01 AB"; with a total of 100 and 64 bytes at hand, all 64 are listed and " ..."
// follows. Without bytes only the count is shown.
QString HexBytes(const QByteArray& bytes, qint64 total) {
    QString text = QString::number(total) + (total == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    if (bytes.isEmpty()) return text;
    text += QStringLiteral(":");
    for (int i = 0; i < bytes.size() && i < kShownBytes; ++i)
        text += QStringLiteral(" %1").arg(static_cast<quint8>(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    if (total > kShownBytes) text += QStringLiteral(" ...");
    return text;
}

// Expects a type already masked with VT_TYPEMASK, since a flag such as VT_VECTOR would match no
// case. Null tells PropertyTypeText to print the number instead.
const char* BaseTypeName(VARTYPE type) {
    switch (type) {
        case VT_EMPTY: return "VT_EMPTY";
        case VT_NULL: return "VT_NULL";
        case VT_I2: return "VT_I2";
        case VT_I4: return "VT_I4";
        case VT_R4: return "VT_R4";
        case VT_R8: return "VT_R8";
        case VT_CY: return "VT_CY";
        case VT_DATE: return "VT_DATE";
        case VT_BSTR: return "VT_BSTR";
        case VT_ERROR: return "VT_ERROR";
        case VT_BOOL: return "VT_BOOL";
        case VT_VARIANT: return "VT_VARIANT";
        case VT_DECIMAL: return "VT_DECIMAL";
        case VT_I1: return "VT_I1";
        case VT_UI1: return "VT_UI1";
        case VT_UI2: return "VT_UI2";
        case VT_UI4: return "VT_UI4";
        case VT_I8: return "VT_I8";
        case VT_UI8: return "VT_UI8";
        case VT_INT: return "VT_INT";
        case VT_UINT: return "VT_UINT";
        case VT_LPSTR: return "VT_LPSTR";
        case VT_LPWSTR: return "VT_LPWSTR";
        case VT_FILETIME: return "VT_FILETIME";
        case VT_BLOB: return "VT_BLOB";
        case VT_STREAM: return "VT_STREAM";
        case VT_STORAGE: return "VT_STORAGE";
        case VT_STREAMED_OBJECT: return "VT_STREAMED_OBJECT";
        case VT_STORED_OBJECT: return "VT_STORED_OBJECT";
        case VT_BLOB_OBJECT: return "VT_BLOB_OBJECT";
        case VT_CF: return "VT_CF";
        case VT_CLSID: return "VT_CLSID";
        case VT_VERSIONED_STREAM: return "VT_VERSIONED_STREAM";
        default: return nullptr;
    }
}

// The text of a value as the library hands it: bytes for arrays of
// VT_UI1, "{a; b}" for other arrays, the coerced text otherwise.
QString ValueText(const VARIANT& value) {
    if ((value.vt & VT_ARRAY) == 0) {
        try {
            return EscapeControls(VariantToText(value));
        } catch (const EVariantError& error) {
            // A value that has no text form becomes a remark in parentheses, so one such property
            // does not stop the reading of the whole set.
            return QStringLiteral("(%1)").arg(VariantErrorMessage(error.Result()));
        }
    }
    SAFEARRAY* array = value.parray;
    // The loops below walk a single index, so a null array or one of several dimensions gets only
    // a placeholder.
    if (array == nullptr || SafeArrayGetDim(array) != 1) return QStringLiteral("(array)");
    // These start values describe an empty array: if the bounds could not be read, the count would
    // be 0 and no element would be fetched.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // Computed in 64 bits because the span between two LONG bounds can exceed a LONG.
    const qint64 count = static_cast<qint64>(upper) - lower + 1;
    if ((value.vt & VT_TYPEMASK) == VT_UI1) {
        QByteArray bytes;
        // At most kShownBytes elements are fetched however large the array is; HexBytes still gets
        // the full count, so the text tells the true size.
        for (LONG i = lower; i <= upper && bytes.size() < kShownBytes; ++i) {
            unsigned char byte = 0;
            OleCheck(SafeArrayGetElement(array, &i, &byte));
            bytes.append(static_cast<char>(byte));
        }
        return HexBytes(bytes, count);
    }
    QStringList items;
    for (LONG i = lower; i <= upper && items.size() < kShownBytes; ++i) {
        OwnedVariant item;
        // Only VARIANT elements are read, as the buffer is a VARIANT. An array of another element
        // type leaves the loop at once and shows as "{...}" if it has elements.
        if ((value.vt & VT_TYPEMASK) != VT_VARIANT) break;
        OleCheck(SafeArrayGetElement(array, &i, item.Out()));
        // Recursion lets an element be an array itself, which then appears as braces within
        // braces.
        items << ValueText(item);
    }
    // Marks that elements were left out: 100 elements give 64 texts and then "...".
    if (count > items.size()) items << QStringLiteral("...");
    return QStringLiteral("{") + items.join(QStringLiteral("; ")) + QStringLiteral("}");
}

// The element (row, column) of the library's two-dimensional table.
void TableElement(SAFEARRAY* table, LONG row, LONG column, VARIANT* out) {
    // The row comes first, matching ReadPropertySets, which takes the row bounds from dimension 1
    // and the first column from dimension 2.
    LONG indices[2] = {row, column};
    OleCheck(SafeArrayGetElement(table, indices, out));
}

}  // namespace

QString EscapeControls(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The backslash is doubled to keep the result unambiguous: a real line feed becomes \x0A,
        // while those four characters typed as text become \\x0A.
        if (u == '\\')
            escaped += QStringLiteral("\\\\");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            escaped += QString::asprintf("\\x%02X", static_cast<unsigned>(u));
        else
            escaped += c;
    }
    return escaped;
}

QString PropertyTypeText(VARTYPE type) {
    // The low bits select the base name and the flags are put in front of it. 0x101F is 0x1000
    // (VT_VECTOR) plus 0x1F and gives "VT_VECTOR | VT_LPWSTR"; an unlisted 0x0123 gives "type
    // 0x0123".
    const char* base = BaseTypeName(type & VT_TYPEMASK);
    QString text = base != nullptr ? QString::fromLatin1(base)
                                   : QStringLiteral("type 0x%1").arg(type & VT_TYPEMASK, 4, 16, QLatin1Char('0'));
    if (type & VT_VECTOR) text = QStringLiteral("VT_VECTOR | ") + text;
    if (type & VT_ARRAY) text = QStringLiteral("VT_ARRAY | ") + text;
    return text;
}

std::vector<TPropertySetInfo> ReadPropertySets(ISSStorage* storage) {
    std::vector<TPropertySetInfo> sets;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        const QString name = TCompoundDocument::ElementName(info.get());
        // Property set streams are known by the first character of their name, U+0005. Storages
        // and ordinary streams are passed over.
        if (TCompoundDocument::ElementType(info.get()) != eetStream || !name.startsWith(QChar(5))) continue;
        TPropertySetInfo set;
        set.StreamName = name;
        ComPtr<ISSPropertySet> object = NewPropertySet();
        // The result is kept rather than given to OleCheck because failures split here: an
        // unreachable stream ends the whole reading with an exception, while any other failure is
        // recorded in this set and the loop goes on to the next.
        const HRESULT opened = object->Open(storage, ToBstr(name).get(), VARIANT_FALSE);
        if (opened == STG_E_ACCESSDENIED || opened == STG_E_SHAREVIOLATION || opened == STG_E_LOCKVIOLATION) {
            // The stream cannot be reached (held open, access denied): not a
            // fault of its bytes.
            throw EOleError(opened, QStringLiteral("Unable to read property set '") + EscapeControls(name) +
                                        QStringLiteral("': ") + OleErrorMessage(opened));
        } else if (FAILED(opened)) {
            // OleErrorMessage falls back to the code itself, so this text is not empty, and
            // Decoded() is therefore false for a set that failed to open.
            set.Damage = OleErrorMessage(opened);
        } else {
            OwnedBstr text;
            OleCheck(object->get_FormatId(text.Out()));
            set.FormatId = FromBstr(text);
            OleCheck(object->get_Damage(text.Out()));
            // A set may open and still report damage. Its rows are then read as usual, and the raw
            // bytes are added below.
            set.Damage = FromBstr(text).trimmed();
            OwnedVariant table;
            OleCheck(object->get_Properties(table.Out()));
            // A result that is not a two-dimensional array leaves the set without rows and raises
            // no error.
            if ((table.vt & VT_ARRAY) && table.parray != nullptr && SafeArrayGetDim(table.parray) == 2) {
                LONG lower = 0, upper = -1, column = 0;
                SafeArrayGetLBound(table.parray, 1, &lower);
                SafeArrayGetUBound(table.parray, 1, &upper);
                // Columns are counted from the array's own lower bound, so the reading does not
                // depend on whether that is 0 or 1. Their order is section, id, name, type, value.
                SafeArrayGetLBound(table.parray, 2, &column);
                for (LONG r = lower; r <= upper; ++r) {
                    OwnedVariant section, id, propertyName, type, value;
                    TableElement(table.parray, r, column, section.Out());
                    TableElement(table.parray, r, column + 1, id.Out());
                    TableElement(table.parray, r, column + 2, propertyName.Out());
                    TableElement(table.parray, r, column + 3, type.Out());
                    TableElement(table.parray, r, column + 4, value.Out());
                    TPropertyRow row;
                    row.Section = section.lVal;
                    row.Id = id.ulVal;
                    // The unescaped name is kept apart from the displayed one: the key must match
                    // the stored name, and escaping would double a backslash in it.
                    const QString plainName = propertyName.vt == VT_BSTR ? VariantToText(propertyName) : QString();
                    row.Name = EscapeControls(plainName);
                    row.Type = static_cast<VARTYPE>(type.lVal);
                    row.TypeText = PropertyTypeText(row.Type);
                    // The stored type and the type of the VARIANT handed over can differ, so both
                    // are kept: the first is shown and checked, the second guides the conversion
                    // back.
                    row.ValueType = value.vt;
                    row.ValueText = ValueText(value);
                    // Named properties by their name; the first section's
                    // unnamed ones by their id. Id 0 (the dictionary) and 1
                    // (the code page) are the set's own.
                    if (row.Id > 1) {
                        // In section 0, id 2 without a name gets the key "2", and so does one
                        // whose name has control characters. An unnamed property of a later
                        // section keeps an empty key, which makes it read-only.
                        if (!plainName.isEmpty() && !HasControlCharacters(plainName))
                            row.Key = plainName;
                        else if (row.Section == 0)
                            row.Key = QString::number(row.Id);
                    }
                    set.Rows.push_back(std::move(row));
                }
            }
        }
        if (!set.Damage.isEmpty()) {
            ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(storage, name);
            LONG size = 0;
            // The size comes from the element's entry, and at most kShownBytes of the stream are
            // read.
            OleCheck(info->get_Size(&size));
            set.RawBytes = HexBytes(ReadLeadingBytes(stream.get(), size < kShownBytes ? size : kShownBytes), size);
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

bool PropertyEditable(const TPropertySetInfo& set, const TPropertyRow& row) {
    if (!set.Decoded() || row.Key.isEmpty()) return false;
    // The stored type is compared with its flags intact, so a vector such as VT_VECTOR | VT_I4
    // falls to the default and is refused, as are blobs and class ids.
    switch (row.Type) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL:
        case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        case VT_LPSTR: case VT_LPWSTR: case VT_FILETIME:
            return (row.ValueType & (VT_ARRAY | VT_BYREF)) == 0;
        default:
            return false;
    }
}

// Reads the value from the stream again instead of using row.ValueText, which is escaped: saving
// that text would write the escapes into the property. An EVariantError from the conversion passes
// on to the caller.
QString PropertyEditText(ISSStorage* storage, const QString& streamName, const TPropertyRow& row) {
    ComPtr<ISSPropertySet> set = OpenSet(storage, streamName);
    OwnedVariant key, value;
    key.vt = VT_BSTR;
    // SysAllocString stops at the first null character. Keys made by ReadPropertySets contain no
    // control characters, so they arrive whole.
    key.bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(row.Key.utf16()));
    OleCheck(set->GetValue(key, value.Out()));
    return VariantToText(value);
}

void SetPropertyText(ISSStorage* storage, const TPropertySetInfo& set, const TPropertyRow& row, const QString& text) {
    if (!PropertyEditable(set, row))
        throw EEditorError(QStringLiteral("Unable to edit property '") + (row.Name.isEmpty() ? row.Key : row.Name) +
                           QStringLiteral("': its value cannot be edited as text"));
    OwnedVariant value;
    // Conversion comes before the set is opened, so text that does not fit the type is refused
    // without touching the stream. The target is the VARIANT type received on reading, not the
    // stored type.
    const HRESULT converted = TextToVariant(text, row.ValueType, value.Out());
    if (FAILED(converted))
        throw EEditorError(QStringLiteral("Invalid value for ") + row.TypeText + QStringLiteral(": ") +
                           VariantErrorMessage(converted));
    ComPtr<ISSPropertySet> object = OpenSet(storage, set.StreamName);
    OwnedVariant key;
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(row.Key.utf16()));
    OleCheck(object->SetValue(key, value, 0));
}

void SetNamedProperty(ISSStorage* storage, const QString& streamName, const QString& name, const QString& text) {
    // Tested before Open, which could otherwise create the stream for a call that is then refused.
    if (name.isEmpty()) throw EEditorError(QStringLiteral("Unable to set property: it has no name"));
    ComPtr<ISSPropertySet> object = NewPropertySet();
    OleCheck(object->Open(storage, ToBstr(streamName).get(), VARIANT_TRUE));
    OwnedVariant key, value;
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(name.utf16()));
    OleCheck(TextToVariant(text, VT_BSTR, value.Out()));
    OleCheck(object->SetValue(key, value, 0));
}
