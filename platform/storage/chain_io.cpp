/*
 * Turns the linked entries of the FAT and mini FAT into runs of consecutive sectors, and reads,
 * writes, grows and shrinks streams through them. A SectorRuns built by BuildChain or
 * BuildMiniChain is the working copy of a chain: reads and writes find sectors by position in it,
 * and the extend and shrink calls update it together with the table and the head, as WriteChain
 * does when sectors move. Growing comes before writing, since neither write call adds positions to
 * a chain.
 */
#include "platform/storage/internal/chain_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/storage/internal/mini_stream.h"
#include "platform/storage/internal/format.h"

namespace storage {
namespace {

// Collects `count` sectors of a chain from head; next_run(s, max, &length,
// &after) gives how many consecutive sectors from s on (at most max) the
// chain takes and, when fewer than max, the entry after them (or fails);
// limit is the number of sectors the table numbers.
template <typename NextRun>
HRESULT CollectRuns(std::uint32_t head, std::uint64_t count, std::uint64_t limit, NextRun next_run,
                    SectorRuns* runs) {
    runs->Clear();
    if (count == 0) return S_OK;
    // No chain holds more sectors than its table numbers.
    if (count > limit) return STG_E_DOCFILECORRUPT;
    std::uint32_t s = head;
    // For the chain 5, 6, 7, 12 and a count of 4, the first call can give a length of 3 with 12 as
    // after; the second starts at 12 with room for 1 and completes the count. next_run must report
    // at least one sector, or k would not advance.
    for (std::uint64_t k = 0;;) {
        if (s >= limit) {
            runs->Clear();
            return STG_E_DOCFILECORRUPT;
        }
        std::uint32_t length = 0;
        std::uint32_t after = 0;
        if (HRESULT hr = next_run(s, count - k, &length, &after); FAILED(hr)) {
            runs->Clear();
            return hr;
        }
        runs->AppendRun(s, length);
        k += length;
        if (k == count) break;
        s = after;
    }
    // Range checks alone let a cycle through: 5, 6, 5, 6 with a count of 4 has the right length
    // and valid numbers. Only the repeat shows that two positions would share a sector.
    if (runs->HasRepeat()) {
        runs->Clear();
        return STG_E_DOCFILECORRUPT;
    }
    return S_OK;
}

}  // namespace

HRESULT BuildChain(AllocationTable& fat, bool writable, std::uint32_t head, std::uint64_t count, SectorRuns* runs) {
    auto next_run = [&fat](std::uint32_t s, std::uint64_t max, std::uint32_t* length, std::uint32_t* after) {
        return fat.FollowRun(s, max, length, after);
    };
    if (HRESULT hr = CollectRuns(head, count, fat.Limit(), next_run, runs); FAILED(hr)) return hr;
    // The last entry changes when the chain grows or shrinks: have its FAT
    // sector at hand too.
    if (count > 0 && writable) {
        if (HRESULT hr = fat.ReadEntry(runs->At(count - 1)); FAILED(hr)) {
            runs->Clear();
            return hr;
        }
    }
    return S_OK;
}

HRESULT BuildMiniChain(MiniStream& mini, std::uint32_t head, std::uint64_t count, SectorRuns* runs) {
    runs->Clear();
    if (count == 0) return S_OK;
    if (HRESULT hr = mini.Prepare(); FAILED(hr)) return hr;
    const std::uint64_t limit = mini.Limit();
    auto next_run = [&mini, limit](std::uint32_t s, std::uint64_t max, std::uint32_t* length, std::uint32_t* after) {
        std::uint64_t taken = 1;
        for (; taken < max; ++taken) {
            const std::uint32_t n = mini.Get(s);
            // A link to s + 1 that lies at or past limit also ends the run, so that CollectRuns
            // meets it as the next start and rejects it. When the loop reaches max instead, after
            // stays unset, but the count is then complete and CollectRuns does not use it.
            if (n != s + 1 || n >= limit) {
                *after = n;
                break;
            }
            s = n;
        }
        *length = static_cast<std::uint32_t>(taken);
        return S_OK;
    };
    return CollectRuns(head, count, limit, next_run, runs);
}

// The chain must cover offset + n. With 512-byte sectors, the chain 10, 11, 20, offset 700 and n
// 600, position 1 starts 188 bytes in and gives 324 bytes of sector 11; the next pass begins at
// offset 1024 and takes the other 276 from sector 20. Only the first piece can start inside a
// sector. Pieces are appended to whatever the vector already holds.
void ChainPieces(const SectorIo& io, const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer,
                 std::size_t n, std::vector<ReadPiece>* pieces) {
    const std::uint32_t ss = io.SectorSize();
    while (n > 0) {
        const std::uint64_t k = offset / ss;
        const auto within = static_cast<std::uint32_t>(offset % ss);
        std::uint32_t sector;
        std::uint32_t run;
        runs.Piece(k, runs.Count() - k, &sector, &run);
        const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{run} * ss - within));
        pieces->push_back(ReadPiece{io.Offset(sector) + within, buffer, bytes});
        buffer += bytes;
        offset += bytes;
        n -= bytes;
    }
}

