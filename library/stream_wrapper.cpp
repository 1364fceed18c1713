/*
 * Turns typed values into stream bytes and back at the current position of the held IStream. The
 * Read methods go through ReadExact and the Write methods mainly through WriteExact, which turn a
 * failure or a short transfer into HResultError; the readers catch that error and answer with a
 * default, while the writers let it out. Lengths taken from the stream pass RequireBytesLeft
 * before memory is allocated for them. The remaining methods forward to the platform stream, with
 * 32-bit counts widened first.
 */
#include "library/stream_wrapper.h"

#include <bit>
#include <new>

#include "library/read_only_access.h"
#include "platform/automation/owned.h"
#include "platform/text/ansi.h"

// Numbers are copied to the stream straight from memory, so 258 as a LONG is stored as the bytes
// 02 01 00 00; another byte order would need swapping in each codec.
static_assert(std::endian::native == std::endian::little, "the value encodings are the memory layout");

namespace {

// The payload size of a fixed-size variant tag; 0 for the other routes.
ULONG FixedPayloadSize(VARTYPE tag) {
    // The whole tag is compared, flag bits included: VT_I4 gives 4, but VT_BYREF | VT_I4 gives 0
    // and takes the text route, as VT_I8 does.
    switch (tag) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
        return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    default:
        return 0;
    }
}

bool IsObjectTag(VARTYPE tag) { return tag == VT_DISPATCH || tag == VT_UNKNOWN; }

// Goes through the signed 64-bit type first, so that -1 becomes 2^64 - 1 and not 4294967295.
ULARGE_INTEGER Widened(LONG value) {
    ULARGE_INTEGER wide;
    wide.QuadPart = static_cast<ULONGLONG>(static_cast<LONGLONG>(value));
    return wide;
}

}  // namespace

void CopyValueToWrite(const VARIANT& value, OwnedVariant* copy) {
    ThrowIfFailed(VariantCopy(copy, &value));
    // Tests the source, not the copy, because after VariantCopy a null and an empty string can no
    // longer be told apart.
    if (copy->vt == VT_BSTR && value.bstrVal == nullptr) {
        SysFreeString(copy->bstrVal);
        copy->bstrVal = nullptr;
    }
}

void CStream::ReadExact(void* buffer, ULONG n) const {
    ULONG done = 0;
    ThrowIfFailed(Get()->Read(buffer, n, &done));
    if (done < n) throw HResultError(E_FAIL);
}

void CStream::WriteExact(const void* buffer, ULONG n) const {
    ULONG done = 0;
    const HRESULT hr = Get()->Write(buffer, n, &done);
    // The read-only question is asked only when no byte was taken; if that call returns, the
    // platform's own HRESULT is raised below.
    if (FAILED(hr) && done == 0) RefuseChangeIfReadOnly(Get());
    ThrowIfFailed(hr);
    if (done < n) throw HResultError(E_FAIL);
}

void CStream::RequireBytesLeft(ULONGLONG n) const {
    if (n <= kCheckedCount) return;
    IStream* stream = Get();
    LARGE_INTEGER none;
    none.QuadPart = 0;
    ULARGE_INTEGER position;
    ThrowIfFailed(stream->Seek(none, STREAM_SEEK_CUR, &position));
    OwnedStatstg stat;
    ThrowIfFailed(stream->Stat(&stat, STATFLAG_NONAME));
    const ULONGLONG size = stat.cbSize.QuadPart;
    // A position beyond the end counts as nothing left; the plain subtraction would wrap to a huge
    // number.
    const ULONGLONG left = size > position.QuadPart ? size - position.QuadPart : 0;
    if (n <= left) return;
    // With nothing left the position is not moved, just as a read there would not move it.
    if (left > 0) ThrowIfFailed(stream->Seek(none, STREAM_SEEK_END, nullptr));
    throw HResultError(E_FAIL);
}

