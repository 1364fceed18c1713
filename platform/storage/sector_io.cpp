/*
 * Moves whole sectors between callers and a file, keeping one run of consecutive written sectors
 * in memory so that small adjoining writes go out as one. The run reaches the file when a write
 * does not fit it, before the header is written, or when WriteBack is called. Until then reads lay
 * the held bytes over what the file returns, so callers see their own writes. Reads beyond the
 * file's end give zeros, except below known_end_, where missing bytes are an error.
 */
#include "platform/storage/internal/sector_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/storage/internal/format.h"
#include "platform/storage/internal/io_error.h"

namespace storage {

namespace {
// Limit of the held run in bytes: 128 sectors of 512 bytes, or 16 of 4096.
constexpr std::size_t kHeldBytes = 64 * 1024;
}  // namespace

HRESULT SectorIo::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const {
    const std::uint64_t held_begin = Offset(held_first_);
    const std::uint64_t held_end = held_begin + (std::uint64_t{held_count_} << shift_);
    const bool overlaps = held_count_ > 0 && offset < held_end && held_begin < offset + n;
    // Wholly inside the held run: the file is not read, and may not even reach this far yet.
    if (overlaps && held_begin <= offset && offset + n <= held_end) {
        std::memcpy(buffer, held_.data() + (offset - held_begin), n);
        return S_OK;
    }
    std::size_t done = 0;
    int err = file_->ReadAt(offset, buffer, n, &done);
    if (err != 0) return HresultFromErrno(err, IoOperation::kRead);
    if (HRESULT hr = CheckShort(offset + done, offset + n); FAILED(hr)) return hr;
    // Zeros go in before the overlay; the other way round they would wipe held sectors lying past
    // the file's present end.
    if (done < n) std::memset(buffer + done, 0, n - done);
    if (overlaps) OverlayHeld(offset, buffer, n);
    return S_OK;
}

HRESULT SectorIo::ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    return ReadAt(Offset(first), buffer, static_cast<std::size_t>(count) << shift_);
}

// Locations may come in any order; sector i of the list lands at i sectors into buffer, which must
// hold them all.
HRESULT SectorIo::ReadSectorList(std::span<const std::uint32_t> locations, std::uint8_t* buffer) const {
    std::vector<ReadPiece> pieces;
    pieces.reserve(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i)
        pieces.push_back(ReadPiece{Offset(locations[i]), buffer + (i << shift_), SectorSize()});
    return ReadPieces(pieces);
}

// Copies just the intersection of the two ranges. With 1024..2048 held and a read of 1536..2560,
// 512 bytes go from offset 512 of held_ to the start of buffer.
void SectorIo::OverlayHeld(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const {
    if (held_count_ == 0) return;
    const std::uint64_t held_begin = Offset(held_first_);
    const std::uint64_t held_end = held_begin + (std::uint64_t{held_count_} << shift_);
    const std::uint64_t from = std::max(offset, held_begin);
    const std::uint64_t to = std::min(offset + n, held_end);
    if (from < to) std::memcpy(buffer + (from - offset), held_.data() + (from - held_begin), to - from);
}

// Reorders the caller's vector by file offset, then gathers neighbouring pieces into as few
// ReadInto calls as the limits allow. Each piece still lands at its own dest.
HRESULT SectorIo::ReadPieces(std::vector<ReadPiece>& pieces) const {
    // One call holds at most kMaxTargets targets and reads through at most
    // kMaxGap sectors between two pieces.
    constexpr std::size_t kMaxTargets = 1024;
    const std::uint64_t max_gap = std::uint64_t{kMaxGap} << shift_;
    std::sort(pieces.begin(), pieces.end(), [](const ReadPiece& a, const ReadPiece& b) { return a.offset < b.offset; });
    std::unique_ptr<std::uint8_t[]> scratch;
    std::vector<ReadTarget> targets;
    for (std::size_t i = 0; i < pieces.size();) {
        const std::uint64_t start = pieces[i].offset;
        std::uint64_t end = start + pieces[i].n;
        targets.assign(1, ReadTarget{pieces[i].dest, pieces[i].n});
        std::size_t stop = i + 1;
        for (; stop < pieces.size(); ++stop) {
            const ReadPiece& p = pieces[stop];
            // A piece that overlaps the previous one, such as a repeated sector, starts a new
            // call. The + 2 leaves room for a gap target and the piece itself.
            if (p.offset < end || p.offset - end > max_gap || targets.size() + 2 > kMaxTargets) break;
            if (p.offset > end) {
                // One buffer serves every gap, since its contents are thrown away; no accepted gap
                // is larger than max_gap.
                if (!scratch) scratch = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(max_gap));
                targets.push_back(ReadTarget{scratch.get(), static_cast<std::size_t>(p.offset - end)});
            } else if (static_cast<std::uint8_t*>(targets.back().buffer) + targets.back().n == p.dest) {
                // Next to the last piece in the file and in memory: one target.
                targets.back().n += p.n;
                end += p.n;
                continue;
            }
            targets.push_back(ReadTarget{p.dest, p.n});
            end = p.offset + p.n;
        }
        std::size_t done = 0;
        if (int err = file_->ReadInto(start, targets, &done)) return HresultFromErrno(err, IoOperation::kRead);
        for (std::size_t k = i; k < stop; ++k) {
            const ReadPiece& p = pieces[k];
            const std::uint64_t read_end = start + done;
            // The call may have stopped inside or before this piece. With start 1024 and done 700,
            // read_end is 1724, so a 512-byte piece at 1536 has 188 valid bytes and the other 324
            // are zeroed, unless known_end_ lies past 1724, which makes it a read fault.
            if (p.offset + p.n > read_end) {
                if (HRESULT hr = CheckShort(std::max(read_end, p.offset), p.offset + p.n); FAILED(hr)) return hr;
                const std::size_t valid = p.offset >= read_end ? 0 : static_cast<std::size_t>(read_end - p.offset);
                std::memset(p.dest + valid, 0, p.n - valid);
            }
            OverlayHeld(p.offset, p.dest, p.n);
        }
        i = stop;
    }
    return S_OK;
}

