/*
 * Each method here turns one interface call into calls on the wrapped stream_: pointer arguments
 * are checked first, then the work runs in a lambda under Guarded, where a failure is thrown and
 * leaves as an HRESULT. The members that write follow one order: open a ChangeGroup on the
 * stream's root, register the position with KeepPosition, make the change, call End. An exception
 * before End leaves the group unended, which is what undoes the change. Results are stored in the
 * caller's variables after the work that can fail, so a failed call does not hand out half a
 * result.
 */
#include "library/ss_stream.h"

#include <stdexcept>
#include <string>

#include "library/ansi_value.h"
#include "library/library_objects.h"
#include "library/owned_safe_array.h"
#include "library/ss_element_info.h"
#include "platform/automation/owned.h"

namespace {

// The array a Write argument holds when it is an array of one-byte elements
// (VT_UI1 or VT_I1, directly or by reference); null for any other value.
SAFEARRAY* ByteArrayOf(const VARIANT& value) {
    // Dropping VT_BYREF lets one comparison serve both forms: VT_BYREF | VT_ARRAY | VT_UI1
    // (0x6011) and VT_ARRAY | VT_UI1 (0x2011) both give 0x2011. The flag is looked at again below
    // to choose between parray and pparray.
    const VARTYPE type = value.vt & ~VT_BYREF;
    if (type != (VT_ARRAY | VT_UI1) && type != (VT_ARRAY | VT_I1)) return nullptr;
    SAFEARRAY* array = nullptr;
    if ((value.vt & VT_BYREF) == 0) {
        array = value.parray;
    } else if (value.pparray != nullptr) {
        array = *value.pparray;
    }
    // The array's own element size is asked for as well as the variant's tag, because Write passes
    // the number of elements on as the number of bytes. With 4-byte elements under a VT_UI1 tag
    // the two would differ.
    if (array == nullptr || SafeArrayGetElemsize(array) != 1) return nullptr;
    return array;
}

}  // namespace

HRESULT CSSStream::get_StreamPtr(IUnknown** pVal) { return HeldPointer(kIdentity, stream_, pVal); }

HRESULT CSSStream::Initialize(IUnknown* ipStream) {
    return WrapGiven(kIdentity, ipStream, IID_IStream, false, &stream_);
}

HRESULT CSSStream::Attach(IUnknown* ipStream) { return WrapGiven(kIdentity, ipStream, IID_IStream, true, &stream_); }

HRESULT CSSStream::Detach(IUnknown** pipStream) { return DetachHeld(&stream_, pipStream); }

HRESULT CSSStream::CreateMemoryStream() {
    return Guarded([&] {
        stream_.CreateMemoryStream();
        return S_OK;
    });
}

HRESULT CSSStream::Stat(ISSElementInfo** pipElementInfo) {
    if (pipElementInfo == nullptr) return E_POINTER;
    return Guarded([&] {
        OwnedStatstg stat;
        stream_.Stat(&stat);
        // The view points into the string stat owns, so stat has to live until NewElementInfo has
        // returned.
        const std::u16string_view name = stat.pwcsName != nullptr ? stat.pwcsName : u"";
        *pipElementInfo = NewElementInfo(stat, name).Detach();
        return S_OK;
    });
}

HRESULT CSSStream::Clone(ISSStream** pipStream) {
    if (pipStream == nullptr) return E_POINTER;
    return Guarded([&] {
        // The object stays in a ComPtr until Initialize has succeeded; a throw on the way releases
        // it and leaves *pipStream untouched.
        ComPtr<ISSStream> object = CreateLibraryObject<ISSStream>(CLSID_SSStream, IID_ISSStream);
        ComPtr<IStream> clone = stream_.Clone();
        const RootLink link(clone.get(), stream_.Root());  // for the Initialize, which links it itself
        CallLibraryObject(object.get(), IID_ISSStream, [&] { return object->Initialize(clone.get()); });
        *pipStream = object.Detach();
        return S_OK;
    });
}

