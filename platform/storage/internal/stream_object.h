// IStream over a stream element of a compound file. Every object keeps the
// file open; clones share the element (and its cached chain) with their own
// seek pointer. Once the element is destroyed or replaced every call but
// Release returns STG_E_REVERTED.
//
// Positions are 64-bit. Seek from the beginning takes the offset as
// unsigned (any position, past the end included); from the current position
// or the end, a result below 0 or past 2^64 - 1 is refused with
// STG_E_INVALIDFUNCTION and the position kept. Write and SetSize refuse an
// end past what the file's streams can hold with STG_E_DOCFILETOOLARGE, and
// a full medium with STG_E_MEDIUMFULL, having changed nothing. Abandoning a
// group of changes puts the seek pointer back where it was when the group
// began. A CopyTo whose
// destination fails or takes fewer bytes than read leaves this stream's seek
// pointer after the bytes the destination took.
#pragma once

#include <memory>

#include "platform/base/com_object.h"
#include "platform/storage/internal/compound_file.h"
#include "platform/storage/storage.h"

namespace storage {

class CompoundFile;
class ElementNode;

class StreamObject final : public ComObject<StreamObject, IStream> {
public:
    static constexpr InterfaceEntry<StreamObject> kInterfaces[] = {
        Serves<StreamObject, IStream>(IID_IStream),
        Serves<StreamObject, IStream>(IID_ISequentialStream),
    };

    StreamObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<ElementNode> node, DWORD mode,
                 std::uint64_t position);

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override;
    HRESULT SetSize(ULARGE_INTEGER new_size) override;
    HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lock_type) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lock_type) override;
    HRESULT Stat(STATSTG* statstg, DWORD stat_flag) override;
    HRESULT Clone(IStream** ppstm) override;

private:
    friend class ComObject<StreamObject, IStream>;
    ~StreamObject() = default;
    bool Reverted() const;
    // The mode given at opening, or its writable form once a file only read
    // when this object was opened has switched to a writable copy.
    DWORD Mode() const;

    std::shared_ptr<CompoundFile> file_;
    std::shared_ptr<ElementNode> node_;
    DWORD mode_;
    bool opened_read_only_;  // the file was only read when this object was made
    SeekPointer position_;
};

}  // namespace storage