// Each sector yields a quarter as many entries as it has bytes, 128 for 512. A failed read leaves
// the table empty, not half filled.
HRESULT SectorIo::ReadTable(const std::vector<std::uint32_t>& locations, SectorTable* entries) const {
    // A slice of sectors at a time through one small buffer, decoded
    // straight into the table.
    const std::size_t slice = std::max<std::size_t>(1, (256u * 1024) >> shift_);
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(std::min(slice, locations.size()) << shift_);
    entries->resize((locations.size() << shift_) / 4);
    std::uint32_t* out = entries->data();
    const std::span<const std::uint32_t> all(locations);
    for (std::size_t first = 0; first < locations.size(); first += slice) {
        const std::size_t count = std::min(slice, locations.size() - first);
        if (HRESULT hr = ReadSectorList(all.subspan(first, count), bytes.get()); FAILED(hr)) {
            entries->clear();
            return hr;
        }
        for (std::size_t i = 0; i < (count << shift_); i += 4) *out++ = Load32(bytes.get() + i);
    }
    return S_OK;
}

// Compares what was reached with the part of the range known to exist. With known_end_ 4096, a
// read to 4608 that stops at 4096 passes, while one that stops at 3840 fails.
HRESULT SectorIo::CheckShort(std::uint64_t reached, std::uint64_t end) const {
    return reached < std::min(end, known_end_) ? STG_E_READFAULT : S_OK;
}

// Every write to the file here passes its result through this. known_end_ grows only on success,
// so sectors that are merely held do not make a short read an error.
HRESULT SectorIo::Written(int err, std::uint64_t offset, std::size_t n) const {
    if (err != 0) {
        write_failed_ = true;
    } else {
        known_end_ = std::max(known_end_, offset + n);
    }
    return HresultFromErrno(err, IoOperation::kWrite);
}

HRESULT SectorIo::WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* buffer) {
    if (count == 0) return S_OK;
    const std::uint64_t capacity = kHeldBytes >> shift_;
    // Sums are taken in 64 bits so that sector numbers near the 32-bit limit do not wrap.
    const std::uint64_t held_end = std::uint64_t{held_first_} + held_count_;
    const std::uint64_t end = std::uint64_t{first} + count;
    // Continues or overwrites what is held, and the whole still fits.
    if (held_count_ > 0 && first >= held_first_ && first <= held_end && end - held_first_ <= capacity) {
        const std::size_t need = static_cast<std::size_t>(end - held_first_) << shift_;
        if (held_.size() < need) held_.resize(need);
        std::memcpy(held_.data() + (static_cast<std::size_t>(first - held_first_) << shift_), buffer,
                    static_cast<std::size_t>(count) << shift_);
        // The larger end wins, so overwriting inside the run does not shorten it. With sectors 10
        // to 13 held, writing 12 keeps the count at 4, and writing 14 and 15 makes it 6.
        held_count_ = static_cast<std::uint32_t>(std::max(held_end, end) - held_first_);
        return S_OK;
    }
    // The old run goes out first, which keeps writes in order. If that fails, the new sectors are
    // not taken and the old run stays held.
    if (HRESULT hr = WriteBack(); FAILED(hr)) return hr;
    const std::size_t bytes = static_cast<std::size_t>(count) << shift_;
    // Too large to hold, so written directly; the run is empty by now and cannot overlay these
    // sectors with older bytes.
    if (count > capacity) return Written(file_->WriteAt(Offset(first), buffer, bytes), Offset(first), bytes);
    held_.assign(buffer, buffer + bytes);
    held_first_ = first;
    held_count_ = count;
    return S_OK;
}

HRESULT SectorIo::WriteBack() {
    if (held_count_ == 0) return S_OK;
    const std::size_t bytes = static_cast<std::size_t>(held_count_) << shift_;
    if (HRESULT hr = Written(file_->WriteAt(Offset(held_first_), held_.data(), bytes), Offset(held_first_), bytes);
        FAILED(hr))
        return hr;
    // Emptied only after success: following a failure the bytes still serve reads and can be
    // written again.
    held_count_ = 0;
    return S_OK;
}

// Held sectors are handed to the file before the header. The header is padded with zeros to a full
// sector.
HRESULT SectorIo::WriteHeader(const std::uint8_t* header_bytes) {
    if (HRESULT hr = WriteBack(); FAILED(hr)) return hr;
    std::vector<std::uint8_t> sector(SectorSize(), 0);
    std::memcpy(sector.data(), header_bytes, kHeaderSize);
    return Written(file_->WriteAt(0, sector.data(), sector.size()), 0, sector.size());
}

}  // namespace storage
