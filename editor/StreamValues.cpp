/*
 * Moves typed values and raw bytes between one stream and its callers. A typed edit seeks to the
 * start, reads the value, hands it to the caller's callback and, if that accepts, replaces the
 * stream's content inside one change group. Raw bytes travel as Automation arrays, which
 * ArrayBytes flattens to one byte per element. Its result may point into the array it was given,
 * so that array's lifetime limits how long the bytes can be used.
 */
#include "editor/StreamValues.h"

#include <algorithm>
#include <cstring>

#include "editor/ChangeGroups.h"
#include "editor/VariantText.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/com/com.h"
#include "platform/text/ansi.h"

namespace {

// Element types read through a coercion to a 64-bit integer: those whose
// element fits the value field of a VARIANT.
bool IsCoercibleElement(VARTYPE vt) {
    // VT_VARIANT does not fit the value field; it is listed because ArrayBytes reads such elements
    // in a branch of its own. VT_I1 and VT_UI1 are absent since ArrayBytes returns before asking
    // about them. Types such as VT_DECIMAL end in DISP_E_TYPEMISMATCH.
    switch (vt) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
        case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
        case VT_INT: case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Keeps an array's data locked and its address at hand for a scope.
class TArrayData {
public:
    explicit TArrayData(SAFEARRAY* array) : FArray(array) {
        // A throw here leaves the constructor, so the destructor does not run and cannot release a
        // lock that was not taken.
        const HRESULT hr = SafeArrayAccessData(array, &FData);
        if (FAILED(hr)) throw EVariantError(hr);
    }
    ~TArrayData() { SafeArrayUnaccessData(FArray); }
    TArrayData(const TArrayData&) = delete;
    TArrayData& operator=(const TArrayData&) = delete;
    const char* Data() const { return static_cast<const char*>(FData); }

private:
    SAFEARRAY* FArray;
    void* FData = nullptr;
};

// Coerces to VT_I8 first and cuts afterwards, so a value above 255 is no overflow: a VT_I4 of 300
// (0x12C) gives 0x2C, and VARIANT_TRUE (-1) gives 0xFF. Text that is no number fails the coercion
// and throws. The VT_I8 result owns nothing, so it needs no VariantClear.
char LowByte(const VARIANT& element) {
    VARIANT whole;
    VariantInit(&whole);
    const HRESULT hr = VariantChangeTypeEx(&whole, &element, LOCALE_USER_DEFAULT, 0, VT_I8);
    if (FAILED(hr)) throw EVariantError(hr);
    return static_cast<char>(whole.llVal & 0xFF);
}

void SeekToStart(ISSStream* stream) {
    LONG position = 0;
    OleCheck(stream->Seek(0, eskpBeginning, &position));
}

void CheckTextSize(ISSStream* stream, const QString& kind) {
    const quint32 size = StreamSize(stream);
    // The limit itself still passes: 4194304 bytes are edited, 4194305 are refused.
    if (size > kMaxTextEditBytes)
        throw EEditorError(QStringLiteral("Unable to edit stream as %1: it holds %2 bytes, more than the %3 the text "
                                          "editor takes; View Binary shows it")
                               .arg(kind)
                               .arg(size)
                               .arg(kMaxTextEditBytes));
}

// Reads a value with `read`, from the stream's start, lets `edit` change it
// and writes it back with `write` as the stream's whole content.
template <typename Value, typename Read, typename Write>
bool TypedEdit(ISSFile* file, ISSStream* stream, Read read, const std::function<bool(Value&)>& edit, Write write) {
    SeekToStart(stream);
    Value value = read();
    // The callback runs before ReplaceContent begins its group, so a slow edit holds no group open
    // and a declined one starts none.
    if (!edit(value)) return false;
    ReplaceContent(file, stream, [&](ISSStream* target) { write(target, value); });
    return true;
}

}  // namespace

quint32 StreamSize(ISSStream* stream) {
    ComPtr<ISSElementInfo> info;
    OleCheck(stream->Stat(info.Out()));
    LONG size = 0;
    OleCheck(info->get_Size(&size));
    return StreamLength(size);
}

EVariantNotArray::EVariantNotArray() : std::runtime_error("Variant is not an array") {}

QByteArray ArrayBytes(const VARIANT& value) {
    // A by-reference value is dereferenced below, so a null pparray has to be refused first; the
    // array pointer behind it may be null too and gets its own test.
    if ((value.vt & VT_ARRAY) == 0 || ((value.vt & VT_BYREF) != 0 && value.pparray == nullptr)) {
        throw EVariantNotArray();
    }
    SAFEARRAY* array = (value.vt & VT_BYREF) != 0 ? *value.pparray : value.parray;
    if (array == nullptr) throw EVariantNotArray();
    if (SafeArrayGetDim(array) != 1) throw EVariantError(DISP_E_BADINDEX);
    LONG lower = 0;
    LONG upper = 0;
    HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr)) throw EVariantError(hr);
    // Counted in 64 bits: an empty array has upper = lower - 1, and no
    // bounds give a negative count.
    const qint64 count = std::max<qint64>(0, static_cast<qint64>(upper) - lower + 1);
    // Returning ahead of the type test means an empty array gives no bytes even when its element
    // type could not be coerced. Bounds 0 and -1 count as 0, bounds 1 and 4 as 4.
    if (count == 0) return QByteArray();

    const VARTYPE element = value.vt & VT_TYPEMASK;
    const TArrayData data(array);
    // `data` unlocks on return, so this result depends on the caller's own hold on the array; the
    // coercing path below returns bytes of its own.
    if (element == VT_UI1 || element == VT_I1) return QByteArray::fromRawData(data.Data(), count);
    if (!IsCoercibleElement(element)) throw EVariantError(DISP_E_TYPEMISMATCH);
    const std::size_t size = SafeArrayGetElemsize(array);
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        const char* at = data.Data() + static_cast<std::size_t>(i) * size;
        if (element == VT_VARIANT) {
            bytes[i] = LowByte(*reinterpret_cast<const VARIANT*>(at));
        } else {
            // A borrowed view: for VT_BSTR the copied bytes are the array's own string pointer, so
            // `view` must not be cleared.
            VARIANT view;
            VariantInit(&view);
            view.vt = element;
            std::memcpy(&view.llVal, at, std::min(size, sizeof view.llVal));
            bytes[i] = LowByte(view);
        }
    }
    return bytes;
}

