#include "platform/storage/stream_io.h"

#include <algorithm>
#include <vector>

#include "platform/storage/compound_file.h"
#include "platform/storage/format.h"

namespace storage {
namespace {

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

void EnsureChain(CompoundFile& file, std::uint32_t entry, StreamChain& chain) {
    const DirEntry& e = file.dir().at(entry);
    bool mini = e.size < kMiniStreamCutoff;
    if (chain.valid && chain.mini == mini) return;
    BuildChain(file, e.start, mini, &chain.runs);
    chain.valid = true;
    chain.mini = mini;
}

// Bytes of the stream that its chain really holds (never more than its size).
std::uint64_t Readable(CompoundFile& file, const DirEntry& e, const StreamChain& chain) {
    std::uint64_t unit = chain.mini ? kMiniSectorSize : file.io().SectorSize();
    return std::min(e.size, chain.runs.Count() * unit);
}

// Moves a mini stream of `old_size` bytes into regular sectors sized for
// new_size, zero-filling past old_size. The entry changes only on success.
HRESULT MiniToRegular(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t new_size) {
    const DirEntry& e = file.dir().at(entry);
    std::uint64_t old_size = Readable(file, e, chain);
    std::vector<std::uint8_t> content(static_cast<std::size_t>(old_size));
    if (HRESULT hr = ReadMiniChain(file, chain.runs, 0, content.data(), content.size()); FAILED(hr)) return hr;
    std::uint32_t head = kEndOfChain;
    SectorRuns runs;
    HRESULT hr = ExtendChain(file, head, runs, CeilDiv(new_size, file.io().SectorSize()));
    if (SUCCEEDED(hr)) hr = WriteChain(file, head, runs, 0, content.data(), content.size(), 0);
    if (SUCCEEDED(hr)) hr = WriteChain(file, head, runs, old_size, nullptr, new_size - old_size, old_size);
    if (FAILED(hr)) {
        ShrinkChain(file, head, runs, 0);
        return hr;
    }
    DirEntry& m = file.dir().Modify(entry);
    ShrinkMiniChain(file, m.start, chain.runs, 0);
    m.start = head;
    m.size = new_size;
    chain.runs = runs;
    chain.mini = false;
    return S_OK;
}

HRESULT RegularToMini(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t new_size) {
    std::vector<std::uint8_t> content(static_cast<std::size_t>(new_size));
    if (HRESULT hr = ReadChain(file, chain.runs, 0, content.data(), content.size()); FAILED(hr)) return hr;
    std::uint32_t head = kEndOfChain;
    SectorRuns runs;
    HRESULT hr = ExtendMiniChain(file, head, runs, CeilDiv(new_size, kMiniSectorSize));
    if (SUCCEEDED(hr)) hr = WriteMiniChain(file, runs, 0, content.data(), content.size(), 0);
    if (FAILED(hr)) {
        ShrinkMiniChain(file, head, runs, 0);
        return hr;
    }
    DirEntry& m = file.dir().Modify(entry);
    ShrinkChain(file, m.start, chain.runs, 0);
    m.start = head;
    m.size = new_size;
    chain.runs = runs;
    chain.mini = true;
    return S_OK;
}

HRESULT CheckLimit(CompoundFile& file, std::uint64_t size) {
    if (!file.version4() && size > 0xFFFFFFFFull) return STG_E_DOCFILETOOLARGE;
    if (size > (1ull << 62)) return STG_E_DOCFILETOOLARGE;
    return S_OK;
}

}  // namespace

HRESULT ReadStream(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset, void* buffer,
                   std::size_t n, std::size_t* done) {
    *done = 0;
    EnsureChain(file, entry, chain);
    std::uint64_t size = Readable(file, file.dir().at(entry), chain);
    if (offset >= size || n == 0) return S_OK;
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    auto* out = static_cast<std::uint8_t*>(buffer);
    HRESULT hr = chain.mini ? ReadMiniChain(file, chain.runs, offset, out, count)
                            : ReadChain(file, chain.runs, offset, out, count);
    if (SUCCEEDED(hr)) *done = count;
    return hr;
}

HRESULT WriteStream(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset,
                    const void* data, std::size_t n) {
    if (n == 0) return S_OK;
    const std::uint64_t end = offset + n;
    if (HRESULT hr = CheckLimit(file, end); FAILED(hr)) return hr;
    EnsureChain(file, entry, chain);
    const std::uint64_t old_size = file.dir().at(entry).size;
    const std::uint64_t new_size = std::max(old_size, end);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (new_size < kMiniStreamCutoff) {
        DirEntry& e = file.dir().Modify(entry);
        if (HRESULT hr = ExtendMiniChain(file, e.start, chain.runs, CeilDiv(new_size, kMiniSectorSize)); FAILED(hr))
            return hr;
        if (offset > old_size) {
            if (HRESULT hr = WriteMiniChain(file, chain.runs, old_size, nullptr, offset - old_size, old_size);
                FAILED(hr))
                return hr;
        }
        if (HRESULT hr = WriteMiniChain(file, chain.runs, offset, bytes, n, std::max(old_size, offset)); FAILED(hr))
            return hr;
        file.dir().Modify(entry).size = new_size;
        return S_OK;
    }
    std::uint64_t grown = old_size;
    if (old_size == 0) {
        // Nothing to move: start a regular chain (undone on failure).
        chain.runs.Clear();
        chain.mini = false;
    } else if (old_size < kMiniStreamCutoff) {
        if (HRESULT hr = MiniToRegular(file, entry, chain, new_size); FAILED(hr)) return hr;
        grown = new_size;
    }
    HRESULT hr = ExtendChain(file, file.dir().Modify(entry).start, chain.runs,
                             CeilDiv(new_size, file.io().SectorSize()));
    if (SUCCEEDED(hr) && offset > grown)
        hr = WriteChain(file, file.dir().Modify(entry).start, chain.runs, grown, nullptr, offset - grown, grown);
    if (SUCCEEDED(hr))
        hr = WriteChain(file, file.dir().Modify(entry).start, chain.runs, offset, bytes, n, std::max(grown, offset));
    if (FAILED(hr)) {
        if (old_size == 0) {
            ShrinkChain(file, file.dir().Modify(entry).start, chain.runs, 0);
            chain.valid = false;
        }
        return hr;
    }
    file.dir().Modify(entry).size = new_size;
    return S_OK;
}

HRESULT ResizeStream(CompoundFile& file, std::uint32_t entry, StreamChain& chain, std::uint64_t size) {
    if (HRESULT hr = CheckLimit(file, size); FAILED(hr)) return hr;
    EnsureChain(file, entry, chain);
    const std::uint64_t old_size = file.dir().at(entry).size;
    if (size == old_size) return S_OK;
    const bool was_mini = old_size < kMiniStreamCutoff;
    const bool will_mini = size < kMiniStreamCutoff;
    if (was_mini && !will_mini) return MiniToRegular(file, entry, chain, size);
    if (!was_mini && will_mini) return RegularToMini(file, entry, chain, size);
    DirEntry& e = file.dir().Modify(entry);
    if (will_mini) {
        if (size > old_size) {
            if (HRESULT hr = ExtendMiniChain(file, e.start, chain.runs, CeilDiv(size, kMiniSectorSize)); FAILED(hr))
                return hr;
            if (HRESULT hr = WriteMiniChain(file, chain.runs, old_size, nullptr, size - old_size, old_size);
                FAILED(hr))
                return hr;
        } else {
            ShrinkMiniChain(file, e.start, chain.runs, CeilDiv(size, kMiniSectorSize));
        }
    } else {
        const std::uint32_t ss = file.io().SectorSize();
        if (size > old_size) {
            if (HRESULT hr = ExtendChain(file, e.start, chain.runs, CeilDiv(size, ss)); FAILED(hr)) return hr;
            if (HRESULT hr = WriteChain(file, file.dir().Modify(entry).start, chain.runs, old_size, nullptr,
                                        size - old_size, old_size);
                FAILED(hr))
                return hr;
        } else {
            ShrinkChain(file, e.start, chain.runs, CeilDiv(size, ss));
        }
    }
    file.dir().Modify(entry).size = size;
    return S_OK;
}

}  // namespace storage
