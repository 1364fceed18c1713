#include "platform/storage/sector_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/storage/format.h"
#include "platform/storage/io_error.h"

namespace storage {

HRESULT SectorIo::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const {
    std::size_t done = 0;
    int err = file_->ReadAt(offset, buffer, n, &done);
    if (err != 0) return HresultFromErrno(err, IoOperation::kRead);
    if (done < n) std::memset(buffer + done, 0, n - done);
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

HRESULT SectorIo::ReadTable(const std::vector<std::uint32_t>& locations, std::vector<std::uint32_t>* entries) const {
    // A slice of sectors at a time through one small buffer, decoded
    // straight into the table.
    const std::size_t slice = std::max<std::size_t>(1, (256u * 1024) >> shift_);
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(std::min(slice, locations.size()) << shift_);
    entries->clear();
    entries->reserve((locations.size() << shift_) / 4);
    const std::span<const std::uint32_t> all(locations);
    for (std::size_t first = 0; first < locations.size(); first += slice) {
        const std::size_t count = std::min(slice, locations.size() - first);
        if (HRESULT hr = ReadSectorList(all.subspan(first, count), bytes.get()); FAILED(hr)) return hr;
        for (std::size_t i = 0; i < (count << shift_); i += 4) entries->push_back(Load32(bytes.get() + i));
    }
    return S_OK;
}

HRESULT SectorIo::Written(int err) const {
    if (err != 0) write_failed_ = true;
    return HresultFromErrno(err, IoOperation::kWrite);
}

HRESULT SectorIo::WriteSectors(std::uint32_t first, std::uint32_t count, const std::uint8_t* buffer) const {
    return Written(file_->WriteAt(Offset(first), buffer, static_cast<std::size_t>(count) << shift_));
}

HRESULT SectorIo::WriteHeader(const std::uint8_t* header_bytes) const {
    std::vector<std::uint8_t> sector(SectorSize(), 0);
    std::memcpy(sector.data(), header_bytes, kHeaderSize);
    return Written(file_->WriteAt(0, sector.data(), sector.size()));
}

}  // namespace storage
