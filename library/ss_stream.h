// SSStream: one open stream, wrapping a platform stream through CStream
// (stream_wrapper.h): a child stream handed out by an SSStorage, a clone, or
// a memory stream the object makes itself.
//
// Argument checks come first and return at once, posting nothing (null
// result or object pointers E_POINTER, an object without IStream
// E_NOINTERFACE, a Write argument that is no array of bytes E_INVALIDARG);
// everything else runs under the method guard
// (method_guard.h). An object that wraps no stream fails every operation
// that needs one with E_POINTER, except Detach, Initialize, Attach and
// CreateMemoryStream; the typed reads too, which give their default only
// when the stream it wraps holds no value.
//
// Positions, sizes and counts cross as signed 32-bit values: sign-extended
// to 64 bits going to the platform (-1 is the largest count), the low 32
// bits of a 64-bit result coming back. The position belongs to the platform
// stream: objects wrapping the same stream share it, a clone has its own.
// The typed value methods read and write at the position (stream_wrapper.h
// gives the encodings) and leave it behind the value.
//
// Every member that changes the file (CopyTo, SetSize, Write and the typed
// writes) runs as one group of changes of the engine (change_group.h): one
// flush when it succeeds; when any step fails, the stream holds the bytes it
// held before the call and its position is back where it was. CopyTo into a
// stream of another file groups that file too, and ends it first. A memory
// stream, or a stream of another implementation, keeps what was written
// before a failure, and its position stays where the failure left it.
//
// Called through IDispatch, Attach runs as Initialize (interface_holder.h).
#pragma once

#include "library/TARVIXLib_TLB.h"
#include "library/dual_object.h"
#include "library/interface_holder.h"
#include "library/stream_wrapper.h"

class CSSStream final : public DualObject<CSSStream, ISSStream> {
public:
    static constexpr ClassIdentity kIdentity{&CLSID_SSStream, &IID_ISSStream, "Unknown Exception in IID_ISSStream",
                                             ClassIdentity::OnAllocationFailure::kUnknownKind};
    static constexpr InterfaceEntry<CSSStream> kInterfaces[] = {
        Serves<CSSStream, ISSStream>(IID_ISSStream),
        Serves<CSSStream, ISSStream>(IID_IDispatch),
        Serves<CSSStream, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit CSSStream(IUnknown* outer) : DualObject(outer) {}

    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep_info, UINT* arg_err) override {
        return DualObject::Invoke(DispatchedMember(member), riid, lcid, flags, params, result, excep_info, arg_err);
    }

    // StreamPtr: the wrapped stream with a reference for the caller; null and
    // E_POINTER when not initialised.
    HRESULT get_StreamPtr(IUnknown** pVal) override;
    // Wraps the IStream of ipStream with a reference of its own; an argument
    // without IStream gives E_NOINTERFACE, the object unchanged.
    HRESULT Initialize(IUnknown* ipStream) override;
    // As Initialize, taking over the caller's reference.
    HRESULT Attach(IUnknown* ipStream) override;
    // Hands the wrapped stream (or null) and its reference to the caller.
    HRESULT Detach(IUnknown** pipStream) override;
    // Releases the wrapped stream, then wraps a new, empty memory stream
    // (none when that fails).
    HRESULT CreateMemoryStream() override;
    // The stream's record; a memory stream's Name is empty.
    HRESULT Stat(ISSElementInfo** pipElementInfo) override;
    // A new SSStream over a platform clone (the same bytes, its own position,
    // starting at this one's).
    HRESULT Clone(ISSStream** pipStream) override;
    // Copies lNumBytes (a negative count: everything) from the position to
    // ipStream's position; *plBytesWritten the count copied.
    HRESULT CopyTo(IUnknown* ipStream, LONG lNumBytes, LONG* plBytesWritten) override;
    // The position stays; a negative size is passed as a huge one.
    HRESULT SetSize(LONG lNewSize) override;
    // SeekPos passes unchanged as the origin (0 set, 1 current, 2 end);
    // *plResult the new position.
    HRESULT Seek(LONG lOffset, EnumSSSeekPos SeekPos, LONG* plResult) override;
    // Exactly lNumBytes bytes as a VT_ARRAY | VT_UI1 array, lower bound 0,
    // with one platform read. Fewer bytes left give E_FAIL and nothing, the
    // position at the end of the stream; a count beyond the bytes left is
    // found before anything is allocated (CStream::RequireBytesLeft). A
    // negative count gives DISP_E_EXCEPTION.
    HRESULT Read(LONG lNumBytes, VARIANT* pvarByteArray) override;
    // Writes the bytes of a one-dimensional array of VT_UI1 or VT_I1 (also
    // by reference), from its lower bound, at the position with one platform
    // write; the array is not changed. Any other value gives E_INVALIDARG:
    // an array of bytes with more or fewer dimensions under the guard (with
    // error information), anything else as an argument check.
    HRESULT Write(VARIANT varByteArray) override;
    HRESULT Commit(ULONG dwFlags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(LONG lOffset, LONG lCount, ULONG dwLockType) override;
    HRESULT UnlockRegion(LONG lOffset, LONG lCount, ULONG dwLockType) override;
    HRESULT ReadString(BSTR bstrDefaultValue, BSTR* pbstrResult) override;
    HRESULT ReadDouble(double dDefaultValue, double* pdResult) override;
    HRESULT ReadLong(LONG lDefaultValue, LONG* plResult) override;
    HRESULT ReadBool(VARIANT_BOOL bDefaultValue, VARIANT_BOOL* pbResult) override;
    // A null or empty bstrValue writes the empty string value (00 00 00 00).
    HRESULT WriteString(BSTR bstrValue) override;
    HRESULT WriteDouble(double dValue) override;
    HRESULT WriteLong(LONG lValue) override;
    HRESULT WriteBool(VARIANT_BOOL bValue) override;
    HRESULT ReadVariant(VARIANT varDefaultValue, VARIANT* pvarResult) override;
    HRESULT WriteVariant(VARIANT varValue) override;

private:
    CStream stream_;
};