HRESULT ReadChain(const SectorIo& io, const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer,
                  std::size_t n) {
    if (n == 0) return S_OK;
    // One run holds it all: a plain read.
    const std::uint32_t ss = io.SectorSize();
    std::uint32_t sector;
    std::uint32_t run;
    runs.Piece(offset / ss, runs.Count() - offset / ss, &sector, &run);
    const auto within = static_cast<std::uint32_t>(offset % ss);
    if (n <= std::uint64_t{run} * ss - within) return io.ReadAt(io.Offset(sector) + within, buffer, n);
    std::vector<ReadPiece> pieces;
    ChainPieces(io, runs, offset, buffer, n, &pieces);
    return io.ReadPieces(pieces);
}

// The chain must already reach offset + n. Null data writes zeros, and old bytes from valid on
// count as zeros in the edge sectors. With 512-byte sectors, offset 700, n 1000 and valid 1600,
// position 2 is written straight from data; position 1 is read first for its leading 188 bytes,
// while position 3 starts from zeros because the write ends at 1700, past valid.
HRESULT WriteChain(SectorIo& io, AllocationTable& fat, std::uint32_t& head, SectorRuns& runs, std::uint64_t offset,
                   const std::uint8_t* data, std::size_t n, std::uint64_t valid) {
    if (n == 0) return S_OK;
    const std::uint32_t ss = io.SectorSize();
    const std::uint64_t end = offset + n;
    const std::uint64_t first = offset / ss;
    const std::uint64_t last = (end - 1) / ss;
    // Edge sectors only partly written: complete them from their old bytes.
    struct Edge {
        std::uint64_t k;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Edge> edges;
    for (std::uint64_t k : {first, last}) {
        std::uint64_t begin = k * ss;
        bool whole = offset <= begin && begin + ss <= end;
        if (whole || (!edges.empty() && edges.back().k == k)) continue;
        Edge edge{k, std::vector<std::uint8_t>(ss, 0)};
        // Old bytes matter only where this write does not cover them.
        const bool keeps_old = (begin < offset && begin < valid) || end < std::min<std::uint64_t>(valid, begin + ss);
        if (keeps_old) {
            if (HRESULT hr = io.ReadSectors(runs.At(k), 1, edge.bytes.data()); FAILED(hr)) return hr;
            // Cannot wrap: either half of keeps_old implies that valid lies past begin, since end
            // does so for both first and last.
            std::uint64_t keep = valid - begin;
            if (keep < ss) std::memset(edge.bytes.data() + keep, 0, ss - keep);
        }
        std::uint64_t from = std::max(offset, begin);
        std::uint64_t to = std::min(end, begin + ss);
        if (data != nullptr)
            std::memcpy(edge.bytes.data() + (from - begin), data + (from - offset), to - from);
        else
            std::memset(edge.bytes.data() + (from - begin), 0, to - from);
        edges.push_back(std::move(edge));
    }
    // Copy on write: every sector the disk still uses gets a fresh one. The
    // data goes to the fresh sectors first; the chain is relinked only once
    // every write succeeded, so a failure leaves the chain as it was.
    std::vector<std::uint32_t> targets;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> moved;  // position, fresh sector
    targets.reserve(static_cast<std::size_t>(last - first + 1));
    HRESULT hr = S_OK;
    // k advances in the inner loop, one target per position. moved lists only the fresh sectors,
    // so that the failure path releases those and leaves alone the ones written in place.
    for (std::uint64_t k = first; k <= last && SUCCEEDED(hr);) {
        std::uint32_t sector;
        std::uint32_t run;
        runs.Piece(k, last - k + 1, &sector, &run);
        for (std::uint32_t j = 0; j < run; ++j, ++k) {
            if (!fat.DiskUsed(sector + j)) {
                targets.push_back(sector + j);
                continue;
            }
            std::uint32_t fresh;
            hr = fat.Allocate(&fresh);
            if (FAILED(hr)) break;
            targets.push_back(fresh);
            moved.emplace_back(k, fresh);
        }
    }
    auto target = [&](std::uint64_t k) { return targets[static_cast<std::size_t>(k - first)]; };
    auto edge_at = [&](std::uint64_t k) -> const Edge* {
        for (const Edge& edge : edges)
            if (edge.k == k) return &edge;
        return nullptr;
    };
    // In file order, so that writes lying next to each other can be joined
    // on their way to the file.
    static const std::vector<std::uint8_t> zeros(64 * 4096, 0);
    for (std::uint64_t k = first; k <= last && SUCCEEDED(hr);) {
        if (const Edge* edge = edge_at(k)) {
            hr = io.WriteSectors(target(k), 1, edge->bytes.data());
            ++k;
            continue;
        }
        std::uint32_t count = 1;
        while (k + count <= last && edge_at(k + count) == nullptr && target(k + count) == target(k) + count) ++count;
        const std::uint8_t* source = data != nullptr ? data + (k * ss - offset) : zeros.data();
        if (data == nullptr) count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(zeros.size() / ss));
        hr = io.WriteSectors(target(k), count, source);
        k += count;
    }
    if (FAILED(hr)) {
        for (const auto& [k, fresh] : moved) fat.Release(fresh);
        return hr;
    }
    // Positions rise, so the predecessor found by runs.At(k - 1) is already the fresh one if it
    // moved too. With 10, 11, 12 where 11 and 12 move to 30 and 31, 30 first takes over the link
    // to 12 and 10 is set to 30; then 31 takes over the link of 12 and 30 is set to 31. The old
    // link must be read before Release gives the sector up.
    for (const auto& [k, fresh] : moved) {
        std::uint32_t old = runs.At(k);
        fat.Set(fresh, fat.Get(old));
        if (k == 0)
            head = fresh;
        else
            fat.Set(runs.At(k - 1), fresh);
        fat.Release(old);
        runs.Replace(k, fresh);
    }
    return S_OK;
}