void ReplaceContent(ISSFile* file, ISSStream* stream, const std::function<void(ISSStream* target)>& write) {
    // The seek makes the write start at position 0. An exception from `write` has to leave the
    // lambda, since that is how the group comes to be abandoned.
    InOneGroup(file, [&] {
        LONG position = 0;
        OleCheck(stream->Seek(0, eskpBeginning, &position));
        OleCheck(stream->SetSize(0));
        write(stream);
    });
}

bool EditBooleanValue(ISSFile* file, ISSStream* stream, const std::function<bool(bool& value)>& edit) {
    return TypedEdit<bool>(
        file, stream,
        [&] {
            VARIANT_BOOL result = VARIANT_FALSE;
            OleCheck(stream->ReadBool(VARIANT_FALSE, &result));
            // Compared with VARIANT_FALSE, so a nonzero value other than -1 also reads as true;
            // the write below stores -1 or 0.
            return result != VARIANT_FALSE;
        },
        edit,
        [](ISSStream* target, bool value) { OleCheck(target->WriteBool(value ? VARIANT_TRUE : VARIANT_FALSE)); });
}

bool EditLongValue(ISSFile* file, ISSStream* stream, const std::function<bool(int& value)>& edit) {
    return TypedEdit<int>(
        file, stream,
        [&] {
            LONG result = 0;
            OleCheck(stream->ReadLong(0, &result));
            return static_cast<int>(result);
        },
        edit, [](ISSStream* target, int value) { OleCheck(target->WriteLong(value)); });
}

bool EditDoubleValue(ISSFile* file, ISSStream* stream, const std::function<bool(double& value)>& edit) {
    return TypedEdit<double>(
        file, stream,
        [&] {
            double result = 0.0;
            OleCheck(stream->ReadDouble(0.0, &result));
            return result;
        },
        edit, [](ISSStream* target, double value) { OleCheck(target->WriteDouble(value)); });
}

bool EditStringValue(ISSFile* file, ISSStream* stream, const std::function<bool(std::string& value)>& edit) {
    CheckTextSize(stream, QStringLiteral("a string"));
    return TypedEdit<std::string>(
        file, stream,
        [&] {
            OwnedBstr empty;
            OwnedBstr result;
            OleCheck(stream->ReadString(empty.get(), result.Out()));
            return WideToAnsi(result.View());
        },
        edit,
        [](ISSStream* target, const std::string& value) {
            OwnedBstr text = OwnedBstr::Copy(AnsiToWide(value));
            OleCheck(target->WriteString(text.get()));
        });
}

bool EditVariantValue(ISSFile* file, ISSStream* stream, const std::function<bool(VARIANT& value)>& edit) {
    CheckTextSize(stream, QStringLiteral("a variant"));
    SeekToStart(stream);
    OwnedVariant empty;
    OwnedVariant value;
    OleCheck(stream->ReadVariant(empty, value.Out()));
    if (!edit(value)) return false;
    ReplaceContent(file, stream, [&](ISSStream* target) { OleCheck(target->WriteVariant(value)); });
    return true;
}

QByteArray ReadLeadingBytes(ISSStream* stream, int count) {
    SeekToStart(stream);
    OwnedVariant bytes;
    OleCheck(stream->Read(count, bytes.Out()));
    // Rewinding before the array is examined leaves the stream at 0 even when the conversion below
    // throws.
    SeekToStart(stream);
    QByteArray view;
    try {
        view = ArrayBytes(bytes);
    } catch (const std::exception&) {
        // OleCheck throws on this failure code, so whatever ArrayBytes threw reaches the caller as
        // EOleError.
        OleCheck(DISP_E_TYPEMISMATCH);
    }
    // A copy: the library's array goes when `bytes` does.
    return QByteArray(view.constData(), view.size());
}

void ReadAllBytes(ISSStream* stream, OwnedVariant* bytes) {
    SeekToStart(stream);
    // One read of the whole stream, whose count is a signed 32-bit number.
    const quint32 length = StreamSize(stream);
    // The cap is the largest LONG, so the cast in the Read below cannot turn negative.
    if (length > kMaxViewBytes) {
        throw EEditorError(QStringLiteral("Unable to view stream: it holds %1 bytes, more than the %2 the view can show.")
                               .arg(length)
                               .arg(kMaxViewBytes));
    }
    OleCheck(stream->Read(static_cast<LONG>(length), bytes->Out()));
}

void WriteStreamBytes(ISSStream* stream, const char* data, qint64 count) {
    OwnedVariant bytes;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (array == nullptr) OleCheck(E_OUTOFMEMORY);
    // `bytes` takes over the array before the next call that can throw, so a failed lock does not
    // leak it.
    bytes.Out()->vt = VT_ARRAY | VT_UI1;
    bytes.parray = array;
    void* target = nullptr;
    OleCheck(SafeArrayAccessData(array, &target));
    std::memcpy(target, data, static_cast<std::size_t>(count));
    // The lock has to end before `bytes` goes, because SafeArrayDestroy refuses a locked array.
    SafeArrayUnaccessData(array);
    OleCheck(stream->Write(bytes));
}