OwnedBstr CStream::ReadString() const {
    // A missing count reads as 0 and goes on to make an empty, non-null BSTR; only a negative
    // count or missing text gives the null one.
    const LONG count = ReadLong(0);
    if (count < 0) return {};
    const auto length = static_cast<ULONG>(count);
    OwnedBstr text;
    try {
        RequireBytesLeft(length);
        // The bytes fill the first half of the BSTR's buffer, then widen.
        text.Reset(SysAllocStringLen(nullptr, length));
        // bad_alloc is not an HResultError, so it passes the catch below and is not mistaken for
        // an unreadable string.
        if (text.get() == nullptr) throw std::bad_alloc();
        ReadExact(text.get(), length);
    } catch (const HResultError&) {
        return {};
    }
    const auto kept = static_cast<ULONG>(AnsiToWideInPlace(text.get(), length));
    if (kept == length) return text;
    // A BSTR carries its length in front of the text, so a string ending early at a NUL needs a
    // new BSTR of the shorter length.
    OwnedBstr cut(SysAllocStringLen(text.get(), kept));
    if (cut.get() == nullptr) throw std::bad_alloc();
    return cut;
}

void CStream::WriteString(std::string_view text) const {
    // The count is stored signed; a larger one would be read back as negative and taken for an
    // unreadable string.
    if (text.size() > 0x7FFFFFFF) throw HResultError(E_INVALIDARG);
    const ULONG count = static_cast<ULONG>(text.size());
    WriteLong(static_cast<LONG>(count));
    WriteExact(text.data(), count);
}

LONG CStream::ReadLong(LONG default_value) const {
    try {
        LONG value = 0;
        ReadExact(&value, sizeof value);
        return value;
    } catch (const HResultError&) {
        // Bytes of a partial read are dropped, but the position stays behind them.
        return default_value;
    }
}

void CStream::WriteLong(LONG value) const { WriteExact(&value, sizeof value); }

double CStream::ReadDouble(double default_value) const {
    try {
        double value = 0.0;
        ReadExact(&value, sizeof value);
        return value;
    } catch (const HResultError&) {
        return default_value;
    }
}

void CStream::WriteDouble(double value) const { WriteExact(&value, sizeof value); }

bool CStream::ReadBool(bool default_value) const {
    try {
        unsigned char byte = 0;
        ReadExact(&byte, 1);
        return byte != 0;
    } catch (const HResultError&) {
        return default_value;
    }
}

void CStream::WriteBool(bool value) const {
    const unsigned char byte = value ? 1 : 0;
    WriteExact(&byte, 1);
}

void CStream::ReadVariant(const VARIANT& default_value, VARIANT* result) const {
    OwnedVariant value;
    const bool read = [&] {
        try {
            VARTYPE tag = VT_EMPTY;
            ReadExact(&tag, sizeof tag);
            if (const ULONG size = FixedPayloadSize(tag); size != 0) {
                // Starts as zero so that the bytes of the value field above a short payload are
                // defined.
                LONGLONG payload = 0;
                ReadExact(&payload, size);
                value.llVal = payload;
                // The tag is set after the payload has arrived, so a failed read leaves the
                // variant empty with nothing to release.
                value.vt = tag;
                return true;
            }
            if (IsObjectTag(tag)) {
                ComPtr<IUnknown> object;
                if (FAILED(OleLoadFromStream(Get(), tag == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                             object.OutVoid())))
                    object.Reset();
                // A failed load still counts as a value read: the result keeps its object tag with
                // a null pointer, not the caller's default.
                value.punkVal = object.Detach();
                value.vt = tag;
                return true;
            }
            ULONG length = 0;
            ReadExact(&length, sizeof length);
            OwnedBstr text;
            // One byte cannot hold the 2-byte terminator, and length - 2 below would wrap.
            if (length == 1) return false;
            if (length != 0) {
                RequireBytesLeft(length);
                // The allocation adds its own 2-byte terminator, so it has room for all length
                // bytes: for L = 6 it holds 4 bytes of text plus 2.
                text.Reset(SysAllocStringByteLen(nullptr, length - 2));
                if (text.get() == nullptr) return false;
                char* bytes = reinterpret_cast<char*>(text.get());
                ReadExact(bytes, length);
                // The terminator is written again here, whatever the stream held in its place.
                bytes[length - 2] = 0;
                bytes[length - 1] = 0;
            }
            value.bstrVal = text.Detach();
            value.vt = VT_BSTR;
            return tag == VT_BSTR || SUCCEEDED(VariantChangeType(&value, &value, 0, tag));
        } catch (const HResultError&) {
            return false;
        }
    }();
    if (read) {
        value.MoveTo(result);
        return;
    }
    ThrowIfFailed(VariantCopy(result, &default_value));
}

