/*
 * Expands a compressed container into a string, chunk by chunk, checking each length and offset
 * before it is used. A compressed chunk is a run of groups, a flag byte followed by up to eight
 * items, where a clear bit means a literal byte and a set bit a two-byte copy token. How a token
 * splits into offset and length depends on how much of the current chunk is already written, so
 * the output itself serves as decoder state.
 */
#include "platform/formats/vba_compression.h"

#include <algorithm>
#include <cstdint>

namespace formats {
namespace {

constexpr std::size_t kChunkSize = 4096;

std::uint16_t ReadU16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The number of offset bits of a copy token at `difference` bytes into its
// chunk: the smallest count whose power of two reaches it, at least 4.
unsigned OffsetBits(std::size_t difference) {
    // A difference of 0 to 16 gives 4 bits, 17 gives 5, and 4096, a full chunk, gives 12.
    unsigned bits = 4;
    while ((std::size_t{1} << bits) < difference) ++bits;
    return bits;
}

bool Fail(std::string* error, const char* what, std::size_t at) {
    *error = std::string(what) + " at offset " + std::to_string(at);
    return false;
}

}  // namespace

bool DecompressVba(std::string_view compressed, std::size_t limit, std::string* out, std::string* error) {
    out->clear();
    if (compressed.empty() || compressed[0] != 0x01) return Fail(error, "no compressed container signature", 0);
    std::size_t at = 1;
    while (at < compressed.size()) {
        const std::size_t chunk_at = at;
        if (compressed.size() - at < 2) return Fail(error, "chunk header cut off", at);
        const std::uint16_t header = ReadU16(compressed, at);
        if (((header >> 12) & 0x7) != 3) return Fail(error, "bad chunk signature", at);
        // The size field is the whole chunk's length less 3: a field of 3 means 6 bytes, 2 of
        // header and 4 of data. A last chunk shorter than its field says is clipped to the input
        // and decoded as far as it goes.
        const std::size_t end = std::min(compressed.size(), chunk_at + (header & 0x0FFF) + 3);
        at += 2;
        const std::size_t chunk_start = out->size();
        if ((header & 0x8000) == 0) {
            const std::size_t raw = std::min(kChunkSize, end - at);
            if (out->size() + raw > limit) return Fail(error, "output passes the limit", at);
            out->append(compressed.substr(at, raw));
            at += raw;
            continue;
        }
        while (at < end) {
            const unsigned char flags = static_cast<unsigned char>(compressed[at++]);
            // Flags are read from the lowest bit up, and the chunk may end before all eight are
            // used.
            for (int bit = 0; bit < 8 && at < end; ++bit) {
                if ((flags & (1u << bit)) == 0) {
                    if (out->size() - chunk_start >= kChunkSize) return Fail(error, "chunk longer than 4096 bytes", at);
                    if (out->size() + 1 > limit) return Fail(error, "output passes the limit", at);
                    out->push_back(compressed[at++]);
                    continue;
                }
                if (end - at < 2) return Fail(error, "copy token cut off", at);
                const std::uint16_t token = ReadU16(compressed, at);
                const std::size_t difference = out->size() - chunk_start;
                const unsigned bits = OffsetBits(difference);
                // At difference 17 there are 5 offset bits and the mask is 0x07FF, so token 0x0801
                // means length 1 + 3 = 4 and offset 1 + 1 = 2.
                const std::uint16_t length_mask = static_cast<std::uint16_t>(0xFFFF >> bits);
                const std::size_t length = (token & length_mask) + 3u;
                const std::size_t offset = (static_cast<std::size_t>(token & ~length_mask) >> (16 - bits)) + 1;
                // The offset is at least 1, so this also rejects a token at the very start of a
                // chunk, where nothing is there to copy.
                if (offset > difference) return Fail(error, "copy token reaches before its chunk", at);
                if (difference + length > kChunkSize) return Fail(error, "chunk longer than 4096 bytes", at);
                if (out->size() + length > limit) return Fail(error, "output passes the limit", at);
                // Byte by byte: a copy may overlap the bytes it produces.
                std::size_t from = out->size() - offset;
                // With offset 1 and length 5 after "a", each new "a" is the source of the next
                // one.
                for (std::size_t i = 0; i < length; ++i) out->push_back((*out)[from++]);
                at += 2;
            }
        }
    }
    return true;
}

}  // namespace formats