// When an allocation fails, the sectors added so far stay linked in the table and in runs; nothing
// is undone here.
HRESULT ExtendChain(AllocationTable& fat, std::uint32_t& head, SectorRuns& runs, std::uint64_t count) {
    while (runs.Count() < count) {
        std::uint32_t sector;
        if (HRESULT hr = fat.Allocate(&sector); FAILED(hr)) return hr;
        if (runs.Count() == 0)
            head = sector;
        else
            fat.Set(runs.At(runs.Count() - 1), sector);
        runs.Append(sector);
    }
    return S_OK;
}

void ShrinkChain(AllocationTable& fat, std::uint32_t& head, SectorRuns& runs, std::uint64_t count) {
    if (runs.Count() <= count) return;
    for (std::uint64_t k = runs.Count(); k > count; --k) fat.Release(runs.At(k - 1));
    runs.Truncate(count);
    if (count == 0)
        head = kEndOfChain;
    else
        fat.Set(runs.At(count - 1), kEndOfChain);
}

HRESULT ReadMiniChain(MiniStream& mini, const SectorRuns& runs, std::uint64_t offset, std::uint8_t* buffer,
                      std::size_t n) {
    return mini.ReadChain(runs, offset, buffer, n);
}

// Works on whole runs: each is rebuilt in piece from its valid old bytes, zeros and the new data,
// then written back to the same mini sectors, so runs stays as it is. With 64-byte mini sectors,
// offset 100, n 50, valid 120 and two adjacent sectors, the run covers bytes 64 to 192: 56 old
// bytes are read and the new ones laid over from byte 36 of piece. A failure leaves the runs
// before it written.
HRESULT WriteMiniChain(MiniStream& mini, SectorRuns& runs, std::uint64_t offset, const std::uint8_t* data,
                       std::size_t n, std::uint64_t valid) {
    if (n == 0) return S_OK;
    const std::uint64_t end = offset + n;
    std::uint64_t k = offset / kMiniSectorSize;
    const std::uint64_t last = (end - 1) / kMiniSectorSize;
    std::vector<std::uint8_t> piece;
    while (k <= last) {
        std::uint32_t sector;
        std::uint32_t run;
        runs.Piece(k, last - k + 1, &sector, &run);
        const std::uint64_t begin = k * kMiniSectorSize;
        const std::uint64_t stop = begin + std::uint64_t{run} * kMiniSectorSize;
        piece.assign(static_cast<std::size_t>(stop - begin), 0);
        if (begin < valid) {
            std::size_t keep = static_cast<std::size_t>(std::min(valid, stop) - begin);
            if (HRESULT hr = ReadMiniChain(mini, runs, begin, piece.data(), keep); FAILED(hr)) return hr;
        }
        std::uint64_t from = std::max(offset, begin);
        std::uint64_t to = std::min(end, stop);
        if (data != nullptr)
            std::memcpy(piece.data() + (from - begin), data + (from - offset), to - from);
        else
            std::memset(piece.data() + (from - begin), 0, to - from);
        if (HRESULT hr = mini.Write(std::uint64_t{sector} * kMiniSectorSize, piece.data(), piece.size());
            FAILED(hr))
            return hr;
        k += run;
    }
    return S_OK;
}

HRESULT ExtendMiniChain(MiniStream& mini, std::uint32_t& head, SectorRuns& runs, std::uint64_t count) {
    while (runs.Count() < count) {
        std::uint32_t sector;
        if (HRESULT hr = mini.Allocate(&sector); FAILED(hr)) return hr;
        if (runs.Count() == 0)
            head = sector;
        else
            mini.Set(runs.At(runs.Count() - 1), sector);
        runs.Append(sector);
    }
    return S_OK;
}

void ShrinkMiniChain(MiniStream& mini, std::uint32_t& head, SectorRuns& runs, std::uint64_t count) {
    if (runs.Count() <= count) return;
    for (std::uint64_t k = runs.Count(); k > count; --k) mini.Set(runs.At(k - 1), kFreeSector);
    runs.Truncate(count);
    if (count == 0)
        head = kEndOfChain;
    else
        mini.Set(runs.At(count - 1), kEndOfChain);
}

}  // namespace storage
