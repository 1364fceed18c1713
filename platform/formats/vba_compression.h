// The compression of VBA source text and of a VBA project's dir stream: a
// signature byte 0x01, then chunks of at most 4096 decompressed bytes, each
// either stored raw or as literals and copy tokens that reach back into
// the same chunk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

// The most one module's source may decompress to by default: far beyond
// any real module, small enough that a hostile stream (a copy token turns 2
// bytes into up to 4098) cannot exhaust memory.
inline constexpr std::size_t kVbaDecompressLimit = std::size_t{64} << 20;

// Decompresses the container `compressed` into *out. False when the bytes
// are not a valid container (a missing signature, a chunk header whose
// signature is not 3, a copy token reaching before its chunk or past its
// 4096 bytes, a token cut off by the end) or when the output would pass
// `limit` bytes: *error then says what and at which offset of `compressed`,
// and *out holds what was decompressed before it. Never reads outside
// `compressed`.
bool DecompressVba(std::string_view compressed, std::size_t limit, std::string* out, std::string* error);

}  // namespace formats
