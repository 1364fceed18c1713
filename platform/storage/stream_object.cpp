/*
 * Implements a seekable stream over one entry of a compound file. Each object keeps its own
 * position and mode, while the file and the node are shared with its clones. A call on a reverted
 * node fails before any data is touched; otherwise the bytes go through the stream functions with
 * the node's entry and chain. Changes run inside a ChangeScope, and the result of its End is what
 * the caller gets.
 */
#include "platform/storage/internal/stream_object.h"

#include <algorithm>
#include <vector>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/element_stat.h"
#include "platform/storage/internal/open_mode.h"
#include "platform/storage/internal/stream_io.h"

namespace storage {

// The parameters are moved from, so the later initializers read file_ instead. This needs file_ to
// be declared before opened_read_only_ and position_ in the class.
StreamObject::StreamObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<ElementNode> node, DWORD mode,
                           std::uint64_t position)
    : file_(std::move(file)),
      node_(std::move(node)),
      mode_(mode),
      opened_read_only_(!file_->writable()),
      position_(*file_, position) {}

bool StreamObject::Reverted() const { return node_->reverted(); }

// Evaluated on each call: an object made while the file was read-only reports the switched mode as
// soon as the file becomes writable.
DWORD StreamObject::Mode() const {
    return opened_read_only_ && file_->writable() ? SwitchedToWritingMode(mode_) : mode_;
}

HRESULT StreamObject::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (Reverted()) return STG_E_REVERTED;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (AccessOf(Mode()) == STGM_WRITE) return STG_E_ACCESSDENIED;
    std::size_t done = 0;
    HRESULT hr = ReadStream(file_->tables(), node_->entry(), node_->chain(), position_.get(), pv, cb, &done);
    // Advances by the bytes delivered even when hr is a failure, so the position and *pcbRead
    // agree after a partial read.
    position_.set(position_.get() + done);
    if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(done);
    return hr;
}

HRESULT StreamObject::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (Reverted()) return STG_E_REVERTED;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    if (!CanWriteWith(Mode()) || !file_->writable()) return STG_E_ACCESSDENIED;
    // Returns before a ChangeScope opens, so an empty write past the end does not grow the stream.
    if (cb == 0) return S_OK;
    ChangeScope scope(*file_);
    HRESULT hr = WriteStream(file_->tables(), node_->entry(), node_->chain(), position_.get(), pv, cb);
    // The position and the count change only once the scope has ended well; a failed write reports
    // 0 bytes and leaves the position.
    if (HRESULT ended = scope.End(hr); FAILED(ended)) return ended;
    position_.set(position_.get() + cb);
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
}

HRESULT StreamObject::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) {
    if (Reverted()) return STG_E_REVERTED;
    std::uint64_t target;
    switch (origin) {
    case STREAM_SEEK_SET:
        // The offset is taken as unsigned, so -1 here means 2^64 - 1 and is accepted.
        target = static_cast<std::uint64_t>(move.QuadPart);
        break;
    case STREAM_SEEK_CUR:
    case STREAM_SEEK_END: {
        std::uint64_t base = origin == STREAM_SEEK_CUR ? position_.get() : file_->dir().at(node_->entry()).size;
        // A position below 0 or past 2^64 - 1 does not exist.
        const std::uint64_t distance = move.QuadPart < 0 ? static_cast<std::uint64_t>(-(move.QuadPart + 1)) + 1
                                                         : static_cast<std::uint64_t>(move.QuadPart);
        // ~base is the room left above base. With base 10, a move of -11 gives distance 11 and
        // fails, while -10 reaches 0.
        if (move.QuadPart < 0 ? distance > base : distance > ~base) return STG_E_INVALIDFUNCTION;
        target = move.QuadPart < 0 ? base - distance : base + distance;
        break;
    }
    default:
        return STG_E_INVALIDFUNCTION;
    }
    position_.set(target);
    if (new_position != nullptr) new_position->QuadPart = target;
    return S_OK;
}

HRESULT StreamObject::SetSize(ULARGE_INTEGER new_size) {
    if (Reverted()) return STG_E_REVERTED;
    if (!CanWriteWith(Mode()) || !file_->writable()) return STG_E_ACCESSDENIED;
    // A non-zero high half means 4 GiB or more, which only version 4 files accept.
    if (new_size.u.HighPart != 0 && !file_->version4()) return STG_E_INVALIDFUNCTION;
    ChangeScope scope(*file_);
    return scope.End(ResizeStream(file_->tables(), node_->entry(), node_->chain(), new_size.QuadPart));
}

HRESULT StreamObject::CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                             ULARGE_INTEGER* pcbWritten) {
    if (pcbRead != nullptr) pcbRead->QuadPart = 0;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
    if (Reverted()) return STG_E_REVERTED;
    if (dest == nullptr) return STG_E_INVALIDPOINTER;
    // Pieces of at most 1 MiB keep each count within a ULONG: 2.5 MiB takes three rounds.
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total_read = 0;
    std::uint64_t total_written = 0;
    HRESULT hr = S_OK;
    while (total_read < cb.QuadPart) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cb.QuadPart - total_read));
        std::size_t got = 0;
        hr = ReadStream(file_->tables(), node_->entry(), node_->chain(), position_.get(), buffer.data(), want, &got);
        // The end of the stream gives got == 0 with a success code, so cb may exceed what is left.
        if (FAILED(hr) || got == 0) break;
        position_.set(position_.get() + got);
        total_read += got;
        ULONG written = 0;
        hr = dest->Write(buffer.data(), static_cast<ULONG>(got), &written);
        total_written += written;
        // If 1000 bytes were read and 600 taken, the position goes back by 400, yet total_read
        // still counts 1000.
        if (FAILED(hr) || written < got) {
            // The seek pointer stays after the bytes the destination took.
            position_.set(position_.get() - (got - std::min<std::size_t>(written, got)));
            if (SUCCEEDED(hr)) hr = STG_E_MEDIUMFULL;
            break;
        }
    }
    if (pcbRead != nullptr) pcbRead->QuadPart = total_read;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = total_written;
    return hr;
}

HRESULT StreamObject::Commit(DWORD) {
    if (Reverted()) return STG_E_REVERTED;
    // Commits the whole file, not just this stream; the flags are ignored.
    return file_->Commit();
}

HRESULT StreamObject::Revert() { return Reverted() ? STG_E_REVERTED : S_OK; }

HRESULT StreamObject::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return Reverted() ? STG_E_REVERTED : STG_E_INVALIDFUNCTION;
}

HRESULT StreamObject::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return Reverted() ? STG_E_REVERTED : STG_E_INVALIDFUNCTION;
}

HRESULT StreamObject::Stat(STATSTG* statstg, DWORD stat_flag) {
    if (statstg == nullptr) return STG_E_INVALIDPOINTER;
    if (Reverted()) return STG_E_REVERTED;
    return FillStat(*file_, node_->entry(), Mode(), stat_flag, statstg);
}

// The clone starts at this position and then moves independently. It gets Mode(), already switched
// if need be, and its constructor samples writability afresh.
HRESULT StreamObject::Clone(IStream** ppstm) {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (Reverted()) return STG_E_REVERTED;
    *ppstm = new StreamObject(file_, node_, Mode(), position_.get());
    return S_OK;
}

}  // namespace storage