void CStream::WriteVariant(const VARIANT& value) const {
    IStream* stream = Get();
    const VARTYPE tag = value.vt;
    if (const ULONG size = FixedPayloadSize(tag); size != 0) {
        WriteExact(&tag, sizeof tag);
        WriteExact(&value.llVal, size);
        return;
    }
    // What the payload is made from is found before the tag is written, so
    // that a value without a stream form leaves the stream as it was.
    if (IsObjectTag(tag)) {
        ComPtr<IPersistStream> persist;
        if (value.punkVal != nullptr)
            ThrowIfFailed(value.punkVal->QueryInterface(IID_IPersistStream, persist.OutVoid()));
        WriteExact(&tag, sizeof tag);
        ThrowIfFailed(persist ? OleSaveToStream(persist.get(), stream) : WriteClassStm(stream, CLSID_NULL));
        return;
    }
    OwnedVariant converted;
    BSTR text = value.bstrVal;
    if (tag != VT_BSTR) {
        ThrowIfFailed(VariantChangeType(&converted, &value, VARIANT_NOVALUEPROP, VT_BSTR));
        text = converted.bstrVal;
    }
    WriteExact(&tag, sizeof tag);
    if (text == nullptr) {
        WriteLong(0);
        return;
    }
    const std::u16string_view view(text, SysStringLen(text));
    // Text is cut at its first NUL, and that NUL serves as the terminator written: "ab" has 2
    // units and gives a length of 6.
    const std::size_t units = std::min(view.find(u'\0'), view.size());
    const ULONG length = static_cast<ULONG>(2 * units + 2);
    WriteExact(&length, sizeof length);
    WriteExact(text, length);
}

void CStream::CreateMemoryStream() {
    Keep({});
    ComPtr<IStream> memory;
    ThrowIfFailed(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out()));
    Keep(std::move(memory));
}

void CStream::Stat(OwnedStatstg* stat) const { ThrowIfFailed(Get()->Stat(stat, STATFLAG_DEFAULT)); }

ComPtr<IStream> CStream::Clone() const {
    ComPtr<IStream> clone;
    ThrowIfFailed(Get()->Clone(clone.Out()));
    return clone;
}

ULONGLONG CStream::CopyTo(IStream* dest, LONG count) const {
    ULARGE_INTEGER written;
    written.QuadPart = 0;
    const HRESULT hr = Get()->CopyTo(dest, Widened(count), nullptr, &written);
    // The destination is asked, not this stream, since it is the one being changed.
    if (FAILED(hr) && written.QuadPart == 0) RefuseChangeIfReadOnly(dest);
    ThrowIfFailed(hr);
    return written.QuadPart;
}

void CStream::SetSize(LONG size) const { ThrowIfChangeFailed(Get(), Get()->SetSize(Widened(size))); }

ULONGLONG CStream::Seek(LONG offset, DWORD origin) const {
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    ThrowIfFailed(Get()->Seek(move, origin, &position));
    return position.QuadPart;
}

void CStream::Commit(DWORD flags) const { ThrowIfFailed(Get()->Commit(flags)); }

void CStream::Revert() const { ThrowIfFailed(Get()->Revert()); }

void CStream::LockRegion(LONG offset, LONG count, DWORD lock_type) const {
    ThrowIfFailed(Get()->LockRegion(Widened(offset), Widened(count), lock_type));
}

void CStream::UnlockRegion(LONG offset, LONG count, DWORD lock_type) const {
    ThrowIfFailed(Get()->UnlockRegion(Widened(offset), Widened(count), lock_type));
}
