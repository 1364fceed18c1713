#include "platform/storage/internal/sector_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/storage/internal/format.h"
#include "platform/storage/internal/io_error.h"

namespace storage {

namespace {
constexpr std::size_t kHeldBytes = 64 * 1024;
}  // namespace

HRESULT SectorIo::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const {
    const std::uint64_t held_begin = Offset(held_first_);
    const std::uint64_t held_end = held_begin + (std::uint64_t{held_count_} << shift_);
    const bool overlaps = held_count_ > 0 && offset < held_end && held_begin < offset + n;
    if (overlaps && held_begin <= offset && offset + n <= held_end) {
        std::memcpy(buffer, held_.data() + (offset - held_begin), n);
        return S_OK;
    }
    std::size_t done = 0;
    int err = file_->ReadAt(offset, buffer, n, &done);
    if (err != 0) return HresultFromErrno(err, IoOperation::kRead);
    if (done < n) std::memset(buffer + done, 0, n - done);
    if (overlaps) {
        const std::uint64_t from = std::max(offset, held_begin);
        const std::uint64_t to = std::min(offset + n, held_end);
        std::memcpy(buffer + (from - offset), held_.data() + (from - held_begin), to - from);
    }
    return S_OK;
}

HRESULT SectorIo::ReadSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    return ReadAt(Offset(first), buffer, static_cast<std::size_t>(count) << shift_);
}

HRESULT SectorIo::ReadSectorList(std::span<const std::uint32_t> locations, std::uint8_t* buffer) const {
    // Sectors are read in file order, in groups: a gap of up to kMaxGap
    // unwanted sectors is read through rather than split into two calls, and
    // one call spans at most 4 MiB. A group made of long pieces that lie in
    // the same order in the file and in buffer (a chain laid out in order,
    // broken by a few table sectors) is read piece by piece straight into
    // place instead.
    constexpr std::uint32_t kMaxGap = 32;
    constexpr std::size_t kLongPiece = 16;
    const std::uint32_t max_span = std::max<std::uint32_t>(1, (4u << 20) >> shift_);
    std::vector<std::pair<std::uint32_t, std::size_t>> order(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i) order[i] = {locations[i], i};
    std::sort(order.begin(), order.end());
    auto continues = [&](std::size_t k) {
        return order[k].first == order[k - 1].first + 1 && order[k].second == order[k - 1].second + 1;
    };
    std::unique_ptr<std::uint8_t[]> span;
    std::size_t span_size = 0;
    for (std::size_t i = 0; i < order.size();) {
        const std::uint32_t first = order[i].first;
        std::size_t end = i + 1;
        std::size_t pieces = 1;
        while (end < order.size() && order[end].first - order[end - 1].first <= kMaxGap + 1 &&
               order[end].first - first < max_span) {
            if (!continues(end)) ++pieces;
            ++end;
        }
        if (pieces * kLongPiece <= end - i) {
            for (std::size_t k = i; k < end;) {
                std::size_t stop = k + 1;
                while (stop < end && continues(stop)) ++stop;
                const auto count = static_cast<std::uint32_t>(stop - k);
                if (HRESULT hr = ReadSectors(order[k].first, count, buffer + (order[k].second << shift_)); FAILED(hr))
                    return hr;
                k = stop;
            }
            i = end;
            continue;
        }
        const std::uint32_t count = order[end - 1].first - first + 1;
        const std::size_t bytes = static_cast<std::size_t>(count) << shift_;
        if (bytes > span_size) {
            span = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            span_size = bytes;
        }
        if (HRESULT hr = ReadSectors(first, count, span.get()); FAILED(hr)) return hr;
        for (std::size_t k = i; k < end; ++k)
            std::memcpy(buffer + (order[k].second << shift_),
                        span.get() + (static_cast<std::size_t>(order[k].first - first) << shift_), SectorSize());
        i = end;
    }
    return S_OK;
}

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

HRESULT SectorIo::Written(int err) const {
    if (err != 0) write_failed_ = true;
    return HresultFromErrno(err, IoOperation::kWrite);
}

HRESULT SectorIo::WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* buffer) {
    if (count == 0) return S_OK;
    const std::uint64_t capacity = kHeldBytes >> shift_;
    const std::uint64_t held_end = std::uint64_t{held_first_} + held_count_;
    const std::uint64_t end = std::uint64_t{first} + count;
    // Continues or overwrites what is held, and the whole still fits.
    if (held_count_ > 0 && first >= held_first_ && first <= held_end && end - held_first_ <= capacity) {
        const std::size_t need = static_cast<std::size_t>(end - held_first_) << shift_;
        if (held_.size() < need) held_.resize(need);
        std::memcpy(held_.data() + (static_cast<std::size_t>(first - held_first_) << shift_), buffer,
                    static_cast<std::size_t>(count) << shift_);
        held_count_ = static_cast<std::uint32_t>(std::max(held_end, end) - held_first_);
        return S_OK;
    }
    if (HRESULT hr = WriteBack(); FAILED(hr)) return hr;
    const std::size_t bytes = static_cast<std::size_t>(count) << shift_;
    if (count > capacity) return Written(file_->WriteAt(Offset(first), buffer, bytes));
    held_.assign(buffer, buffer + bytes);
    held_first_ = first;
    held_count_ = count;
    return S_OK;
}

HRESULT SectorIo::WriteBack() {
    if (held_count_ == 0) return S_OK;
    if (HRESULT hr = Written(file_->WriteAt(Offset(held_first_), held_.data(),
                                            static_cast<std::size_t>(held_count_) << shift_));
        FAILED(hr))
        return hr;
    held_count_ = 0;
    return S_OK;
}

HRESULT SectorIo::WriteHeader(const std::uint8_t* header_bytes) {
    if (HRESULT hr = WriteBack(); FAILED(hr)) return hr;
    std::vector<std::uint8_t> sector(SectorSize(), 0);
    std::memcpy(sector.data(), header_bytes, kHeaderSize);
    return Written(file_->WriteAt(0, sector.data(), sector.size()));
}

}  // namespace storage