HRESULT CSSStream::CopyTo(IUnknown* ipStream, LONG lNumBytes, LONG* plBytesWritten) {
    if (ipStream == nullptr || plBytesWritten == nullptr) return E_POINTER;
    ComPtr<IStream> dest;
    const HRESULT hr = ipStream->QueryInterface(IID_IStream, dest.OutVoid());
    // Only E_NOINTERFACE counts as an argument check. Any other failure is kept in hr and raised
    // inside the guard.
    if (hr == E_NOINTERFACE) return E_NOINTERFACE;
    return Guarded([&] {
        ThrowIfFailed(hr);
        // Declared before the group, and so destroyed after it: the group is given only the raw
        // pointer.
        const ComPtr<IStorage> destination_root = RootOf(dest.get());
        ChangeGroup group(stream_.Root(), destination_root.get());
        // A copy moves the position of both streams, so both are registered before the first byte
        // is copied.
        group.KeepPosition(stream_.Get());
        group.KeepPosition(dest.get());
        const ULONGLONG written = stream_.CopyTo(dest.get(), lNumBytes);
        // The group ends before the count is stored, so a failure in End reports no bytes as
        // written.
        group.End();
        *plBytesWritten = static_cast<LONG>(static_cast<ULONG>(written));
        return S_OK;
    });
}

