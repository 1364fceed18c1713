// CreateStreamOnHGlobal: a growable stream over one memory block. Clones
// share the block (so its bytes and its size) and keep their own seek
// pointers; the block lives until the last of them is released.
//
// Positions and sizes are 32-bit: the high half of a seek offset and of a
// new size is ignored, the low half of a seek offset is a signed
// displacement, and the stream never grows past 0xFFFFFFFF bytes. Growing
// (SetSize, or a write past the end) is lazy: the zeros it adds take memory
// only once bytes are written after them.

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/com_object.h"
#include "platform/storage/memory_stream/hglobal.h"
#include "platform/storage/storage.h"

namespace {

constexpr ULONGLONG kMaxStreamSize = 0xFFFFFFFFu;
constexpr ULONG kCopyChunk = 64 * 1024;

// The block shared by a stream and its clones.
class SharedBlock {
public:
    SharedBlock(HGLOBAL block, bool delete_on_release) : block_(block), delete_on_release_(delete_on_release) {}
    ~SharedBlock() {
        if (delete_on_release_) GlobalFree(block_);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    HGLOBAL handle() const { return block_; }
    ULONGLONG size() const { return GlobalSize(block_); }

    // New bytes are zero and take no memory until written. E_OUTOFMEMORY
    // (block unchanged) when the size cannot be held.
    HRESULT Resize(ULONGLONG size) {
        if (size > kMaxStreamSize) return E_OUTOFMEMORY;
        return GlobalReAlloc(block_, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT) == nullptr ? E_OUTOFMEMORY
                                                                                                          : S_OK;
    }

    void CopyOut(ULONGLONG offset, void* out, ULONG cb) const { ReadGlobal(block_, offset, out, cb); }

    // Grows the block to offset + cb when shorter. E_OUTOFMEMORY (block
    // unchanged) when that cannot be held.
    HRESULT CopyIn(ULONGLONG offset, const void* in, ULONG cb) {
        if (offset + cb > kMaxStreamSize) return E_OUTOFMEMORY;
        return WriteGlobal(block_, offset, in, cb) ? S_OK : E_OUTOFMEMORY;
    }

private:
    HGLOBAL block_;
    bool delete_on_release_;
};

class HGlobalStream final : public ComObject<HGlobalStream, IStream> {
public:
    static constexpr InterfaceEntry<HGlobalStream> kInterfaces[] = {
        Serves<HGlobalStream, IStream>(IID_IStream),
        Serves<HGlobalStream, IStream>(IID_ISequentialStream),
    };

    HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
        : block_(std::move(block)), position_(position) {}

    HGLOBAL handle() const { return block_->handle(); }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead != nullptr) *pcbRead = 0;
        if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
        const ULONGLONG size = block_->size();
        const ULONG count = position_ >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
        if (count != 0) block_->CopyOut(position_, pv, count);
        position_ += count;
        if (pcbRead != nullptr) *pcbRead = count;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten != nullptr) *pcbWritten = 0;
        if (pv == nullptr) return STG_E_INVALIDPOINTER;
        if (cb == 0) return S_OK;
        if (const HRESULT hr = block_->CopyIn(position_, pv, cb); FAILED(hr)) return hr;
        position_ += cb;
        if (pcbWritten != nullptr) *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override {
        LONGLONG base = 0;
        HRESULT hr = S_OK;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
            case STREAM_SEEK_END: base = static_cast<LONGLONG>(block_->size()); break;
            default: hr = STG_E_SEEKERROR; break;
        }
        if (SUCCEEDED(hr)) {
            const LONGLONG target = base + static_cast<LONG>(move.u.LowPart);
            if (target < 0 || static_cast<ULONGLONG>(target) > kMaxStreamSize) {
                hr = STG_E_SEEKERROR;
            } else {
                position_ = static_cast<ULONGLONG>(target);
            }
        }
        if (new_position != nullptr) new_position->QuadPart = position_;
        return hr;
    }

    // A size past 32 bits is refused as a version-3 file's stream refuses it.
    HRESULT SetSize(ULARGE_INTEGER new_size) override {
        if (new_size.u.HighPart != 0) return STG_E_INVALIDFUNCTION;
        return block_->Resize(new_size.u.LowPart);
    }

    HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead != nullptr) pcbRead->QuadPart = 0;
        if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
        if (dest == nullptr) return STG_E_INVALIDPOINTER;
        // Through a buffer: the destination may be a clone of this stream,
        // whose writes can move the shared block.
        std::vector<unsigned char> buffer;
        ULONGLONG total_read = 0;
        ULONGLONG total_written = 0;
        HRESULT hr = S_OK;
        while (total_read < cb.QuadPart) {
            const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(cb.QuadPart - total_read, kCopyChunk));
            if (buffer.empty()) buffer.resize(std::min<ULONGLONG>(kCopyChunk, cb.QuadPart));
            ULONG got = 0;
            Read(buffer.data(), want, &got);
            if (got == 0) break;
            total_read += got;
            ULONG written = 0;
            hr = dest->Write(buffer.data(), got, &written);
            total_written += written;
            if (FAILED(hr)) break;
        }
        if (pcbRead != nullptr) pcbRead->QuadPart = total_read;
        if (pcbWritten != nullptr) pcbWritten->QuadPart = total_written;
        return hr;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // The stream has no name: pwcsName is null whatever the flag.
    HRESULT Stat(STATSTG* statstg, DWORD) override {
        if (statstg == nullptr) return STG_E_INVALIDPOINTER;
        *statstg = STATSTG{};
        statstg->type = STGTY_STREAM;
        statstg->cbSize.QuadPart = block_->size();
        statstg->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT Clone(IStream** ppstm) override {
        if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
        *ppstm = new (std::nothrow) HGlobalStream(block_, position_);
        return *ppstm == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    std::shared_ptr<SharedBlock> block_;
    ULONGLONG position_;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hglobal, BOOL delete_on_release, IStream** ppstm) {
    if (ppstm == nullptr) return E_INVALIDARG;
    *ppstm = nullptr;
    if (hglobal != nullptr && GlobalSize(hglobal) > kMaxStreamSize) return E_INVALIDARG;
    const bool allocated = hglobal == nullptr;
    if (allocated) {
        hglobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (hglobal == nullptr) return E_OUTOFMEMORY;
    }
    std::shared_ptr<SharedBlock> block;
    try {
        block = std::make_shared<SharedBlock>(hglobal, delete_on_release != FALSE);
    } catch (const std::bad_alloc&) {
        if (allocated) GlobalFree(hglobal);
        return E_OUTOFMEMORY;
    }
    *ppstm = new (std::nothrow) HGlobalStream(std::move(block), 0);
    return *ppstm == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* phglobal) {
    if (phglobal == nullptr) return E_INVALIDARG;
    const auto* memory_stream = dynamic_cast<const HGlobalStream*>(stream);
    *phglobal = memory_stream == nullptr ? nullptr : memory_stream->handle();
    return memory_stream == nullptr ? E_INVALIDARG : S_OK;
}
