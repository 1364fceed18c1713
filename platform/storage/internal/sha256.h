// SHA-256 (FIPS 180-4) over bytes given in pieces, for the analysis layer's
// digests of the bytes no stream holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace storage {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    // Adds n bytes to the message.
    void Update(const void* bytes, std::size_t n);
    // The digest of everything added; the object is spent afterwards.
    Digest Finish();

private:
    void Block(const std::uint8_t* p);

    std::uint32_t state_[8];
    std::uint8_t pending_[64];
    std::size_t pending_size_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace storage