HRESULT CSSStream::SetSize(LONG lNewSize) {
    return Guarded([&] {
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        stream_.SetSize(lNewSize);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStream::Seek(LONG lOffset, EnumSSSeekPos SeekPos, LONG* plResult) {
    if (plResult == nullptr) return E_POINTER;
    return Guarded([&] {
        // Only the low 32 bits reach the caller: position 3,000,000,000 comes back as
        // -1,294,967,296, and 4,294,967,301 as 5.
        const ULONGLONG position = stream_.Seek(lOffset, static_cast<DWORD>(SeekPos));
        *plResult = static_cast<LONG>(static_cast<ULONG>(position));
        return S_OK;
    });
}

HRESULT CSSStream::Read(LONG lNumBytes, VARIANT* pvarByteArray) {
    if (pvarByteArray == nullptr) return E_POINTER;
    return Guarded([&] {
        // This has to come before the cast, which would turn -1 into a request for 4,294,967,295
        // bytes.
        if (lNumBytes < 0) throw std::length_error("negative byte count");
        const ULONG count = static_cast<ULONG>(lNumBytes);
        stream_.Get();  // E_POINTER without a stream, also for no bytes
        stream_.RequireBytesLeft(count);
        OwnedSafeArray array = NewVector(VT_UI1, count);
        // For a count of 0 the caller still gets an array, one without elements, and the stream is
        // not read. The accessor lives only in this block, so it is gone before the array is
        // handed over.
        if (count != 0) {
            SafeArrayData data(array.get());
            stream_.ReadExact(data.get(), count);
        }
        // The caller's VARIANT is filled in last; when the read throws, it is unchanged and the
        // OwnedSafeArray frees the array.
        pvarByteArray->vt = VT_ARRAY | VT_UI1;
        pvarByteArray->parray = array.release();
        return S_OK;
    });
}

HRESULT CSSStream::Write(VARIANT varByteArray) {
    SAFEARRAY* array = ByteArrayOf(varByteArray);
    if (array == nullptr) return E_INVALIDARG;
    return Guarded([&] {
        // The count below comes from dimension 1 alone, so a 4 by 3 array would be taken for 4
        // bytes instead of 12.
        if (const UINT dimensions = SafeArrayGetDim(array); dimensions != 1)
            throw CExceptionMessage("Write takes a one-dimensional array of bytes; the array given has " +
                                        std::to_string(dimensions) + " dimensions.",
                                    E_INVALIDARG);
        stream_.Get();  // E_POINTER without a stream, also for no bytes
        LONG lower = 0;
        LONG upper = -1;
        ThrowIfFailed(SafeArrayGetLBound(array, 1, &lower));
        ThrowIfFailed(SafeArrayGetUBound(array, 1, &upper));
        // Bounds 5 to 9 give 9 - 5 + 1 = 5 bytes. The sum is made in 64 bits because bounds 0 to
        // 2,147,483,647 give 2,147,483,648, one more than a LONG holds.
        const LONGLONG count = static_cast<LONGLONG>(upper) - lower + 1;
        // An empty array succeeds before a group is opened, so it causes no change to the file.
        if (count <= 0) return S_OK;
        SafeArrayData data(array);
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        stream_.WriteExact(data.get(), static_cast<ULONG>(count));
        group.End();
        return S_OK;
    });
}

HRESULT CSSStream::Commit(ULONG dwFlags) {
    return Guarded([&] {
        // Commit, like Revert and the region locks, goes straight to the platform stream without a
        // change group.
        stream_.Commit(dwFlags);
        return S_OK;
    });
}

HRESULT CSSStream::Revert() {
    return Guarded([&] {
        stream_.Revert();
        return S_OK;
    });
}

HRESULT CSSStream::LockRegion(LONG lOffset, LONG lCount, ULONG dwLockType) {
    return Guarded([&] {
        stream_.LockRegion(lOffset, lCount, dwLockType);
        return S_OK;
    });
}

HRESULT CSSStream::UnlockRegion(LONG lOffset, LONG lCount, ULONG dwLockType) {
    return Guarded([&] {
        stream_.UnlockRegion(lOffset, lCount, dwLockType);
        return S_OK;
    });
}

HRESULT CSSStream::ReadString(BSTR bstrDefaultValue, BSTR* pbstrResult) {
    if (pbstrResult == nullptr) return E_POINTER;
    return Guarded([&] {
        stream_.Get();  // E_POINTER without a stream, not the default
        // A null BSTR is the sign that no value was read. The default then goes through AnsiOf and
        // back instead of being copied directly, and in both cases the caller owns the string.
        OwnedBstr text = stream_.ReadString();
        *pbstrResult = text.get() != nullptr ? text.Detach() : NewBstrFromAnsi(AnsiOf(bstrDefaultValue));
        return S_OK;
    });
}

HRESULT CSSStream::ReadDouble(double dDefaultValue, double* pdResult) {
    if (pdResult == nullptr) return E_POINTER;
    return Guarded([&] {
        stream_.Get();  // E_POINTER without a stream, not the default
        *pdResult = stream_.ReadDouble(dDefaultValue);
        return S_OK;
    });
}

HRESULT CSSStream::ReadLong(LONG lDefaultValue, LONG* plResult) {
    if (plResult == nullptr) return E_POINTER;
    return Guarded([&] {
        stream_.Get();  // E_POINTER without a stream, not the default
        *plResult = stream_.ReadLong(lDefaultValue);
        return S_OK;
    });
}

HRESULT CSSStream::ReadBool(VARIANT_BOOL bDefaultValue, VARIANT_BOOL* pbResult) {
    if (pbResult == nullptr) return E_POINTER;
    return Guarded([&] {
        // The result is normalised: a default of 1 counts as true and comes back as VARIANT_TRUE
        // (-1).
        stream_.Get();  // E_POINTER without a stream, not the default
        *pbResult = stream_.ReadBool(bDefaultValue != VARIANT_FALSE) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSStream::WriteString(BSTR bstrValue) {
    return Guarded([&] {
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        stream_.WriteString(AnsiOf(bstrValue));
        group.End();
        return S_OK;
    });
}

HRESULT CSSStream::WriteDouble(double dValue) {
    return Guarded([&] {
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        stream_.WriteDouble(dValue);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStream::WriteLong(LONG lValue) {
    return Guarded([&] {
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        stream_.WriteLong(lValue);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStream::WriteBool(VARIANT_BOOL bValue) {
    return Guarded([&] {
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        // Any non-zero argument is written as true, not just VARIANT_TRUE.
        stream_.WriteBool(bValue != VARIANT_FALSE);
        group.End();
        return S_OK;
    });
}

HRESULT CSSStream::ReadVariant(VARIANT varDefaultValue, VARIANT* pvarResult) {
    if (pvarResult == nullptr) return E_POINTER;
    return Guarded([&] {
        OwnedVariant default_value;
        // The default is copied before the stream is looked at, so a default that cannot be copied
        // fails first, even on an object without a stream.
        ThrowIfFailed(VariantCopy(&default_value, &varDefaultValue));
        stream_.Get();  // E_POINTER without a stream, not the default
        // The value is built in a variant of its own and moved out at the end, so a failed read
        // leaves *pvarResult as it was.
        OwnedVariant value;
        stream_.ReadVariant(default_value, &value);
        value.MoveTo(pvarResult);
        return S_OK;
    });
}

HRESULT CSSStream::WriteVariant(VARIANT varValue) {
    return Guarded([&] {
        OwnedVariant value;
        // The copy is made before the group opens: a value that cannot be copied fails with no
        // change begun.
        CopyValueToWrite(varValue, &value);
        ChangeGroup group(stream_.Root());
        group.KeepPosition(stream_.Get());
        stream_.WriteVariant(value);
        group.End();
        return S_OK;
    });
}
