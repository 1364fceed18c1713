// CStream: the stream wrapper, holding one counted reference to a platform
// stream (IStream) or none. Its operations raise HResultError on every
// failing platform call, and HResultError(E_POINTER) when it holds none.
//
// The typed value codecs work at the stream's position and leave it just
// behind the last byte read or written; nothing seeks to the start or
// truncates. All numbers are little-endian:
//   long     4 bytes, signed
//   double   8 bytes, IEEE 754 binary64
//   Boolean  1 byte: 1 true, 0 false written; any non-zero byte reads true
//   string   N (4 bytes, signed), then N bytes of Windows-1252 text, no
//            terminator
//   variant  the 2-byte VARTYPE tag as held (flag bits included), then by tag:
//            VT_I1, VT_UI1: 1 byte; VT_I2, VT_BOOL, VT_UI2: 2; VT_I4, VT_R4,
//            VT_ERROR, VT_UI4, VT_INT, VT_UINT: 4; VT_R8, VT_CY, VT_DATE: 8
//            (the first bytes of the value field); VT_DISPATCH, VT_UNKNOWN:
//            the object as OleSaveToStream writes it, or the 16 zero bytes of
//            the null class identifier for no object; every other tag: L
//            (4 bytes, unsigned) then L bytes of UTF-16LE text with its
//            2-byte terminator, L = 0 for a null string. A VT_BSTR is its own
//            text; any other tag goes through VariantChangeType to VT_BSTR
//            (VARIANT_NOVALUEPROP) when written and back from VT_BSTR when
//            read.
// Cost: a fixed-size value is one platform read or write, a string two, a
// variant two or three; nothing is buffered.
//
// Reads never fail for lack of data: a value that cannot be read yields the
// caller's default (a string with fewer than four count bytes reads as the
// empty string, a negative count as the default). A count taken from the
// stream (a string's N, a variant's L, the count of ReadBytes) above
// kCheckedCount is compared with the bytes left in the stream before anything
// is allocated: when fewer are left, the outcome is that of a short read —
// the position moves to the end of the stream — and nothing is allocated.
// Writes raise every failure. A value that has no stream form fails before
// its first byte; a failing platform write leaves the bytes written before
// it.
#pragma once

#include <string>
#include <string_view>

#include "library/element_entry.h"
#include "library/interface_holder.h"
#include "platform/automation/automation.h"
#include "platform/automation/owned.h"
#include "platform/storage/storage.h"

// Into *copy (which holds nothing), the copy of a value to write that the
// variant writers make first (VariantCopy), so that a VARTYPE no copy
// accepts (0x0FFF, VT_LPSTR, VT_VECTOR ...) is raised as HResultError before
// anything is opened, created or written. A null VT_BSTR stays null (a copy
// would make it the empty string, which is written differently).
void CopyValueToWrite(const VARIANT& value, OwnedVariant* copy);

class CStream final : public InterfaceHolder<IStream> {
public:
    // Counts up to this many bytes are read without first asking how many
    // bytes are left.
    static constexpr ULONG kCheckedCount = 64 * 1024;

    // One IStream::Read of n bytes: a failure raises its HRESULT, fewer bytes
    // than n raise E_FAIL (the position stays behind the bytes read).
    void ReadExact(void* buffer, ULONG n) const;
    // One IStream::Write of n bytes: a failure raises the platform's
    // HRESULT (STG_E_MEDIUMFULL for a full disk), whatever it took; fewer
    // bytes taken than n with success raise E_FAIL.
    void WriteExact(const void* buffer, ULONG n) const;
    // Raises E_FAIL with the position at the end of the stream, as a short
    // read of n bytes would, when n is above kCheckedCount and more than the
    // bytes left; does nothing otherwise.
    void RequireBytesLeft(ULONGLONG n) const;

    // Windows-1252 text. ReadString reads the bytes straight into the buffer
    // of a new BSTR and widens them there, up to their first NUL; it gives a
    // null BSTR when the string cannot be read (the caller's default applies)
    // and raises std::bad_alloc when no BSTR of that length can be made.
    OwnedBstr ReadString() const;
    void WriteString(std::string_view text) const;
    LONG ReadLong(LONG default_value) const;
    void WriteLong(LONG value) const;
    double ReadDouble(double default_value) const;
    void WriteDouble(double value) const;
    bool ReadBool(bool default_value) const;
    void WriteBool(bool value) const;
    // *result (which must hold nothing) receives the value read, or a copy of
    // `default_value` when it cannot be read; only a failing copy raises.
    void ReadVariant(const VARIANT& default_value, VARIANT* result) const;
    // A value the runtime cannot turn into text (an array), or an object
    // without IPersistStream, raises before anything is written.
    void WriteVariant(const VARIANT& value) const;

    // Releases the held stream, then holds a new, empty memory stream; holds
    // none when that cannot be made.
    void CreateMemoryStream();
    // Statistics with the name (STATFLAG_DEFAULT) into *stat.
    void Stat(OwnedStatstg* stat) const;
    // A platform clone: the same bytes, its own position starting at this
    // stream's.
    ComPtr<IStream> Clone() const;
    // Counts and offsets are sign-extended to 64 bits (-1 means all).
    ULONGLONG CopyTo(IStream* dest, LONG count) const;
    void SetSize(LONG size) const;
    ULONGLONG Seek(LONG offset, DWORD origin) const;
    void Commit(DWORD flags) const;
    void Revert() const;
    void LockRegion(LONG offset, LONG count, DWORD lock_type) const;
    void UnlockRegion(LONG offset, LONG count, DWORD lock_type) const;
};
