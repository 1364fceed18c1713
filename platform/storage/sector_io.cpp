#include "platform/storage/sector_io.h"

#include <cstring>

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
