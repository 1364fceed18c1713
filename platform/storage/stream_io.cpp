#include "platform/storage/internal/stream_io.h"

#include <algorithm>
#include <vector>

#include "platform/storage/internal/format.h"

namespace storage {
namespace {

// After a change failed and gave its sectors back: the writes of those
// sectors still held back are dropped (a full disk would refuse them again
// at every later flush).
void ForgetFailedWrites(const StreamTables& file) {
    AllocationTable& fat = file.fat;
    file.io.DropUnusedTail(
        [&](std::uint32_t sector) { return fat.Get(sector) == kFreeSector && !fat.DiskUsed(sector); });
}

HRESULT EnsureChain(const StreamTables& file, std::uint32_t entry, StreamChain& chain) {
    const DirEntry& e = file.dir.at(entry);
    bool mini = e.size < kMiniStreamCutoff;
    if (chain.valid && chain.mini == mini) return S_OK;
    const std::uint64_t count = CeilDiv(e.size, mini ? kMiniSectorSize : file.io.SectorSize());
    HRESULT hr = mini ? BuildMiniChain(file.mini, e.start, count, &chain.runs)
                      : BuildChain(file.fat, file.writable, e.start, count, &chain.runs);
    if (FAILED(hr)) return hr;
    chain.valid = true;
    chain.mini = mini;
    return S_OK;
}

// Bytes of the stream that its chain really holds (never more than its size).
std::uint64_t Readable(const StreamTables& file, const DirEntry& e, const StreamChain& chain) {
    std::uint64_t unit = chain.mini ? kMiniSectorSize : file.io.SectorSize();
    return std::min(e.size, chain.runs.Count() * unit);
}

// A change to be made to a stream's bytes: resize to `size`, then put n
// bytes of data at offset (n may be 0).
struct Change {
    std::uint64_t size;
    std::uint64_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::size_t n = 0;
};

// Where the zero-filled gap a change opens ends: at the data written, or at
// the new size.
std::uint64_t GapEnd(const Change& change) { return change.n > 0 ? change.offset : change.size; }

// Bytes a growing chain is extended and zero-filled by at a time.
constexpr std::uint64_t kGrowStep = std::uint64_t{16} << 20;

// Extends a regular chain to hold `to` bytes and zero-fills [from, to), a
// step at a time: a medium that fills up stops the growth after one step,
// so a huge size costs no more table memory than the disk could take.
// Nothing to do when to <= from. On failure the chain may have grown; the
// caller shrinks it back.
HRESULT GrowZeroed(const StreamTables& file, std::uint32_t& head, SectorRuns& runs, std::uint64_t from, std::uint64_t to) {
    const std::uint32_t ss = file.io.SectorSize();
    while (from < to) {
        const std::uint64_t step_end = from + std::min(kGrowStep, to - from);
        if (HRESULT hr = ExtendChain(file.fat, head, runs, CeilDiv(step_end, ss)); FAILED(hr)) return hr;
        if (HRESULT hr = WriteChain(file.io, file.fat, head, runs, from, nullptr, static_cast<std::size_t>(step_end - from), from);
            FAILED(hr))
            return hr;
        from = step_end;
    }
    return S_OK;
}

// The stream's bytes as they will be after the change (the stream is small).
HRESULT ChangedContent(const StreamTables& file, std::uint32_t entry, StreamChain& chain, const Change& change,
                       std::vector<std::uint8_t>* content) {
    const DirEntry& e = file.dir.at(entry);
    std::uint64_t old_size = Readable(file, e, chain);
    std::uint64_t keep = std::min(old_size, change.size);
    content->assign(static_cast<std::size_t>(change.size), 0);
    HRESULT hr = chain.mini ? ReadMiniChain(file.mini, chain.runs, 0, content->data(), static_cast<std::size_t>(keep))
                            : ReadChain(file.io, chain.runs, 0, content->data(), static_cast<std::size_t>(keep));
    if (FAILED(hr)) return hr;
    if (change.n > 0) std::copy(change.data, change.data + change.n, content->begin() + static_cast<std::ptrdiff_t>(change.offset));
    return S_OK;
}

// Puts the stream's new bytes into a fresh chain of the kind its new size
// needs (used when the old or the new size is below the cutoff, so one of
// the two is small), then swaps it in and frees the old one. On failure the fresh chain
// is freed and the stream is as it was.
HRESULT Rebuild(const StreamTables& file, std::uint32_t entry, StreamChain& chain, const Change& change) {
    const bool mini = change.size < kMiniStreamCutoff;
    // A small result is built whole in memory; a large one (from a small
    // stream) starts from the old bytes, and the gap and data are written
    // straight to the new chain.
    std::vector<std::uint8_t> content;
    Change start = change;
    if (!mini) {
        start.size = std::min(change.size, file.dir.at(entry).size);
        start.n = 0;
    }
    if (HRESULT hr = ChangedContent(file, entry, chain, start, &content); FAILED(hr)) return hr;
    std::uint32_t head = kEndOfChain;
    SectorRuns runs;
    HRESULT hr;
    if (mini) {
        hr = ExtendMiniChain(file.mini, head, runs, CeilDiv(change.size, kMiniSectorSize));
        if (SUCCEEDED(hr)) hr = WriteMiniChain(file.mini, runs, 0, content.data(), content.size(), 0);
        if (FAILED(hr)) {
            ShrinkMiniChain(file.mini, head, runs, 0);
            return hr;
        }
    } else {
        hr = ExtendChain(file.fat, head, runs, CeilDiv(content.size(), file.io.SectorSize()));
        if (SUCCEEDED(hr)) hr = WriteChain(file.io, file.fat, head, runs, 0, content.data(), content.size(), 0);
        if (SUCCEEDED(hr)) hr = GrowZeroed(file, head, runs, content.size(), GapEnd(change));
        if (SUCCEEDED(hr)) hr = ExtendChain(file.fat, head, runs, CeilDiv(change.size, file.io.SectorSize()));
        if (SUCCEEDED(hr) && change.n > 0)
            hr = WriteChain(file.io, file.fat, head, runs, change.offset, change.data, change.n,
                            std::max<std::uint64_t>(content.size(), change.offset));
        if (FAILED(hr)) {
            ShrinkChain(file.fat, head, runs, 0);
            ForgetFailedWrites(file);
            return hr;
        }
    }
    DirEntry& m = file.dir.Modify(entry);
    if (chain.mini)
        ShrinkMiniChain(file.mini, m.start, chain.runs, 0);
    else
        ShrinkChain(file.fat, m.start, chain.runs, 0);
    m.start = head;
    m.size = change.size;
    chain.runs = runs;
    chain.mini = mini;
    return S_OK;
}

// A stream that stays in regular sectors: grows the chain, zero-fills the
// gap, writes the data; on failure the chain shrinks back and the stream
// is as it was (copy on write keeps every sector it had untouched).
HRESULT ChangeRegular(const StreamTables& file, std::uint32_t entry, StreamChain& chain, const Change& change) {
    const std::uint32_t ss = file.io.SectorSize();
    const std::uint64_t old_size = file.dir.at(entry).size;
    const std::uint64_t old_count = chain.runs.Count();
    if (change.size < old_size) {
        ShrinkChain(file.fat, file.dir.Modify(entry).start, chain.runs, CeilDiv(change.size, ss));
        file.dir.Modify(entry).size = change.size;
        return S_OK;
    }
    HRESULT hr = GrowZeroed(file, file.dir.Modify(entry).start, chain.runs, old_size, GapEnd(change));
    if (SUCCEEDED(hr)) hr = ExtendChain(file.fat, file.dir.Modify(entry).start, chain.runs, CeilDiv(change.size, ss));
    if (SUCCEEDED(hr) && change.n > 0)
        hr = WriteChain(file.io, file.fat, file.dir.Modify(entry).start, chain.runs, change.offset, change.data, change.n,
                        std::max(old_size, change.offset));
    if (FAILED(hr)) {
        ShrinkChain(file.fat, file.dir.Modify(entry).start, chain.runs, std::max(old_count, CeilDiv(old_size, ss)));
        ForgetFailedWrites(file);
        return hr;
    }
    file.dir.Modify(entry).size = change.size;
    return S_OK;
}

HRESULT Apply(const StreamTables& file, std::uint32_t entry, StreamChain& chain, const Change& change) {
    const std::uint64_t old_size = file.dir.at(entry).size;
    if (old_size >= kMiniStreamCutoff && change.size >= kMiniStreamCutoff)
        return ChangeRegular(file, entry, chain, change);
    if (old_size == 0 && change.size >= kMiniStreamCutoff) {
        // Nothing to move: start a regular chain.
        chain.runs.Clear();
        chain.mini = false;
        HRESULT hr = ChangeRegular(file, entry, chain, change);
        if (FAILED(hr)) chain.valid = false;
        return hr;
    }
    return Rebuild(file, entry, chain, change);
}

// STG_E_DOCFILETOOLARGE when no stream of the file can hold `n` bytes at
// `offset` (computed without wrapping past 2^64).
HRESULT CheckLimit(const StreamTables& file, std::uint64_t offset, std::uint64_t n) {
    const std::uint64_t limit = MaxStreamSize(file.version4, file.io.SectorSize());
    return offset > limit || n > limit - offset ? STG_E_DOCFILETOOLARGE : S_OK;
}

}  // namespace

std::uint64_t MaxStreamSize(bool version4, std::uint32_t sector_size) {
    if (!version4) return 0xFFFFFFFFu;
    return (std::uint64_t{kMaxRegularSector} + 1) * sector_size;
}

HRESULT ReadStream(const StreamTables& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset, void* buffer,
                   std::size_t n, std::size_t* done) {
    *done = 0;
    if (HRESULT hr = EnsureChain(file, entry, chain); FAILED(hr)) return hr;
    std::uint64_t size = Readable(file, file.dir.at(entry), chain);
    if (offset >= size || n == 0) return S_OK;
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    auto* out = static_cast<std::uint8_t*>(buffer);
    HRESULT hr = chain.mini ? ReadMiniChain(file.mini, chain.runs, offset, out, count)
                            : ReadChain(file.io, chain.runs, offset, out, count);
    if (SUCCEEDED(hr)) *done = count;
    return hr;
}

HRESULT WriteStream(const StreamTables& file, std::uint32_t entry, StreamChain& chain, std::uint64_t offset,
                    const void* data, std::size_t n) {
    if (n == 0) return S_OK;
    if (HRESULT hr = CheckLimit(file, offset, n); FAILED(hr)) return hr;
    const std::uint64_t end = offset + n;
    // Every sector written may move (copy on write), and one more may be
    // needed at each edge.
    file.gate.BeforeWriting(CeilDiv(n, file.io.SectorSize()) + 2);
    if (HRESULT hr = EnsureChain(file, entry, chain); FAILED(hr)) return hr;
    const std::uint64_t old_size = file.dir.at(entry).size;
    return Apply(file, entry, chain, Change{std::max(old_size, end), offset, static_cast<const std::uint8_t*>(data), n});
}

HRESULT ResizeStream(const StreamTables& file, std::uint32_t entry, StreamChain& chain, std::uint64_t size) {
    if (HRESULT hr = CheckLimit(file, size, 0); FAILED(hr)) return hr;
    const std::uint64_t old_size = file.dir.at(entry).size;
    if (size > old_size) file.gate.BeforeWriting(CeilDiv(size - old_size, file.io.SectorSize()));
    if (HRESULT hr = EnsureChain(file, entry, chain); FAILED(hr)) return hr;
    if (size == file.dir.at(entry).size) return S_OK;
    return Apply(file, entry, chain, Change{size});
}

}  // namespace storage
